// The bank screen in a real browser: import a statement through the file picker, accept a
// suggestion, code a line by choosing an account, match a line to an invoice, mark one as not
// business and check the statement balance, with no script errors. Lines are dealt with in
// place; the GST warning shows as the user chooses and after coding; the import form is in reach
// on short windows; very large amounts stay inside their cards.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServer, launchBrowser, openPage, screenshot } from './support.js';

let server;
let chromium;
let folder;

before(async () => {
  server = await startServer();
  // New books are not registered for GST; the warnings about GST are for books that are.
  execFileSync('sqlite3', [
    path.join(server.dataDir, 'quorva.db'),
    "UPDATE app_settings SET value = 'true' WHERE key = 'gst_registered'",
  ]);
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

// Imports a statement of CSV rows (after the heading) through the file picker.
let statements = 0;
async function importStatement(page, rows) {
  statements += 1;
  const file = path.join(folder, `statement-${statements}.csv`);
  fs.writeFileSync(file, ['Date,Amount,Description,Reference', ...rows, ''].join('\n'));
  await page.goto(`${server.url}/bank`);
  await page.setInputFiles('#import-file', file);
  await page.fill('#import-account', 'Business cheque');
  await page.click('[data-import]');
  await page.waitForURL(/\/bank$/);
  return flashText(page);
}

// Clicks a line's button and waits for the line to be drawn again in its new state, without the
// page reloading; answers the message shown under the line.
async function inPlace(page, line, button, state) {
  const id = await line.getAttribute('data-bank-line');
  await page.evaluate(() => { window.notReloaded = true; });
  await line.locator(button).click();
  const changed = page.locator(`li[data-bank-line="${id}"][data-state="${state}"]`);
  await changed.waitFor();
  assert.equal(await page.evaluate(() => window.notReloaded), true, 'the page was not reloaded');
  return (await changed.locator('[data-line-note]').textContent()).trim();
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
      date: '2026-07-01', due_date: '2099-07-31', post_now: 'yes', gst_inclusive: 'inclusive',
    },
    maxRedirects: 0,
  });
  assert.equal(invoice.status(), 303);

  await page.goto(`${server.url}/bank`);
  assert.match(await page.title(), /Bank & coding/);
  assert.equal((await page.textContent('[data-empty] h2')).trim(), 'No bank lines yet');
  await screenshot(page, 'bank-empty');

  assert.equal(await importStatement(page, [
    '24/07/2026,1500.00,Payment received for INV-2026-001,INV-2026-001',
    '24/07/2026,-64.20,BP CONNECT AUCKLAND,',
    '25/07/2026,-120.00,Internet - One NZ,',
    '26/07/2026,-300.00,Transfer to savings <personal>,TFR',
    '27/07/2026,-18.50,Cafe with family,',
  ]), 'Imported 5 bank transactions.');
  assert.equal(await page.locator('li[data-bank-line]').count(), 5);
  assert.match(await lineNamed(page, 'Transfer to savings').textContent(), /Transfer to savings <personal>/);
  await screenshot(page, 'bank-to-code');

  // Accept a suggestion as it stands.
  const fuel = lineNamed(page, 'BP CONNECT AUCKLAND');
  assert.equal(await fuel.locator('[name="account_code"]').inputValue(), '6-6000 Motor Vehicle & Travel');
  assert.equal(await fuel.locator('select[name="tax_code"]').inputValue(), 'GST');
  assert.equal(await inPlace(page, fuel, '[data-code]', 'coded'), 'Coded and added to your books.');

  // Code a line by choosing the account, with a contact and a description of its own.
  const transfer = lineNamed(page, 'Transfer to savings');
  await transfer.locator('[name="account_code"]').fill('3-3000');
  assert.equal(await transfer.locator('select[name="tax_code"]').inputValue(), 'EXEMPT', 'the account offers its GST code');
  await transfer.locator('summary').click();
  // The picker takes the page's contacts when first used.
  await transfer.locator('select[name="contact_id"]').focus();
  await transfer.locator('select[name="contact_id"]').selectOption({ label: 'Aroha Ngata (Kowhai Design)' });
  await transfer.locator('input[name="description"]').fill('Owner drawings');
  await screenshot(page, 'bank-code-form');
  assert.equal(await inPlace(page, transfer, '[data-code]', 'coded'), 'Coded and added to your books.');

  // The customer's payment names the invoice and pays it in full: matching is offered first.
  const payment = lineNamed(page, 'Payment received');
  assert.equal(await payment.locator('[data-match-first] [data-match]').textContent(), 'Match to INV-2026-001');
  assert.equal(await payment.locator('[name="account_code"]').inputValue(), '', 'no income account filled in');
  await screenshot(page, 'bank-match-first');
  assert.equal(await inPlace(page, payment, '[data-match-first] [data-match]', 'matched'), 'Matched to INV-2026-001.');

  // Not business.
  assert.equal(await inPlace(page, lineNamed(page, 'Cafe with family'), '[data-ignore]', 'not_business'),
    'Marked as not business. It stays out of your reports.');
  assert.equal((await page.textContent('[data-view="coded"] .tab-count')).trim(), '3', 'the tabs follow');
  assert.equal((await page.textContent('[data-uncoded-count]')).trim(), '1');
  assert.equal((await page.textContent('.nav-link[href="/bank"] .nav-badge [aria-hidden]')).trim(), '1');
  await screenshot(page, 'bank-dealt-with-in-place');
  await page.goto(`${server.url}/bank`);
  assert.equal(await page.locator('li[data-bank-line]').count(), 1);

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

  await page.setViewportSize({ width: 768, height: 900 });
  await page.goto(`${server.url}/bank`);
  await screenshot(page, 'bank-narrow');

  assert.deepEqual(problems, []);
});

