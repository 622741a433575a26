// Invoices in a real browser: add a customer from the invoice form, raise an invoice with two
// lines, post it, record a part payment and open the print view, with no script errors; the due
// date follows the invoice date until it is changed; typed lines survive a refusal and a detour
// to add a customer.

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
  await page.waitForURL(/\/invoices\/new\?draft=[0-9a-f]{32}&contact_id=\d+$/);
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

async function fillLines(page, lines) {
  for (const [index, [description, quantity, price]] of lines.entries()) {
    await page.locator('input[name="description"]').nth(index).fill(description);
    await page.locator('input[name="quantity"]').nth(index).fill(quantity);
    await page.locator('input[name="unit_price"]').nth(index).fill(price);
  }
}

async function typedLines(page) {
  const rows = [];
  for (const row of await page.locator('[data-line]').all()) {
    const values = await row.locator('input').evaluateAll((inputs) => inputs.map((input) => input.value));
    if (values.some((value) => value !== '')) rows.push(values);
  }
  return rows;
}

for (const width of [1280, 768]) {
  test(`the due date follows the invoice date until it is changed (${width} wide)`, async () => {
    const { page, problems } = await openPage(chromium.browser, { width, height: 900 });
    await page.goto(`${server.url}/invoices/new`);
    await page.fill('#document-date', '2026-03-01');
    assert.equal(await page.inputValue('#document-due'), '2026-03-15', '14 days after the invoice date');
    await page.fill('#document-date', '2026-12-25');
    assert.equal(await page.inputValue('#document-due'), '2027-01-08', 'across the year end');
    await screenshot(page, `invoices-due-follows-${width}`);

    // Once the user picks a due date, it is theirs.
    await page.fill('#document-due', '2027-02-01');
    await page.fill('#document-date', '2027-01-05');
    assert.equal(await page.inputValue('#document-due'), '2027-02-01');
    assert.deepEqual(problems, []);
    await page.close();
  });
}

test('typed lines survive a refusal and a detour to add a customer', async () => {
  for (const width of [1280, 768]) {
    const { page, problems } = await openPage(chromium.browser, { width, height: 900 });
    await page.goto(`${server.url}/invoices/new`);
    const lines = [['Website design', '2', '450'], ['Hosting, first year', '1', '12.5x']];
    await fillLines(page, lines);
    await page.fill('#document-reference', 'PO-88');
    await page.fill('#document-date', '2026-05-04');

    // Halfway through, a customer who is not in the books yet.
    await page.click('[data-add-contact]');
    await page.waitForURL(/\/contacts\/new\?/);
    await page.fill('#contact-name', `Tama Rewi ${width}`);
    await page.click('[data-save]');
    await page.waitForURL(/\/invoices\/new\?draft=[0-9a-f]{32}&contact_id=\d+$/);
    assert.equal(await flashText(page), `Tama Rewi ${width} added and selected.`);
    assert.match(await page.locator('#document-contact option:checked').textContent(), new RegExp(`Tama Rewi ${width}`));
    assert.deepEqual(await typedLines(page), lines);
    assert.equal(await page.inputValue('#document-reference'), 'PO-88');
    assert.equal(await page.inputValue('#document-date'), '2026-05-04');
    assert.equal(await page.inputValue('#document-due'), '2026-05-18', 'still following the date');
    await screenshot(page, `invoices-after-new-customer-${width}`);

    // Saving refuses the price that is not a number, and keeps everything typed.
    await page.click('[data-save]');
    await page.waitForURL(/\/invoices\/new\?draft=[0-9a-f]{32}$/);
    assert.equal(await flashText(page), 'Line 2: the price is not a number.');
    assert.match(await page.locator('#document-contact option:checked').textContent(), new RegExp(`Tama Rewi ${width}`));
    assert.deepEqual(await typedLines(page), lines);
    assert.equal(await page.inputValue('#document-reference'), 'PO-88');
    await screenshot(page, `invoices-kept-after-error-${width}`);

    // Put right, it saves; the same form sent again leads to the same invoice.
    await page.locator('input[name="unit_price"]').nth(1).fill('120.50');
    await page.click('[data-save]');
    await page.waitForURL(/\/invoices\/\d+$/);
    const saved = page.url();
    assert.match(await flashText(page), /^Invoice INV-\d{4}-\d{3} saved\.$/);
    await page.goBack();
    await page.click('[data-save]');
    await page.waitForURL(saved);
    assert.match(await flashText(page), /was already saved from this form, so it was not saved a second time\.$/);
    assert.deepEqual(problems, []);
    await page.close();
  }
});

test('a GST-inclusive tax invoice shows prices that add up, on screen, in print and on the GST screen', async () => {
  const { page, problems } = await openPage(chromium.browser);
  await page.goto(`${server.url}/gst`);
  await page.check('#gst-registered');
  await page.click('[data-save-settings]');
  await page.waitForURL(/\/gst$/);

  await page.goto(`${server.url}/contacts/new?kind=customer`);
  await page.fill('#contact-name', 'Mere Tawhiri');
  await page.click('[data-save]');
  await page.waitForURL(/\/contacts$/);

  await page.goto(`${server.url}/invoices/new`);
  await page.selectOption('#document-contact', { label: 'Mere Tawhiri' });
  await page.fill('#document-date', '2026-06-02');
  await fillLines(page, [
    ['Piano lessons', '3', '10'],
    ['Concert hall hire for the end-of-year recital, including lighting, seating and the grand piano', '1000', '999999.99'],
  ]);
  await page.check('[data-gst="inclusive"]');
  await page.click('[data-save-post]');
  await page.waitForURL(/\/invoices\/\d+$/);
  const view = page.url();
  assert.equal((await page.textContent('[data-document-total]')).trim(), '$1,000,000,020.00');
  await screenshot(page, 'invoices-inclusive-view-1280');

  for (const width of [1280, 768]) {
    await page.setViewportSize({ width, height: 900 });
    await page.goto(`${view}/print`);
    const rows = await page.locator('.doc-lines tbody tr').evaluateAll((trs) =>
      trs.map((tr) => [...tr.querySelectorAll('td.num')].map((td) => td.textContent.trim())));
    assert.deepEqual(rows[0], ['3', '10.00', '15%', '30.00']);
    assert.deepEqual(rows[1], ['1,000', '999,999.99', '15%', '999,999,990.00']);
    assert.equal((await page.textContent('[data-print-total]')).trim(), '$1,000,000,020.00');
    await screenshot(page, `invoices-inclusive-print-${width}`);
  }
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto(`${server.url}/gst?start=2026-06-01&end=2026-07-31`);
  await screenshot(page, 'invoices-inclusive-gst-lines');
  assert.deepEqual(problems, []);
  await page.close();
});
