// The settings screen in a real browser: the owner opens it from the sidebar, clicks through
// every tab, saves a form, copies the diagnostics, takes a backup, sets a password and uses it
// to sign in. Screenshots of every tab at 1280 and 768 px, with ordinary and with extreme data.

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

const tabs = [
  ['business', 'Your business'],
  ['tax', 'Tax'],
  ['invoicing', 'Invoices'],
  ['data', 'Backups & data'],
  ['logs', 'Logs & diagnostics'],
  ['security', 'Security'],
  ['about', 'About'],
];

async function flash(page) {
  return (await page.textContent('[data-flash]')).trim();
}

test('the owner clicks through every tab, saves, sets a password and signs in with it', async () => {
  const { page, problems } = await openPage(chromium.browser);
  await page.goto(`${server.url}/`);
  await page.click('.nav-link[href="/settings"]');
  await page.waitForURL(/\/settings$/);
  assert.equal(await page.getAttribute('[data-settings-tab]', 'data-settings-tab'), 'business');

  await page.fill('#settings-company-name', 'Harbour Lane Design');
  await page.fill('#settings-gst-number', '123-456-789');
  await page.fill('#settings-address', '12 Harbour Lane\nNelson 7010');
  await page.click('[data-settings-form="business"] button[type="submit"]');
  await page.waitForURL(/tab=business/);
  assert.equal(await flash(page), 'Business details saved.');

  for (const [key, label] of tabs) {
    await page.click(`.settings-tabs .tab[data-tab="${key}"]`);
    await page.waitForURL(new RegExp(`tab=${key}$`));
    assert.equal(await page.getAttribute('[data-settings-tab]', 'data-settings-tab'), key);
    assert.equal((await page.textContent('.tab[aria-current="page"]')).trim(), label);
  }

  // A refused balance date comes back to its tab with the message.
  await page.click('.tab[data-tab="tax"]');
  await page.selectOption('#settings-balance-month', '2');
  await page.fill('#settings-balance-day', '30');
  await page.click('[data-settings-form="tax"] button[type="submit"]');
  await page.waitForURL(/tab=tax/);
  assert.equal(await flash(page), 'Day 30 does not exist in month 2. Choose a real balance date.');

  await page.click('.tab[data-tab="data"]');
  await page.click('[data-backup-now]');
  await page.waitForURL(/tab=data/);
  assert.match(await flash(page), /^Backup saved to quorva_\d{8}_\d{6}_\d{6}_manual\.db\.$/);
  assert.match(await page.textContent('[data-backup-list] tbody tr:first-child'), /_manual\.db/, 'the newest first');

  await page.click('.tab[data-tab="logs"]');
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.url });
  await page.click('[data-copy-diagnostics]');
  await page.waitForFunction(() => document.querySelector('[data-copy-result]').textContent.length > 0);
  assert.match(await page.textContent('[data-copy-result]'), /on your clipboard/);
  assert.match(await page.evaluate(() => navigator.clipboard.readText()), /^# Quorva diagnostics/);

  await page.click('.tab[data-tab="security"]');
  await page.fill('#settings-new-password', 'harbour-lane-1');
  await page.fill('#settings-confirm-password', 'harbour-lane-1');
  await page.click('[data-owner-password] button[type="submit"]');
  await page.waitForURL(/tab=security/);
  assert.equal(await flash(page), 'Password set. Quorva will ask for it next time it opens.');
  assert.ok(await page.locator('#settings-current-password').isVisible(), 'the next change asks for the current password');

  // The manager gets a sign-in; the owner stays signed in after the change.
  const manager = page.locator('[data-role-row="manager"]');
  await manager.locator('input[name="role_access"]').check();
  await manager.locator('input[name="role_password"]').fill('manager-pass-1');
  await manager.locator('button[type="submit"]').click();
  await page.waitForURL(/tab=security/);
  assert.match(await flash(page), /^General manager access is on — runs the books/);
  assert.equal((await manager.locator('.badge').textContent()).trim(), 'On');

  // A new browser is asked for the password, and the password opens the books.
  const visitor = await chromium.browser.newContext({ viewport: { width: 1280, height: 900 } });
  const signIn = await visitor.newPage();
  await signIn.goto(`${server.url}/settings`);
  await signIn.waitForURL(/\/login/);
  await signIn.fill('input[name="password"]', 'harbour-lane-1');
  await signIn.click('button[type="submit"]');
  await signIn.waitForURL(/\/settings$/);
  assert.equal(await signIn.getAttribute('[data-settings-tab]', 'data-settings-tab'), 'business');
  await visitor.close();

  assert.deepEqual(problems, []);
});

test('every tab looks finished at 1280 and 768 px, with ordinary and with extreme data', async () => {
  const { page, problems } = await openPage(chromium.browser);
  // The first test left a password: sign in.
  await page.goto(`${server.url}/login`);
  await page.fill('input[name="password"]', 'harbour-lane-1');
  await page.click('button[type="submit"]');
  await page.waitForURL(`${server.url}/`);

  const extreme = 'Whakatū Harbour Lane Design & Print Cooperative Limited Partnership '.repeat(3).trim();
  for (const [data, name] of [['ordinary', 'Harbour Lane Design'], ['extreme', extreme]]) {
    await page.goto(`${server.url}/settings?tab=business`);
    await page.fill('#settings-company-name', name);
    await page.fill('#settings-address', data === 'extreme' ? 'PO Box 123456789, '.repeat(20) : '12 Harbour Lane\nNelson 7010');
    await page.click('[data-settings-form="business"] button[type="submit"]');
    await page.waitForURL(/tab=business/);
    if (data === 'extreme') {
      // Many problems in the log: a long summary and a long reference line.
      for (let i = 0; i < 14; i += 1) {
        await page.evaluate(async (n) => {
          await fetch('/api/log', {
            method: 'POST',
            headers: { 'Content-Type': 'application/json' },
            body: JSON.stringify({ message: `TypeError: cannot read properties of undefined (reading 'amount') in the invoice form, attempt ${n} `.repeat(3), url: location.href }),
          });
        }, i);
      }
      for (let i = 0; i < 3; i += 1) {
        await page.goto(`${server.url}/settings?tab=data`);
        await page.click('[data-backup-now]');
        await page.waitForURL(/tab=data/);
      }
    }
    for (const width of [1280, 768]) {
      await page.setViewportSize({ width, height: 900 });
      for (const [key] of tabs) {
        await page.goto(`${server.url}/settings?tab=${key}`);
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
        assert.ok(overflow <= 0, `${key} at ${width} px (${data}) scrolls sideways by ${overflow} px`);
        await screenshot(page, `settings-${key}-${width}-${data}`);
      }
    }
  }
  assert.deepEqual(problems, []);
});
