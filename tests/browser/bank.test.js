// The bank screen in a real browser: import a statement through the file picker, accept a
// suggestion, code a line by choosing an account, match a line to an invoice, mark one as not
// business and check the statement balance, with no script errors.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServer, launchBrowser, openPage, screenshot } from './support.js';

let server;
let chromium;
let folder;

before(async () => {
  server = await startServer();
  chromium = await launchBrowser();
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quorva-bank-'));
});

after(async () => {
  await chromium?.close();
  await server?.stop();
  if (folder) fs.rmSync(folder, { recursive: true, force: true });
});

async function flashText(page) {
  return (await page.textContent('[data-flash] .flash-message'))?.trim();
}

// The list item of the bank line whose description is `description`.
function lineNamed(page, description) {
  return page.locator('li[data-bank-line]', { has: page.locator('[data-description]', { hasText: description }) });
}

test('a statement is imported, coded, matched and checked by clicking', async () => {
  const { page, problems } = await openPage(chromium.browser);

  // An invoice to be paid from the statement.
  const contact = await page.request.post(`${server.url}/contacts`, {
    form: { name: 'Aroha Ngata', type: 'CUSTOMER', company_name: 'Kowhai Design', return_to: '/contacts' },
    maxRedirects: 0,
  });
  const contactId = /contact_id=(\d+)/.exec(contact.headers().location ?? '')?.[1] ?? '1';
  const invoice = await page.request.post(`${server.url}/invoices`, {
    form: {
      contact_id: contactId, description: 'Website design', quantity: '1', unit_price: '1500',
      date: '2026-07-01', due_date: '2099-07-31', post_now: 'yes',
    },
    maxRedirects: 0,
  });
  assert.equal(invoice.status(), 303);

  await page.goto(`${server.url}/bank`);
  assert.match(await page.title(), /Bank & coding/);
  assert.equal((await page.textContent('[data-empty] h2')).trim(), 'No bank lines yet');
  await screenshot(page, 'bank-empty');

  // Import through the file input.
  const statement = path.join(folder, 'statement.csv');
  fs.writeFileSync(statement, [
    'Date,Amount,Description,Reference',
    '24/07/2026,1500.00,Payment received for INV-2026-001,INV-2026-001',
    '24/07/2026,-64.20,BP CONNECT AUCKLAND,',
    '25/07/2026,-120.00,Internet - One NZ,',
    '26/07/2026,-300.00,Transfer to savings <personal>,TFR',
    '27/07/2026,-18.50,Cafe with family,',
    '',
  ].join('\n'));
  await page.setInputFiles('#import-file', statement);
  await page.fill('#import-account', 'Business cheque');
  await page.click('[data-import]');
  await page.waitForURL(/\/bank$/);
  assert.equal(await flashText(page), 'Imported 5 bank transactions.');
  assert.equal(await page.locator('li[data-bank-line]').count(), 5);
  assert.match(await lineNamed(page, 'Transfer to savings').textContent(), /Transfer to savings <personal>/);
  await screenshot(page, 'bank-to-code');

  // Accept a suggestion as it stands.
  const fuel = lineNamed(page, 'BP CONNECT AUCKLAND');
  assert.equal(await fuel.locator('select[name="account_code"]').inputValue(), '6-6000');
  assert.equal(await fuel.locator('select[name="tax_code"]').inputValue(), 'GST');
  await fuel.locator('[data-code]').click();
  await page.waitForURL(/\/bank$/);
  assert.equal(await flashText(page), 'Coded and added to your books.');
  assert.equal(await lineNamed(page, 'BP CONNECT AUCKLAND').count(), 0);

  // Code a line by choosing the account, with a contact and a description of its own.
  const transfer = lineNamed(page, 'Transfer to savings');
  await transfer.locator('select[name="account_code"]').selectOption('3-3000');
  assert.equal(await transfer.locator('select[name="tax_code"]').inputValue(), 'EXEMPT', 'the account offers its GST code');
  await transfer.locator('summary').click();
  await transfer.locator('select[name="contact_id"]').selectOption({ label: 'Aroha Ngata (Kowhai Design)' });
  await transfer.locator('input[name="description"]').fill('Owner drawings');
  await screenshot(page, 'bank-code-form');
  await transfer.locator('[data-code]').click();
  await page.waitForURL(/\/bank$/);
  assert.equal(await flashText(page), 'Coded and added to your books.');

  // Match the customer's payment: the invoice it names is already chosen.
  const payment = lineNamed(page, 'Payment received');
  assert.match(await payment.locator('select[name="invoice_id"] option:checked').textContent(), /INV-2026-001/);
  await payment.locator('[data-match]').click();
  await page.waitForURL(/\/bank$/);
  assert.equal(await flashText(page), 'Matched to INV-2026-001.');

  // Not business.
  await lineNamed(page, 'Cafe with family').locator('[data-ignore]').click();
  await page.waitForURL(/\/bank$/);
  assert.equal(await flashText(page), 'Marked as not business. It stays out of your reports.');
  assert.equal(await page.locator('li[data-bank-line]').count(), 1);
  assert.equal((await page.textContent('[data-view="coded"] .tab-count')).trim(), '3');

  // The statement check: one line still waits.
  await page.fill('#statement-balance', '1,135.80');
  await page.fill('#statement-date', '2026-07-31');
  await page.click('[data-reconcile]');
  await page.waitForURL(/\/bank$/);
  assert.equal(await flashText(page), 'Reconciled - your books and your statement agree.');
  assert.equal((await page.textContent('[data-explanation]')).trim(),
    'Your books and your statement agree right now, but 1 imported bank line totalling $120.00 is still ' +
    'waiting to be coded. Code them, then check again.');
  await screenshot(page, 'bank-reconciled');

  await page.click('[data-view="coded"]');
  await page.waitForURL(/show=coded$/);
  assert.equal(await page.locator('li[data-bank-line]').count(), 3);
  await screenshot(page, 'bank-coded');

  await page.setViewportSize({ width: 760, height: 900 });
  await page.goto(`${server.url}/bank`);
  await screenshot(page, 'bank-narrow');

  assert.deepEqual(problems, []);
});

