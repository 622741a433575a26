// The reports in a real browser on books with a year of trading: every report opens without
// script errors, shows its figures and charts, and is photographed for a look.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, openPage, screenshot } from './support.js';

let server;
let chromium;

async function post(path, fields) {
  const answer = await fetch(`${server.url}${path}`, {
    method: 'POST',
    body: new URLSearchParams(fields),
    redirect: 'manual',
  });
  assert.equal(answer.status, 303, `${path} answered ${answer.status}`);
  return answer.headers.get('location');
}

// The first of a month `back` months before today's month, as ISO text, plus `day - 1` days.
function monthsAgo(back, day = 1) {
  const now = new Date();
  const date = new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth() - back, day));
  return date.toISOString().slice(0, 10);
}

async function seedBooks() {
  await post('/transactions', { type: 'capital', date: monthsAgo(11, 2), amount: '20000', description: 'Owner funds the business' });
  const spending = [
    ['6-2000', 'Studio rent', '1800'], ['6-3100', 'Design software', '160'], ['6-7000', 'Phone and fibre', '135'],
    ['6-6000', 'Fuel', '210'], ['5-1000', 'Printing stock', '640'], ['6-5000', 'Market stall fees', '95'],
  ];
  for (let back = 8; back >= 0; back -= 1) {
    await post('/transactions', { type: 'sale', date: monthsAgo(back, 5), amount: String(3200 + back * 410), description: 'Market and online sales', gst_treatment: 'inclusive' });
    for (const [account, description, amount] of spending) {
      await post('/transactions', { type: 'expense', date: monthsAgo(back, 12), amount: String(Number(amount) + back * 7), description, debit_account: account, gst_treatment: 'inclusive' });
    }
  }
  const customer = (await post('/contacts', { name: 'Harbour Café', type: 'CUSTOMER', return_to: '/contacts' })).split('contact_id=')[1];
  const supplier = (await post('/contacts', { name: 'Kauri Paper Co', type: 'SUPPLIER', return_to: '/contacts' })).split('contact_id=')[1];
  const docs = [
    ['/invoices', customer, '1450', monthsAgo(3, 3), monthsAgo(3, 20)],
    ['/invoices', customer, '980', monthsAgo(1, 8), monthsAgo(1, 22)],
    ['/invoices', customer, '2200', monthsAgo(0, 1), monthsAgo(0, 28)],
    ['/bills', supplier, '760', monthsAgo(1, 2), monthsAgo(1, 25)],
    ['/bills', supplier, '310', monthsAgo(0, 3), monthsAgo(0, 27)],
  ];
  for (const [base, contact, price, date, due] of docs) {
    await post(base, { contact_id: contact, description: 'Design work', quantity: '1', unit_price: price, date, due_date: due, post_now: 'yes' });
  }
}

before(async () => {
  server = await startServer();
  chromium = await launchBrowser();
  await seedBooks();
});

after(async () => {
  await chromium?.close();
  await server?.stop();
});

test('each report opens with its figures and readable charts', async () => {
  const { page, problems } = await openPage(chromium.browser);

  await page.goto(`${server.url}/reports`);
  assert.match(await page.title(), /Reports/);
  assert.equal(await page.locator('a.report-link').count(), 6);
  await screenshot(page, 'reports-index');

  await page.click('a[data-report="profit-loss"]');
  await page.waitForURL(/\/reports\/profit-loss$/);
  await page.click('a[data-preset="this-year"]');
  await page.waitForURL(/preset=this-year/);
  assert.match(await page.textContent('[data-figure="income"]'), /^\$\d{1,3}(,\d{3})*\.\d\d$/);
  assert.equal(await page.locator('.bar-list[role="list"] .bar-row').count() > 0, true);
  assert.equal(await page.locator('svg.chart-svg title').first().textContent() !== '', true);
  await screenshot(page, 'reports-profit-loss');

  await page.goto(`${server.url}/reports/balance-sheet`);
  assert.equal(await page.locator('[data-difference="0"]').count(), 1);
  await screenshot(page, 'reports-balance-sheet');

  await page.goto(`${server.url}/reports/trial-balance`);
  assert.equal(await page.locator('[data-balanced="yes"]').count(), 1);
  await screenshot(page, 'reports-trial-balance');

  await page.goto(`${server.url}/reports/cash`);
  const bars = page.locator('svg.chart-svg rect');
  assert.ok((await bars.count()) >= 16, 'a bar in and out for each month');
  assert.match(await page.getAttribute('svg.chart-svg', 'aria-label'), /Money in and out/);
  await screenshot(page, 'reports-cash');

  await page.goto(`${server.url}/reports/outstanding`);
  assert.equal(await page.locator('[data-aged="owed_to_you"] tr[data-document]').count(), 3);
  assert.equal(await page.locator('[data-aged="you_owe"] tr[data-document]').count(), 2);
  await screenshot(page, 'reports-outstanding');

  await page.goto(`${server.url}/reports/ledger?preset=last-month`);
  await page.selectOption('#report-account', '1-1000');
  await page.click('.report-range button[type="submit"]');
  await page.waitForURL(/account=1-1000/);
  assert.equal(await page.locator('section.ledger-section').count(), 1);
  await screenshot(page, 'reports-ledger');

  // A narrow window keeps the charts inside the page.
  await page.setViewportSize({ width: 820, height: 900 });
  await page.goto(`${server.url}/reports/profit-loss?preset=this-year`);
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
  assert.ok(overflow <= 1, `page scrolls sideways by ${overflow}px`);
  await screenshot(page, 'reports-profit-loss-narrow');

  assert.deepEqual(problems, []);
});