test('without script a line is still coded to any account by the plain form', async () => {
  const page = await chromium.browser.newPage({ javaScriptEnabled: false });
  await importStatement(page, ['01/08/2026,-42.00,Plain form stationery,']);
  const line = lineNamed(page, 'Plain form stationery');
  await line.locator('[name="account_code"]').fill('6-3000');
  await line.locator('[data-code]').click();
  await page.waitForURL(/\/bank$/);
  assert.equal(await flashText(page), 'Coded and added to your books.');
  assert.equal(await lineNamed(page, 'Plain form stationery').count(), 0);
  await page.close();
});

test('choosing GST for an exempt account is warned about before and after coding', async () => {
  for (const width of [1280, 768]) {
    const { page, problems } = await openPage(chromium.browser, { width, height: 900 });
    await importStatement(page, [`03/08/2026,-1150.00,RENT AUGUST ${width},`]);
    const rent = lineNamed(page, `RENT AUGUST ${width}`);
    const note = rent.locator('[data-gst-note]');
    assert.equal(await rent.locator('[name="account_code"]').inputValue(), '6-2000 Rent');
    assert.equal(await rent.locator('select[name="tax_code"]').inputValue(), 'EXEMPT');
    assert.equal(await note.isVisible(), false, 'nothing to warn about yet');

    await rent.locator('select[name="tax_code"]').selectOption('GST');
    assert.equal((await note.textContent()).trim(), 'No GST will be split out: 6-2000 Rent is exempt from GST.');
    assert.equal(await note.isVisible(), true);
    await screenshot(page, `bank-gst-warning-before-${width}`);

    // An account that carries GST: no warning; back to rent: the warning again.
    await rent.locator('[name="account_code"]').fill('6-9000 General Expenses');
    assert.equal(await note.isVisible(), false);
    await rent.locator('[name="account_code"]').fill('6-2000 Rent');
    await rent.locator('select[name="tax_code"]').selectOption('GST');
    assert.equal(await note.isVisible(), true);

    assert.equal(await inPlace(page, rent, '[data-code]', 'coded'),
      'Coded and added to your books. No GST was split out: 6-2000 Rent is exempt from GST.');
    await screenshot(page, `bank-gst-warning-after-${width}`);
    assert.deepEqual(problems, []);
    await page.close();
  }
});