test('with more open invoices than the picker lists, one is found by its number and matched', async () => {
  const { page, problems } = await openPage(chromium.browser);
  const contact = await page.request.post(`${server.url}/contacts`, {
    form: { name: 'Rawiri Paora', type: 'CUSTOMER', return_to: '/contacts' },
    maxRedirects: 0,
  });
  const contactId = /contact_id=(\d+)/.exec(contact.headers().location ?? '')?.[1] ?? '2';
  // 201 open invoices, each due a day after the one before: the last is past the 200 listed.
  for (let day = 1; day <= 201; day += 1) {
    const due = new Date(Date.UTC(2099, 0, day)).toISOString().slice(0, 10);
    const invoice = await page.request.post(`${server.url}/invoices`, {
      form: {
        contact_id: contactId, description: `Session ${day}`, quantity: '1', unit_price: '100',
        date: '2026-08-01', due_date: due, post_now: 'yes',
      },
      maxRedirects: 0,
    });
    assert.equal(invoice.status(), 303);
  }
  const statement = path.join(folder, 'deposit.csv');
  fs.writeFileSync(statement, 'Date,Amount,Description,Reference\n02/08/2026,50.00,Deposit from Rawiri,\n');
  await page.goto(`${server.url}/bank`);
  await page.setInputFiles('#import-file', statement);
  await page.fill('#import-account', 'Business cheque');
  await page.click('[data-import]');
  await page.waitForURL(/\/bank$/);

  const deposit = lineNamed(page, 'Deposit from Rawiri');
  const picker = deposit.locator('select[name="invoice_id"]');
  assert.equal(await picker.locator('option', { hasText: 'INV-2026-202' }).count(), 0, 'not among those listed');
  await deposit.locator('[data-document-search]').fill('2026-202');
  await picker.locator('option', { hasText: 'INV-2026-202' }).waitFor({ state: 'attached' });
  assert.match(await picker.locator('option:checked').textContent(), /INV-2026-202/, 'the one found is chosen');
  await screenshot(page, 'bank-search');
  await deposit.locator('[data-match]').click();
  await page.waitForURL(/\/bank$/);
  assert.equal(await flashText(page), 'Matched to INV-2026-202.');
  assert.deepEqual(problems, []);
});
