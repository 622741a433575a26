// The chart of accounts in a real browser: add an account, edit it, archive it
// and restore it by clicking, with no script errors.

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

async function flashText(page) {
  return (await page.textContent('[data-flash] .flash-message'))?.trim();
}

test('an account is added, edited, archived and restored by clicking', async () => {
  const { page, problems } = await openPage(chromium.browser);
  await page.goto(`${server.url}/accounts`);
  assert.match(await page.title(), /Chart of accounts/);
  assert.equal(await page.locator('section.account-group').count(), 5);
  assert.equal(await page.locator('tr[data-code]').count(), 35);
  await screenshot(page, 'accounts');

  // Add
  await page.click('[data-add-account]');
  await page.waitForURL(/\/accounts\/new$/);
  await page.fill('#account-code', '6-9100');
  await page.fill('#account-name', 'Cleaning');
  await page.selectOption('#account-type', 'EXPENSE');
  await page.selectOption('#account-gst', 'GST');
  await page.fill('#account-description', 'Weekly office clean');
  await screenshot(page, 'accounts-new');
  await page.click('[data-save]');
  await page.waitForURL(/\/accounts$/);
  assert.equal(await flashText(page), 'Cleaning added to your chart of accounts.');
  const row = page.locator('tr[data-code="6-9100"]');
  assert.match(await row.textContent(), /Cleaning/);

  // Edit
  await page.click('[data-edit="6-9100"]');
  await page.waitForURL(/\/accounts\/6-9100\/edit$/);
  assert.equal(await page.inputValue('#account-name'), 'Cleaning');
  await page.fill('#account-name', 'Cleaning & Hygiene');
  await page.selectOption('#account-gst', 'EXEMPT');
  await screenshot(page, 'accounts-edit');
  await page.click('[data-save]');
  await page.waitForURL(/\/accounts$/);
  assert.equal(await flashText(page), 'Cleaning & Hygiene updated.');
  assert.match(await row.textContent(), /Cleaning & Hygiene/);
  assert.match(await row.textContent(), /EXEMPT/);

  // Archive: the page asks first; cancelling leaves the account alone.
  await page.click('[data-archive="6-9100"]');
  await page.click('dialog.confirm-dialog >> text=Cancel');
  assert.equal(await row.count(), 1);
  await page.click('[data-archive="6-9100"]');
  await Promise.all([page.waitForNavigation(), page.click('dialog.confirm-dialog >> text=Continue')]);
  assert.equal(await flashText(page), 'Cleaning & Hygiene archived.');
  assert.equal(await row.count(), 0, 'an archived account leaves the list in use');

  // Restore from the list that shows archived accounts too.
  await page.click('a.tab[href="/accounts?show=all"]');
  await page.waitForURL(/show=all/);
  assert.match(await row.getAttribute('class'), /is-archived/);
  await page.click('[data-restore="6-9100"]');
  await page.waitForURL(/\/accounts\?show=all$/);
  assert.equal(await flashText(page), 'Cleaning & Hygiene restored.');
  assert.equal(await row.getAttribute('class'), null);

  // A control account offers no archive button.
  assert.equal(await page.locator('[data-archive="1-1000"]').count(), 0);
  await screenshot(page, 'accounts-all');
  assert.deepEqual(problems, []);
});

test('a refused change comes back as an error message', async () => {
  const { page, problems } = await openPage(chromium.browser);
  await page.goto(`${server.url}/accounts/new`);
  await page.fill('#account-code', '4-1000');
  await page.fill('#account-name', 'Second sales');
  await page.click('[data-save]');
  await page.waitForURL(/\/accounts\/new$/);
  assert.equal(await flashText(page), 'Account code 4-1000 is already in use.');
  assert.equal(await page.locator('.flash-error').count(), 1);
  await screenshot(page, 'accounts-refused');
  assert.deepEqual(problems, []);
});
