// First-run setup in a real browser: new books open on the wizard, the owner clicks through
// the four steps, and lands on the overview with the welcome message and a started checklist.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { startServer, launchBrowser, openPage, screenshot } from './support.js';

let server;
let chromium;

before(async () => {
  server = await startServer({ finishSetup: false });
  chromium = await launchBrowser();
});

after(async () => {
  await chromium?.close();
  await server?.stop();
});

test('the owner walks the setup wizard by clicking and then sees the overview', async () => {
  const { page, problems } = await openPage(chromium.browser);
  await page.goto(`${server.url}/`);
  await page.waitForURL(/\/setup$/);
  assert.equal(await page.getAttribute('[aria-current="step"]', 'class'), 'setup-progress-step is-current');
  await screenshot(page, 'setup-1-business');

  await page.fill('#setup-company-name', 'Harbour Lane Design');
  await page.click('input[name="business_type"][value="services"]');
  await page.fill('#setup-nzbn', '9429041234567');
  await page.fill('#setup-email', 'kia@harbourlane.nz');
  await page.click('button[type="submit"]');
  await page.waitForURL(/step=2/);
  await page.check('#setup-gst-registered');
  await page.selectOption('#setup-balance-month', '3');
  await screenshot(page, 'setup-2-tax');
  await page.click('button[type="submit"]');

  await page.waitForURL(/step=3/);
  await page.fill('#setup-prefix', ' hl ');
  await page.fill('#setup-due-days', '20');
  await screenshot(page, 'setup-3-invoicing');
  await page.click('button[type="submit"]');

  await page.waitForURL(/step=4/);
  const summary = await page.textContent('.setup-summary');
  assert.match(summary, /Harbour Lane Design/);
  assert.match(summary, /HL/);
  assert.match(summary, /Registered/);
  await screenshot(page, 'setup-4-finish');
  await page.click('button[type="submit"]');

  await page.waitForURL(`${server.url}/`);
  assert.match(await page.textContent('[data-flash]'), /Welcome to Quorva\. Start by adding a customer or sending an invoice\./);
  assert.match(await page.textContent('h1'), /Harbour Lane Design/);
  assert.equal(await page.getAttribute('[role="progressbar"]', 'aria-valuenow'), '50');
  assert.ok(await page.locator('[data-health] li').count() >= 3);
  assert.match(await page.textContent('#chart-summary'), /income \$0\.00/);
  await screenshot(page, 'overview-after-setup');

  // Books as large as a busy business's: the overview comes first and fetches its checks.
  execFileSync('sqlite3', [path.join(server.dataDir, 'quorva.db'),
    "INSERT INTO journal_entries (id, date, description, entry_type, status) VALUES (20000, '2020-01-01', 'Imported', 'MANUAL', 'POSTED')"]);
  await page.goto(`${server.url}/`);
  await page.waitForSelector('[data-health] li');
  assert.equal(await page.locator('[data-health-from]').count(), 0);
  assert.match(await page.textContent('[data-health]'), /The audit trail has been changed outside Quorva/);
  assert.match(await page.textContent('[data-health-lede]'), /^Something in your books needs attention/);
  assert.deepEqual(problems, []);
});
