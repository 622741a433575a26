// The help page in a real browser: every topic opens by clicking, with no script errors.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, openPage, screenshot } from './support.js';

let server;
let chromium;

before(async () => {
  server = await startServer();
  chromium = await launchBrowser();
});

after(async () => {
  await chromium?.close();
  await server?.stop();
});

test('help topics open by clicking and the page has no script errors', async () => {
  const { page, problems } = await openPage(chromium.browser);
  await page.goto(`${server.url}/help`);
  assert.match(await page.title(), /Help|Getting started/);
  const keys = ['start', 'money-in', 'money-out', 'bank', 'gst', 'reports', 'audit', 'assistant'];
  for (const key of keys) {
    await page.click(`[data-topic="${key}"]`);
    await page.waitForURL(new RegExp(`topic=${key}`));
    const body = await page.textContent('main');
    assert.ok(body && body.length > 400, `topic ${key} has real content`);
  }
  await page.click('[data-topic="start"]');
  await screenshot(page, 'help');
  assert.deepEqual(problems, []);
});

test('the overview page and error pages render without script errors', async () => {
  const { page, problems } = await openPage(chromium.browser);
  await page.goto(`${server.url}/`);
  await screenshot(page, 'overview');
  const missing = await page.goto(`${server.url}/no-such-page`);
  assert.equal(missing.status(), 404);
  assert.match(await page.textContent('body'), /That page does not exist/);
  await screenshot(page, 'not-found');
  assert.deepEqual(problems.filter((p) => !p.includes('404')), []);
});
