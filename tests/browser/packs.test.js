// The packs screen in a real browser: seal a month, verify it, then post into the sealed month
// and see the page name what moved; then many packs with long labels and notes.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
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

async function post(page, type, amount, date, description) {
  const answer = await page.request.post(`${server.url}/transactions`, {
    form: { type, date, amount, description, gst_treatment: 'inclusive' },
    maxRedirects: 0,
  });
  assert.equal(answer.status(), 303);
}

async function seal(page, start, end, label, note) {
  await page.fill('#pack-start', start);
  await page.fill('#pack-end', end);
  await page.fill('#pack-label', label);
  await page.fill('#pack-note', note);
  await Promise.all([page.waitForNavigation(), page.click('[data-seal-pack] button')]);
}

test('a month is sealed, verified, and named when something is posted into it', async () => {
  const { page, problems } = await openPage(chromium.browser);
  const sales = ['Counter sale', 'Workshop, two days', 'Coffee beans for the café', 'Stationery', 'Courier'];
  for (let i = 0; i < 10; i++) {
    await post(page, i % 3 === 2 ? 'expense' : 'sale', String(40 + i * 37.5), `2026-03-${String(2 + i * 2).padStart(2, '0')}`,
      sales[i % 5]);
  }
  await page.goto(`${server.url}/audit/packs`);
  assert.match(await page.title(), /Sealed packs/);
  await seal(page, '2026-03-01', '2026-03-31', '', 'March, before the GST return');
  assert.match(await flashText(page), /^Pack #1 sealed: 10 entries, fingerprint [0-9a-f]{16}…$/);
  assert.equal(await page.getAttribute('[data-pack="1"]', 'data-verifies'), 'true');
  assert.match(await page.textContent('[data-pack="1"]'), /Period to 2026-03-31/);

  await seal(page, '2026-04-01', '2026-05-31', 'GST April–May 2026', '');
  await Promise.all([page.waitForNavigation(), page.click('[data-verify-pack="2"]')]);
  assert.equal(await flashText(page), 'Pack #2 verifies: nothing in it has moved.');

  await post(page, 'expense', '12.50', '2026-03-15', 'Backdated receipt');
  await Promise.all([page.waitForNavigation(), page.click('[data-verify-pack="1"]')]);
  const reason = 'a figure in this period has changed; the period held 10 entries when it was sealed and holds 11 now';
  assert.equal(await flashText(page), `Pack #1 does not verify: ${reason}.`);
  assert.equal(await page.getAttribute('[data-pack="1"]', 'data-verifies'), 'false');
  assert.equal((await page.textContent('[data-pack="1"] [data-reason]')).trim(), reason);
  await screenshot(page, 'audit-packs-1280');
  await page.setViewportSize({ width: 768, height: 900 });
  await screenshot(page, 'audit-packs-768');
  assert.deepEqual(problems, []);
});

test('many packs with long labels and notes stay readable', async () => {
  const { page, problems } = await openPage(chromium.browser);
  const db = path.join(server.dataDir, 'quorva.db');
  // Long texts straight into the newest pack: the page must wrap them, whatever a user typed.
  await page.goto(`${server.url}/audit/packs`);
  for (let month = 6; month <= 12; month++) {
    const end = new Date(Date.UTC(2026, month, 0)).toISOString().slice(0, 10);
    await seal(page, `2026-${String(month).padStart(2, '0')}-01`, end,
      `Month ${month} of the financial year for Tui & Kea Studio — ` + 'closing entries reviewed '.repeat(6), '');
  }
  execFileSync('sqlite3', [db, `UPDATE audit_packs SET note = '${'Checked against the bank statements and the IRD return. '.repeat(8)}' WHERE id = 9`]);
  await page.goto(`${server.url}/audit/packs`);
  assert.equal(await page.locator('[data-pack]').count(), 9);
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(width <= 1280, `page is ${width}px wide`);
  await screenshot(page, 'audit-packs-many-1280');
  await page.setViewportSize({ width: 768, height: 900 });
  await screenshot(page, 'audit-packs-many-768');
  assert.deepEqual(problems, []);
});
