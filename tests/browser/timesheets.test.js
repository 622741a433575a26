// Timesheets and reminder letters in a real browser: a month of hours typed and worked out from
// times (a day added with the button), sent for approval, approved and invoiced from the
// prefilled invoice form, with no script errors; the list with many timesheets of long names
// and large amounts, and a late invoice's reminder letter, at the two widths.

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
  const body = new URLSearchParams();
  for (const [name, value] of fields) body.append(name, value);
  const answer = await fetch(`${server.url}${path}`, { method: 'POST', body, redirect: 'manual' });
  assert.equal(answer.status, 303, path);
  return answer.headers.get('location');
}

async function addContact(name, company = '') {
  const location = await post('/contacts', [['name', name], ['company_name', company], ['type', 'CUSTOMER'],
    ['email', 'accounts@example.co.nz'], ['return_to', '/contacts']]);
  return location.match(/contact_id=(\d+)/)[1];
}

function isoDaysFromToday(days) {
  const date = new Date();
  date.setDate(date.getDate() + days);
  const pad = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

test('a month of hours is approved and invoiced once', async () => {
  const { page, problems } = await openPage(chromium.browser);
  const customer = await addContact('Aroha Ngata', 'Kowhai Design');
  await page.goto(`${server.url}/timesheets`);
  await screenshot(page, 'timesheets-empty');
  await page.click('[data-new-timesheet]');
  await page.waitForURL(/\/timesheets\/new$/);
  await page.selectOption('#timesheet-contact', customer);
  await page.fill('#timesheet-start', '2026-07-01');
  await page.fill('#timesheet-rate', '$85.50');
  const dates = page.locator('input[name="entry_date"]');
  await dates.nth(0).fill('2026-07-01');
  await page.locator('input[name="entry_hours"]').nth(0).fill('7.5');
  await page.locator('input[name="entry_desc"]').nth(0).fill('Design workshop');
  await dates.nth(1).fill('2026-07-02');
  await page.locator('input[name="entry_start"]').nth(1).fill('09:00');
  await page.locator('input[name="entry_end"]').nth(1).fill('17:30');
  await page.locator('input[name="entry_desc"]').nth(1).fill('Build');
  // Five rows to begin with; the sixth follows the last one typed.
  await page.locator('[data-remove-day]').last().click();
  await page.click('[data-add-day]');
  assert.equal(await dates.count(), 5);
  await screenshot(page, 'timesheets-new');
  await page.click('[data-save-timesheet]');
  await page.waitForURL(/\/timesheets\/\d+$/);
  assert.equal(await flashText(page), 'Timesheet saved.');
  assert.equal((await page.textContent('[data-total-hours]')).trim(), '16');
  assert.equal((await page.textContent('[data-total-amount]')).trim(), '$1,368.00');

  await page.click('[data-submit-timesheet]');
  await page.waitForURL(/\/timesheets\/\d+$/);
  assert.equal(await flashText(page), 'Marked as ready for approval.');
  await page.click('[data-approve-timesheet]');
  await page.waitForURL(/\/timesheets\/\d+$/);
  assert.equal(await flashText(page), 'Approved. You can invoice it now.');
  await screenshot(page, 'timesheets-view');

  await page.click('[data-invoice-timesheet]');
  await page.waitForURL(/\/invoices\/new\?from_timesheet=\d+$/);
  assert.equal(await page.inputValue('input[name="description"] >> nth=0'), 'Aroha Ngata - services for July 2026');
  assert.equal(await page.inputValue('input[name="quantity"] >> nth=0'), '16');
  assert.equal(await page.inputValue('input[name="unit_price"] >> nth=0'), '85.50');
  await page.click('[data-save]');
  await page.waitForURL(/\/invoices\/\d+$/);
  assert.match(await flashText(page), /^Invoice INV-\d{4}-001 saved\.$/);
  assert.equal((await page.textContent('[data-subtotal]')).trim(), '$1,368.00');

  await page.goto(`${server.url}/timesheets`);
  assert.equal((await page.textContent('[data-waiting]')).trim(), '0');
  assert.match(await page.textContent('[data-timesheets]'), /Invoiced/);
  assert.deepEqual(problems, []);
});

test('many timesheets and a late invoice reminder, at 1280 and 768 wide', async () => {
  const long = 'Te Whare Wānanga o Ngā Kaitiaki Taiao Charitable Trust Board';
  const contacts = [await addContact(long, 'Kaitiaki Environmental Restoration Services Limited'),
    await addContact('Sam Lee')];
  for (let i = 0; i < 60; i += 1) {
    const month = String((i % 12) + 1).padStart(2, '0');
    const fields = [['contact_id', contacts[i % 2]], ['month_start', `2026-${month}-${i % 5 === 0 ? '15' : '01'}`],
      ['hourly_rate', i % 7 === 0 ? '999,999.99' : '120'], ['notes', '']];
    for (let day = 1; day <= (i % 3 === 0 ? 22 : 3); day += 1) {
      fields.push(['entry_date', `2026-${month}-${String(day).padStart(2, '0')}`], ['entry_start', ''],
        ['entry_end', ''], ['entry_hours', '23.75'],
        ['entry_desc', day % 2 ? 'Riparian planting along the northern boundary of the Ōtaki catchment block' : '']);
    }
    const location = await post('/timesheets', fields);
    if (i % 4 === 1) await post(`${location}/submit`, []);
  }
  // A late, part-paid invoice to a customer with a long name.
  const invoice = await post('/invoices', [['contact_id', contacts[0]], ['date', isoDaysFromToday(-40)],
    ['due_date', isoDaysFromToday(-30)], ['account_code', '4-1000'], ['post_now', 'yes'],
    ['description', 'Restoration planning'], ['quantity', '1'], ['unit_price', '98765432.10']]);
  await post(`${invoice}/payment`, [['amount', '1,000']]);

  for (const width of [1280, 768]) {
    const { page, problems } = await openPage(chromium.browser, { width, height: 900 });
    await page.goto(`${server.url}/timesheets`);
    await screenshot(page, `timesheets-many-${width}`);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 1, `the list is ${overflow}px wider than the window at ${width}`);
    await page.click('[data-timesheets] tbody tr:first-child a');
    await page.waitForURL(/\/timesheets\/\d+$/);
    await screenshot(page, `timesheets-view-many-${width}`);
    await page.goto(`${server.url}${invoice}`);
    await page.click('[data-reminder-link]');
    await page.waitForURL(/\/reminder$/);
    assert.equal(await page.getAttribute('[data-stage]', 'data-stage'), 'final');
    assert.match(await page.textContent('[data-reminder-body]'), /You have already paid \$1,000\.00/);
    await screenshot(page, `reminder-${width}`);
    await page.goto(`${server.url}/`);
    assert.equal(await page.getAttribute('[data-timesheets-waiting]', 'data-timesheets-waiting'), '15');
    assert.deepEqual(problems, []);
  }
});