test('the import form is in reach on short windows with a long list', async () => {
  const rows = [];
  for (let i = 1; i <= 40; i += 1) rows.push(`${String(1 + (i % 28)).padStart(2, '0')}/09/2026,-${i}.50,Long list line ${i},L${i}`);
  for (const viewport of [{ width: 1280, height: 768 }, { width: 768, height: 800 }]) {
    const { page, problems } = await openPage(chromium.browser, viewport);
    if (viewport.width === 1280) await importStatement(page, rows);
    // A statement balance that disagrees makes the statement check at its tallest.
    await page.goto(`${server.url}/bank`);
    await page.fill('#statement-balance', '999.99');
    await page.click('[data-reconcile]');
    await page.waitForURL(/\/bank$/);
    await page.click('[data-import-link]');
    const button = page.locator('[data-import]');
    await page.waitForFunction(() => {
      const box = document.querySelector('[data-import]').getBoundingClientRect();
      return box.top >= 0 && box.bottom <= window.innerHeight;
    }, null, { timeout: 5000 });
    assert.equal(await button.isVisible(), true);
    await page.screenshot({ path: path.join(process.env.QUORVA_ARTEFACTS || 'artefacts', `bank-import-in-reach-${viewport.width}x${viewport.height}.png`) });
    await page.click('[data-clear-statement]');
    await page.waitForURL(/\/bank$/);
    assert.deepEqual(problems, []);
    await page.close();
  }
});

test('a 13-digit amount stays inside the cards of the overview and the bank screen', async () => {
  const { page, problems } = await openPage(chromium.browser);
  // Statements refuse amounts this large, so the lines are written straight into the books;
  // coding one posts it through the ledger like any other.
  execFileSync('sqlite3', [
    path.join(server.dataDir, 'quorva.db'),
    "INSERT INTO bank_transactions (date, amount, description, reference, bank_account) VALUES " +
    "('2026-09-05', 9876543210123.45, 'Sale of the century', 'BIG', 'Business cheque'), " +
    "('2026-09-06', -1234567890123.45, 'Equally large payment', 'BIG2', 'Business cheque')",
  ]);
  await page.goto(`${server.url}/bank`);
  const big = lineNamed(page, 'Sale of the century');
  await big.locator('[name="account_code"]').fill('3-1000');
  await inPlace(page, big, '[data-code]', 'coded');
  await page.goto(`${server.url}/bank`);
  await page.fill('#statement-balance', '-1234567890123.45');
  await page.fill('#statement-date', '2099-12-31');  // after every line, whatever the tests before left
  await page.click('[data-reconcile]');
  await page.waitForURL(/\/bank$/);

  // Every figure fits inside its card: nothing is wider than the box that holds it.
  const overflowing = () => page.$$eval('.stat, .bank-line-amount, .bank-figures dd, .dash-owed-side', (boxes) =>
    boxes.filter((box) => {
      const outer = box.getBoundingClientRect();
      return Array.from(box.querySelectorAll('*')).some((inner) => {
        const r = inner.getBoundingClientRect();
        return r.width > 0 && (r.right > outer.right + 0.5 || r.left < outer.left - 0.5);
      }) || box.scrollWidth > box.clientWidth + 1;
    }).map((box) => box.textContent.replace(/\s+/g, ' ').trim()));
  for (const width of [1280, 768]) {
    await page.setViewportSize({ width, height: 900 });
    await page.goto(`${server.url}/bank`);
    // Thirteen digits before the point (the earlier tests moved a few thousand dollars too).
    assert.match(await page.textContent('[data-ledger-balance]'), /^\$9,876,543,\d{3},\d{3}\.\d\d$/);
    await screenshot(page, `bank-large-amounts-${width}`);
    assert.deepEqual(await overflowing(), [], `bank screen at ${width}`);
    await page.goto(`${server.url}/`);
    assert.match(await page.textContent('[data-figure="bank_balance"]'), /^\$9,876,543,\d{3},\d{3}\.\d\d$/);
    await screenshot(page, `overview-large-amounts-${width}`);
    assert.deepEqual(await overflowing(), [], `overview at ${width}`);
  }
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
  assert.equal(await inPlace(page, deposit, '[data-match]', 'matched'), 'Matched to INV-2026-202.');
  assert.deepEqual(problems, []);
});
