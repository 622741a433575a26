// Invoices in a real browser: add a customer from the invoice form, raise an invoice with two
// lines, post it, record a part payment and open the print view, with no script errors.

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

test('a customer is invoiced, the invoice posted, part paid and printed', async () => {
  const { page, problems } = await openPage(chromium.browser);
  await page.goto(`${server.url}/invoices`);
  assert.match(await page.title(), /Invoices/);
  await screenshot(page, 'invoices-empty');

  // A new customer made from the invoice form comes back already chosen.
  await page.click('[data-new-document]');
  await page.waitForURL(/\/invoices\/new$/);
  const number = (await page.textContent('[data-next-number]')).trim();
  assert.match(number, /^INV-\d{4}-001$/);
  await page.click('[data-add-contact]');
  await page.waitForURL(/\/contacts\/new\?/);
  await page.fill('#contact-name', 'Aroha Ngata');
  await page.fill('#contact-company', 'Kowhai Design');
  await page.fill('#contact-city', 'Wellington');
  await screenshot(page, 'contacts-new');
  await page.click('[data-save]');
  await page.waitForURL(/\/invoices\/new\?contact_id=\d+$/);
  assert.equal(await flashText(page), 'Aroha Ngata added and selected.');
  assert.match(await page.locator('#document-contact option:checked').textContent(), /Aroha Ngata \(Kowhai Design\)/);

  // Two lines; a third is added and left blank, so it is dropped.
  const descriptions = page.locator('input[name="description"]');
  const quantities = page.locator('input[name="quantity"]');
  const prices = page.locator('input[name="unit_price"]');
  await descriptions.nth(0).fill('Website design');
  await quantities.nth(0).fill('2');
  await prices.nth(0).fill('450');
  await descriptions.nth(1).fill('Hosting, first year');
  await quantities.nth(1).fill('1');
  await prices.nth(1).fill('120.50');
  await page.click('[data-add-line]');
  assert.equal(await descriptions.count(), 4);
  await page.fill('#document-reference', 'PO-77');
  await screenshot(page, 'invoices-new');
  await page.click('[data-save]');
  await page.waitForURL(/\/invoices\/\d+$/);
  assert.equal(await flashText(page), `Invoice ${number} saved.`);
  assert.equal(await page.locator('[data-document-lines] tbody tr').count(), 2);
  assert.equal((await page.textContent('[data-document-total]')).trim(), '$1,020.50');
  assert.equal((await page.textContent('[data-status]')).trim(), 'Draft');

  // Post it: the page asks first.
  await page.click('[data-post-document]');
  await Promise.all([page.waitForNavigation(), page.click('dialog.confirm-dialog >> text=Continue')]);
  assert.equal(await flashText(page), `${number} is now in your books.`);
  assert.equal((await page.textContent('[data-status]')).trim(), 'Awaiting payment');
  assert.equal(await page.locator('[data-edit-document]').count(), 0, 'a posted invoice is not edited');

  // A part payment.
  await page.fill('#payment-amount', '500');
  await page.click('[data-record-payment]');
  await page.waitForURL(/\/invoices\/\d+$/);
  assert.equal(await flashText(page), `${number} recorded as partly paid.`);
  assert.equal((await page.textContent('[data-amount-paid]')).trim(), '$500.00');
  assert.equal((await page.textContent('[data-balance-due]')).trim(), '$520.50');
  assert.equal(await page.locator('[data-payments] tr').count(), 1);
  await screenshot(page, 'invoices-view');

  // The print view: a standalone A4 document.
  await page.click('[data-print-view]');
  await page.waitForURL(/\/invoices\/\d+\/print$/);
  assert.equal((await page.textContent('h1.doc-title')).trim(), 'Tax invoice');
  assert.equal((await page.textContent('[data-number]')).trim(), number);
  assert.equal((await page.textContent('[data-print-total]')).trim(), '$1,020.50');
  assert.equal((await page.textContent('[data-print-balance]')).trim(), '$520.50');
  assert.equal(await page.locator('.sidebar').count(), 0);
  await screenshot(page, 'invoices-print');

  // Back on the list, the invoice is open with what is still owed.
  await page.goto(`${server.url}/invoices`);
  assert.equal(await page.locator(`tr[data-document="${number}"]`).count(), 1);
  assert.equal((await page.textContent('[data-total-outstanding]')).trim(), '$520.50');
  await screenshot(page, 'invoices-list');

  await page.goto(`${server.url}/contacts`);
  assert.match(await page.locator('tr[data-contact-id]').first().textContent(), /\$520\.50/);
  await screenshot(page, 'contacts-list');
  assert.deepEqual(problems, []);
});
