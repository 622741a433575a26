// The Download CSV buttons in a real browser: on the report screens beside Print, and on the GST
// screen beside the lines; each saves a file named after the report and its dates. Photographed
// at 1280 and 768 px wide, with ordinary and with very long account text.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { startServer, launchBrowser, openPage, screenshot } from './support.js';

let server;
let chromium;

async function post(path, fields) {
  const answer = await fetch(`${server.url}${path}`, { method: 'POST', body: new URLSearchParams(fields), redirect: 'manual' });
  assert.equal(answer.status, 303, `${path} answered ${answer.status}`);
}

const today = new Date().toISOString().slice(0, 10);
const firstOfMonth = `${today.slice(0, 8)}01`;

before(async () => {
  server = await startServer();
  chromium = await launchBrowser();
  await post('/gst/settings', { gst_registered: 'true', gst_filing_frequency: '2-monthly', gst_accounting_basis: 'invoice' });
  await post('/transactions', { type: 'sale', date: firstOfMonth, amount: '4830.75', description: 'Market and online sales', gst_treatment: 'inclusive' });
  await post('/transactions', { type: 'expense', date: firstOfMonth, amount: '1800', description: 'Studio rent', debit_account: '6-2000', gst_treatment: 'inclusive' });
  await post('/transactions', { type: 'expense', date: firstOfMonth, amount: '99999999.99', description: `=${'Very long description of a purchase '.repeat(6)}`, gst_treatment: 'inclusive' });
});

after(async () => {
  await chromium?.close();
  await server?.stop();
});

// Clicks the page's Download CSV button and gives the saved file's name and text.
async function downloadCsv(page, selector) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
  return { name: download.suggestedFilename(), text: fs.readFileSync(await download.path(), 'utf8') };
}

test('each report screen offers its figures as a CSV file', async () => {
  for (const width of [1280, 768]) {
    const { page } = await openPage(chromium.browser, { width, height: 900 });
    await page.goto(`${server.url}/reports/profit-loss`);
    const button = page.locator('.page-tools a[data-csv]');
    assert.equal(await button.textContent(), 'Download CSV');
    assert.ok(await button.isVisible());
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    assert.ok(overflow <= 1, `page scrolls sideways by ${overflow}px at ${width}`);
    await screenshot(page, `report-exports-profit-loss-${width}`);
    const saved = await downloadCsv(page, '.page-tools a[data-csv]');
    assert.equal(saved.name, `profit-loss-${firstOfMonth}-to-${today}.csv`);
    assert.match(saved.text, /^Section,Group,Code,Account,Amount\n/);
    assert.match(saved.text, /\nTotal income,,,,4200\.65\n/);
    await page.close();
  }

  const { page } = await openPage(chromium.browser, { width: 768, height: 900 });
  for (const [screen, name] of [
    ['balance-sheet', `balance-sheet-${today}.csv`],
    ['trial-balance', `trial-balance-${today}.csv`],
    ['ledger', `general-ledger-${firstOfMonth}-to-${today}.csv`],
    ['outstanding', `outstanding-${today}.csv`],
  ]) {
    await page.goto(`${server.url}/reports/${screen}`);
    assert.equal((await downloadCsv(page, '.page-tools a[data-csv]')).name, name, screen);
  }
  await page.goto(`${server.url}/reports/ledger`);
  await screenshot(page, 'report-exports-ledger-768');
  await page.close();
});

test('the GST screen offers the return and its lines', async () => {
  const { page } = await openPage(chromium.browser, { width: 1280, height: 900 });
  await page.goto(`${server.url}/gst?start=${firstOfMonth}&end=${today}`);
  assert.equal((await downloadCsv(page, '.page-tools a[data-csv]')).name, `gst-return-${firstOfMonth}-to-${today}.csv`);
  const lines = await downloadCsv(page, 'a[data-csv="lines"]');
  assert.equal(lines.name, `gst-lines-${firstOfMonth}-to-${today}.csv`);
  assert.match(lines.text, /,"?'=Very long description/);
  await screenshot(page, 'report-exports-gst-1280');
  await page.setViewportSize({ width: 768, height: 900 });
  await screenshot(page, 'report-exports-gst-768');
  await page.close();
});
