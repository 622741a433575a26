// The GST screen in a real browser: turn GST on, read the return for the current period, change
// the period, save a snapshot, mark it filed, see it flagged when the books change, and download
// the summary, with no script errors.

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

async function box(page, number) {
  return (await page.textContent(`[data-box="${number}"]`)).trim();
}

function localToday() {
  const now = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

// Documents are posted the way the invoice screens post them, without clicking through the forms
// (their own browser test does that).
async function postDocument(page, base, contactType, name, price, account) {
  const contact = await page.request.post(`${server.url}/contacts`, {
    form: { name, type: contactType, return_to: '/contacts' },
    maxRedirects: 0,
  });
  const contactId = contact.headers().location.split('contact_id=')[1];
  const saved = await page.request.post(`${server.url}${base}`, {
    form: {
      contact_id: contactId, description: 'Work', quantity: '1', unit_price: price,
      account_code: account, date: localToday(), post_now: 'on',
    },
    maxRedirects: 0,
  });
  assert.equal(saved.status(), 303);
}

test('the return is read, a period saved and filed, and the summary downloaded', async () => {
  const { page, problems } = await openPage(chromium.browser);
  await page.goto(`${server.url}/gst`);
  assert.match(await page.title(), /GST return/);
  assert.equal(await page.locator('[data-not-registered]').count(), 1);
  await screenshot(page, 'gst-not-registered');

  // Turn GST on from the settings form.
  await page.check('#gst-registered');
  await page.check('input[name="gst_accounting_basis"][value="invoice"]');
  await page.click('[data-save-settings]');
  await page.waitForURL(/\/gst$/);
  assert.equal(await flashText(page), 'GST settings saved.');
  assert.equal(await page.locator('[data-not-registered]').count(), 0);

  await postDocument(page, '/invoices', 'CUSTOMER', 'Aroha Ngata', '1000', '4-1000');
  await postDocument(page, '/bills', 'SUPPLIER', 'Pipi Paper', '200', '6-3000');
  await page.goto(`${server.url}/gst`);
  assert.equal(await box(page, 5), '1,150.00');
  assert.equal(await box(page, 8), '150.00');
  assert.equal(await box(page, 11), '230.00');
  assert.equal(await box(page, 12), '30.00');
  assert.equal(await box(page, 15), '120.00');
  assert.equal((await page.textContent('[data-box15]')).trim(), '120.00');
  assert.equal(await page.locator('[data-lines] tbody tr').count(), 2);
  await screenshot(page, 'gst');

  // The period before holds nothing; the dates form brings the current one back.
  const current = page.locator('.gst-period.is-active');
  const start = await current.getAttribute('data-period-option');
  await page.locator('[data-period-option]').nth(1).click();
  await page.waitForURL(/start=/);
  assert.equal(await box(page, 5), '0.00');
  assert.equal(await page.locator('[data-lines] tbody tr').count(), 0);
  await screenshot(page, 'gst-previous-period');
  await page.fill('#gst-start', start);
  await page.fill('#gst-end', localToday());
  await page.click('[data-period-form] button');
  await page.waitForURL(new RegExp(`start=${start}`));
  assert.equal(await box(page, 5), '1,150.00');
  await page.locator(`[data-period-option="${start}"]`).click();
  await page.waitForURL(new RegExp(`start=${start}&end=`));

  // Save the period, then mark it filed.
  await page.fill('#gst-notes', 'Filed on myIR');
  await page.click('[data-save-snapshot] button');
  await page.waitForURL(/\/gst$/);
  assert.match(await flashText(page), /^GST return for \d{4}-\d{2}-\d{2} to \d{4}-\d{2}-\d{2} saved as a snapshot\.$/);
  const row = page.locator('[data-snapshot]');
  assert.equal(await row.count(), 1);
  assert.equal(await row.getAttribute('data-status'), 'OPEN');
  await page.click('[data-mark-filed]');
  await page.waitForURL(/\/gst$/);
  assert.equal(await flashText(page), 'Marked as filed. Well done.');
  assert.equal(await row.getAttribute('data-status'), 'FILED');
  assert.equal(await page.locator('[data-mark-filed]').count(), 0);
  assert.equal(await row.locator('[data-drift]').getAttribute('data-drift'), 'false');

  // A later invoice in the filed period: the snapshot is flagged, its figures stay.
  await postDocument(page, '/invoices', 'CUSTOMER', 'Kahu Trading', '100', '4-1000');
  await page.goto(`${server.url}/gst`);
  assert.equal(await row.locator('[data-drift]').getAttribute('data-drift'), 'true');
  assert.match(await row.textContent(), /1,150\.00/);
  await screenshot(page, 'gst-filed-and-drifted');

  // The summary: a PDF when this computer can make one, and always the printable page.
  const pdfLink = page.locator('[data-summary-pdf]');
  if (await pdfLink.count()) {
    const pdf = await page.request.get(`${server.url}${await pdfLink.getAttribute('href')}`);
    assert.equal(pdf.status(), 200);
    assert.equal(pdf.headers()['content-type'], 'application/pdf');
    assert.equal((await pdf.body()).subarray(0, 4).toString(), '%PDF');
  }
  await page.click('[data-summary-html]');
  await page.waitForURL(/format=html/);
  assert.equal((await page.textContent('h1')).trim(), 'GST return summary');
  assert.match(await page.textContent('body'), /GST to pay \(Box 15\)\s*\$135\.00/);
  await screenshot(page, 'gst-summary');
  assert.deepEqual(problems, []);
});

test('a filed period cannot be saved over', async () => {
  const { page, problems } = await openPage(chromium.browser);
  await page.goto(`${server.url}/gst`);
  // The current period was filed by the test above: the screen says so instead of offering a save.
  assert.equal(await page.locator('[data-period-filed]').count(), 1);
  assert.equal(await page.locator('[data-save-snapshot]').count(), 0);
  const current = page.locator('.gst-period.is-active');
  const start = await current.getAttribute('data-period-option');
  const end = await current.getAttribute('data-period-end');
  const refused = await page.request.post(`${server.url}/gst/period`, { form: { start, end }, maxRedirects: 0 });
  assert.equal(refused.status(), 303);
  await page.goto(`${server.url}/gst`);
  assert.match(await flashText(page), /^That GST period has already been filed\./);
  assert.equal(await page.locator('.flash-error').count(), 1);
  await screenshot(page, 'gst-refused');
  assert.deepEqual(problems, []);
});
