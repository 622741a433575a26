// Repeating items in a real browser: one made on the form and recorded from the list of what is
// due, stopped and started again, with no script errors; and the list with many items of long
// names and large amounts, at the two widths.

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

async function post(path, fields) {
  const answer = await fetch(`${server.url}${path}`, {
    method: 'POST',
    body: new URLSearchParams(fields),
    redirect: 'manual',
  });
  assert.equal(answer.status, 303, path);
  return answer.headers.get('location');
}

test('an item is made, recorded when due, stopped and started again', async () => {
  const { page, problems } = await openPage(chromium.browser);
  await page.goto(`${server.url}/recurring`);
  assert.match(await page.title(), /Recurring/);
  await screenshot(page, 'recurring-empty');

  await page.click('[data-new-item]');
  await page.waitForURL(/\/recurring\/new$/);
  await page.fill('#item-name', 'Office rent');
  await page.fill('#item-amount', '2,300');
  await page.selectOption('#item-frequency', 'MONTHLY');
  await page.fill('#item-next', '2026-01-31');
  await page.selectOption('#item-debit', '6-2000');
  await page.selectOption('#item-credit', '1-1000');
  await page.fill('#item-description', 'Rent for 12 Queen Street');
  await screenshot(page, 'recurring-new');
  await page.click('[data-save-item]');
  await page.waitForURL(/\/recurring$/);
  assert.equal(await flashText(page), 'Office rent will repeat every month.');
  assert.equal((await page.textContent('[data-due-count]')).trim(), '1');
  assert.match(await page.textContent('.nav-badge'), /1/);

  await page.click('[data-due] [data-record]');
  await page.waitForURL(/\/transactions\/\d+$/);
  assert.equal(await flashText(page), 'Office rent recorded as a transaction.');
  await page.goto(`${server.url}/recurring`);
  assert.match(await page.textContent('[data-items]'), /28 Feb 2026|28\/02\/2026|28 February 2026/);

  await page.click('[data-items] [data-stop]');
  await page.waitForURL(/\/recurring$/);
  assert.equal(await flashText(page), 'Office rent stopped.');
  assert.equal(await page.locator('[data-items]').count(), 0);
  await page.click('[data-restart]');
  await page.waitForURL(/\/recurring$/);
  assert.equal(await flashText(page), 'Office rent will run again.');
  assert.deepEqual(problems, []);
});

test('many items with long names and large amounts, at 1280 and 768 wide', async () => {
  const long = 'Annual professional indemnity and public liability insurance premium for the Wellington office';
  for (let i = 0; i < 30; i += 1) {
    await post('/recurring', {
      name: i % 3 === 0 ? `${long} ${i}` : `Subscription ${i}`,
      description: i % 4 === 0 ? 'Paid by direct debit from the main business account on the first working day' : '',
      template_type: ['PURCHASE', 'BILL', 'SALE', 'INVOICE'][i % 4],
      frequency: ['WEEKLY', 'FORTNIGHTLY', 'MONTHLY', 'QUARTERLY', 'ANNUAL'][i % 5],
      next_date: i % 2 === 0 ? '2026-01-31' : '2027-06-30',
      amount: i % 5 === 0 ? '999,999,999.99' : `${(i + 1) * 37.5}`,
      debit_account: i % 4 >= 2 ? '1-1000' : '6-3100',
      credit_account: i % 4 >= 2 ? '4-1000' : '1-1000',
      gst_treatment: i % 2 ? 'exclusive' : 'inclusive',
    });
  }
  for (const id of [3, 4]) await post(`/recurring/${id}/stop`, {});
  for (const width of [1280, 768]) {
    const { page, problems } = await openPage(chromium.browser, { width, height: 900 });
    await page.goto(`${server.url}/recurring`);
    await screenshot(page, `recurring-many-${width}`);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 1, `the page is ${overflow}px wider than the window at ${width}`);
    await page.goto(`${server.url}/recurring/new`);
    await screenshot(page, `recurring-new-${width}`);
    assert.deepEqual(problems, []);
  }
});
