// The transaction screens in a real browser: record a sale and an expense by filling in the form
// (with the GST preview), find them in the list, and void one, with no script errors.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { startServer, launchBrowser, openPage, screenshot } from './support.js';

let server;
let chromium;

before(async () => {
  server = await startServer();
  // New books are not registered for GST; these tests want the form's GST step.
  execFileSync('sqlite3', [
    path.join(server.dataDir, 'quorva.db'),
    "UPDATE app_settings SET value = 'true' WHERE key = 'gst_registered'",
  ]);
  chromium = await launchBrowser();
});

after(async () => {
  await chromium?.close();
  await server?.stop();
});

async function flashText(page) {
  return (await page.textContent('[data-flash] .flash-message'))?.trim();
}

async function previewLines(page) {
  return page.$$eval('[data-lines-body] tr', (rows) =>
    rows.map((row) => Array.from(row.cells, (cell) => cell.textContent.trim()).join(' | ')));
}

test('a sale and an expense are recorded, listed and one is voided', async () => {
  const { page, problems } = await openPage(chromium.browser);
  await page.goto(`${server.url}/transactions`);
  assert.match(await page.title(), /Transactions/);
  assert.equal(await page.locator('[data-empty]').count(), 1);
  await screenshot(page, 'transactions-empty');

  // A sale: choosing the kind moves the accounts and shows the GST split before saving.
  await page.click('[data-new-transaction]');
  await page.waitForURL(/\/transactions\/new$/);
  await page.check('input[name="type"][value="sale"]');
  assert.match(await page.textContent('[data-debit-caption]'), /Paid into/);
  await page.fill('#tx-date', '2026-04-02');
  await page.fill('#tx-amount', '115');
  await page.fill('#tx-description', 'Web design for Kauri Cafe');
  await page.fill('#tx-reference', 'INV-77');
  assert.equal(await page.textContent('[data-gst-preview]'), 'Before GST $100.00 · GST $15.00 · Total $115.00');
  assert.deepEqual(await previewLines(page), [
    '1-1000  Business Bank Account | 115.00 | ',
    '4-1000  Sales & Services |  | 100.00',
    '2-2000  GST Collected on Sales |  | 15.00',
  ]);
  await screenshot(page, 'transactions-new-sale');
  await page.click('[data-save]');
  await page.waitForURL(/\/transactions\/\d+$/);
  assert.equal(await flashText(page), 'Transaction recorded.');
  assert.equal(await page.locator('tr[data-line]').count(), 3);
  await screenshot(page, 'transactions-view');

  // The correction form starts from the entry as it stands.
  await page.click('[data-correct]');
  await page.waitForURL(/\/transactions\/\d+\/edit$/);
  assert.equal(await page.inputValue('#tx-amount'), '115.00');
  assert.equal(await page.isChecked('input[name="type"][value="sale"]'), true);
  assert.equal((await previewLines(page)).length, 3);
  await screenshot(page, 'transactions-correct');

  // An expense on an exempt account: no GST, and the preview says why.
  await page.goto(`${server.url}/transactions/new?type=expense`);
  await page.fill('#tx-date', '2026-04-03');
  await page.fill('#tx-amount', '1,200');
  await page.fill('#tx-description', 'Office rent for April');
  await page.click('[data-accounts] summary');
  await page.selectOption('#tx-debit', '6-2000');
  assert.match(await page.textContent('[data-gst-preview]'), /No GST is split out/);
  assert.equal((await previewLines(page)).length, 2);
  await page.selectOption('#tx-debit', '');
  await page.selectOption('#tx-tax-code', 'GST');
  await page.check('input[name="gst_treatment"][value="exclusive"]');
  assert.equal(await page.textContent('[data-gst-preview]'), 'Before GST $1,200.00 · GST $180.00 · Total $1,380.00');
  await page.selectOption('#tx-debit', '6-2000');
  await screenshot(page, 'transactions-new-expense');
  await page.click('[data-save]');
  await page.waitForURL(/\/transactions\/\d+$/);
  assert.equal(await flashText(page), 'Transaction recorded.');
  const expenseUrl = page.url();

  // Both are in the list, newest date first.
  await page.goto(`${server.url}/transactions`);
  const rows = page.locator('tr[data-entry]');
  assert.equal(await rows.count(), 2);
  assert.match(await rows.nth(1).textContent(), /Web design for Kauri Cafe/);
  assert.match(await rows.nth(0).textContent(), /Office rent for April/);
  await page.fill('#tx-search', 'kauri');
  await page.click('[data-search]');
  await page.waitForURL(/q=kauri/);
  assert.equal(await rows.count(), 1);
  await screenshot(page, 'transactions-list');

  // Void the expense: the page asks first, then a reversal cancels it.
  await page.goto(expenseUrl);
  await page.fill('#tx-void-reason', 'Paid by the landlord by mistake');
  await page.click('[data-void]');
  await Promise.all([page.waitForNavigation(), page.click('dialog.confirm-dialog >> text=Continue')]);
  assert.match(await flashText(page), /^Entry #\d+ voided and reversed\.$/);
  assert.equal(await page.textContent('[data-status]'), 'Void');
  assert.equal(await page.locator('[data-correct]').count(), 0);
  await screenshot(page, 'transactions-voided');

  await page.goto(`${server.url}/transactions`);
  assert.equal(await rows.count(), 3, 'the reversal joins the list');
  assert.equal(await page.locator('tr.is-void').count(), 1);
  assert.deepEqual(problems, []);
});

test('a refused amount comes back as an error message', async () => {
  const { page, problems } = await openPage(chromium.browser);
  await page.goto(`${server.url}/transactions/new?type=capital`);
  assert.equal(await page.locator('[data-gst-section]').isVisible(), false, 'capital has no GST');
  await page.fill('#tx-amount', '1000000000.01');
  await page.click('[data-save]');
  await page.waitForURL(/\/transactions\/new\?type=capital$/);
  assert.equal(await flashText(page), 'Enter an amount below $1,000,000,000.');
  await screenshot(page, 'transactions-refused');
  assert.deepEqual(problems, []);
});
