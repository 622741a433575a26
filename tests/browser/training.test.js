// The practice businesses in a real browser: the list, opening a business (the switching page,
// then a server on its folder as the desktop program would start one), its overview, invoices,
// bank and GST screens, and the way back to the user's own books, with no script errors.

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

test('open a practice business, look round it and return to your own books', async () => {
  const { page, problems } = await openPage(chromium.browser);
  await page.goto(`${server.url}/training`);
  assert.equal(await page.locator('[data-training-business]').count(), 2);
  await screenshot(page, 'training-list-1280');
  await page.setViewportSize({ width: 768, height: 1000 });
  await screenshot(page, 'training-list-768');
  await page.setViewportSize({ width: 1280, height: 900 });

  await page.click('[data-training-start="kowhai-gardens"]');
  await page.waitForSelector('[data-switching-browser]');
  assert.match(await page.textContent('h1'), /Kōwhai Gardens/);
  const target = await page.getAttribute('[data-switching]', 'data-target');
  assert.ok(target.endsWith('/training/kowhai-gardens'), target);
  assert.match(await page.textContent('[data-switching-command]'), /^QUORVA_DATA_DIR='.*kowhai-gardens' quorva-server --open$/);
  await screenshot(page, 'training-switching-1280');

  // The desktop program restarts on the folder; here a second server is started on it.
  const practice = await startServer({ finishSetup: false, dataDir: target });
  try {
    const { page: inside, problems: insideProblems } = await openPage(chromium.browser);
    await inside.goto(`${practice.url}/`);
    assert.match(await inside.textContent('.training-banner'), /Practice business/);
    assert.match(await inside.textContent('.brand-company'), /Kōwhai Gardens/);
    for (const [path, name] of [['/', 'overview'], ['/invoices', 'invoices'], ['/bills', 'bills'], ['/bank', 'bank'], ['/gst', 'gst']]) {
      for (const width of [1280, 768]) {
        await inside.setViewportSize({ width, height: 900 });
        await inside.goto(`${practice.url}${path}`);
        await screenshot(inside, `training-practice-${name}-${width}`);
      }
    }
    await inside.setViewportSize({ width: 1280, height: 900 });
    assert.ok(await inside.locator('tbody tr').count() > 0, 'the practice books have something to show');

    await inside.goto(`${practice.url}/`);
    await inside.click('.training-banner a');
    await inside.waitForSelector('[data-training-return]');
    assert.equal(await inside.locator('[data-training-business="kowhai-gardens"] .badge').textContent(), 'Open now');
    await screenshot(inside, 'training-list-inside-1280');
    await inside.click('[data-training-leave]');
    await inside.waitForSelector('[data-switching]');
    assert.equal(await inside.getAttribute('[data-switching]', 'data-target'), server.dataDir);
    assert.deepEqual(insideProblems, []);
  } finally {
    await practice.stop();
  }
  assert.deepEqual(problems, []);
});

test('inside the desktop program the switching page asks it to open the books', async () => {
  const { page, problems } = await openPage(chromium.browser);
  await page.addInitScript(() => {
    window.sent = [];
    window.webkit = { messageHandlers: { quorva: { postMessage: (message) => window.sent.push(message) } } };
  });
  await page.goto(`${server.url}/training`);
  await page.click('[data-training-start="harbour-print"]');
  await page.waitForSelector('[data-switching]');
  const target = await page.getAttribute('[data-switching]', 'data-target');
  await page.waitForFunction(() => window.sent.length > 0);
  assert.deepEqual(await page.evaluate(() => window.sent), [`books:${target}`]);
  assert.deepEqual(problems, []);
});
