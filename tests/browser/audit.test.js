// The integrity screens in a real browser: record a checkpoint, download its receipt, paste it
// back and see it still holds; the chain page draws its ribbon of days from what the server
// computed and proves an entry; then very large books, long texts and a broken link.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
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

function isoDay(offset) {
  const day = new Date(Date.UTC(2026, 3, 1 + offset));
  return day.toISOString().slice(0, 10);
}

async function post(page, type, amount, date, description) {
  const answer = await page.request.post(`${server.url}/transactions`, {
    form: { type, date, amount, description, gst_treatment: 'inclusive' },
    maxRedirects: 0,
  });
  assert.equal(answer.status(), 303);
}

test('a checkpoint is recorded, its receipt downloaded and pasted back, and the chain drawn', async () => {
  const { page, problems } = await openPage(chromium.browser);
  const sales = ['Counter sale', 'Workshop, two days', 'Coffee beans for the café', 'Stationery', 'Courier'];
  for (let i = 0; i < 12; i++) {
    await post(page, i % 3 === 2 ? 'expense' : 'sale', String(40 + i * 37.5), isoDay(Math.floor(i / 2)), sales[i % 5]);
  }

  await page.goto(`${server.url}/audit/checkpoints`);
  assert.match(await page.title(), /Checkpoints/);
  assert.equal((await page.textContent('[data-recorded-today]')).trim(), 'Not witnessed today');
  await page.fill('#checkpoint-note', 'End of April, for Sam at the accountants');
  await Promise.all([page.waitForNavigation(), page.click('[data-record-checkpoint] button')]);
  assert.match(await flashText(page), /^Checkpoint #1 recorded: 12 entries, fingerprint [0-9a-f]{16}…$/);
  assert.equal((await page.textContent('[data-recorded-today]')).trim(), 'Witnessed today');
  assert.equal(await page.getAttribute('[data-checkpoint="1"]', 'data-holds'), 'true');

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-receipt-text="1"]')]);
  assert.equal(download.suggestedFilename(), 'quorva-receipt-1.txt');
  const receipt = fs.readFileSync(await download.path(), 'utf8');
  assert.match(receipt, /^Quorva integrity receipt\n/);
  assert.match(receipt, /\nNote           End of April, for Sam at the accountants\n/);

  await page.fill('#receipt-text', `Hi Sam,\n\nHere it is:\n\n${receipt}\n\nCheers`);
  await Promise.all([page.waitForNavigation(), page.click('[data-check-receipt] button')]);
  assert.equal(await flashText(page),
    'That receipt still describes these books. The record still contains everything this receipt witnessed ' +
    '(12 entries). Work done since is not covered by it.');
  await screenshot(page, 'audit-checkpoints-1280');
  await page.setViewportSize({ width: 768, height: 900 });
  await screenshot(page, 'audit-checkpoints-768');
  await page.setViewportSize({ width: 1280, height: 900 });

  await page.goto(`${server.url}/audit/chain`);
  await page.waitForSelector('[data-day]');
  assert.equal(await page.locator('[data-day]').count(), 6);  // two entries a day over six days
  assert.equal(await page.locator('[data-day][data-broken="true"]').count(), 0);
  assert.equal(await page.locator('[data-register] tr').count(), 12);
  await page.click('[data-day="2026-04-03"]');
  await page.waitForSelector('[data-proof-verified]');
  assert.equal(await page.getAttribute('[data-proof-verified]', 'data-proof-verified'), 'true');
  assert.match(await page.textContent('[data-proof-hint]'), /^Entry #5 is leaf 5 of 12\.$/);
  await screenshot(page, 'audit-chain-1280');
  await page.setViewportSize({ width: 768, height: 900 });
  await screenshot(page, 'audit-chain-768');
  // Chromium reports a download as an aborted navigation; nothing else may fail.
  assert.deepEqual(problems.filter((problem) => !problem.endsWith('/audit/checkpoints/1/receipt.txt')), []);
});

test('long texts, many days and a broken link', async () => {
  const { page, problems } = await openPage(chromium.browser);
  const long = 'Reconciliation-adjustment-for-the-Wellington-branch-'.repeat(5);
  for (let i = 0; i < 90; i++) {
    await post(page, 'sale', String(1234567.89 + i), isoDay(10 + i), i === 3 ? long : `Sale ${i}`);
  }
  await page.goto(`${server.url}/audit/checkpoints`);
  await page.fill('#checkpoint-note', 'N'.repeat(300));
  await Promise.all([page.waitForNavigation(), page.click('[data-record-checkpoint] button')]);
  // An entry rewritten behind the program's back.
  execFileSync('sqlite3', [path.join(server.dataDir, 'quorva.db'),
    "UPDATE journal_entries SET description = 'Rewritten' WHERE id = 20"]);
  await page.goto(`${server.url}/audit/checkpoints`);
  assert.equal(await page.getAttribute('.checkpoint-status', 'data-log-ok'), 'false');
  assert.equal(await page.getAttribute('[data-checkpoint="1"]', 'data-holds'), 'true');  // witnessed 12 entries
  assert.equal(await page.getAttribute('[data-checkpoint="2"]', 'data-holds'), 'false');
  await screenshot(page, 'audit-checkpoints-extreme-1280');
  await page.setViewportSize({ width: 768, height: 900 });
  await screenshot(page, 'audit-checkpoints-extreme-768');

  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto(`${server.url}/audit/chain`);
  await page.waitForSelector('[data-day]');
  assert.equal(await page.getAttribute('[data-chain-ok]', 'data-chain-ok'), 'false');
  assert.equal(await page.locator('[data-day][data-broken="true"]').count(), 1);
  await screenshot(page, 'audit-chain-extreme-1280');
  await page.setViewportSize({ width: 768, height: 900 });
  await screenshot(page, 'audit-chain-extreme-768');
  assert.deepEqual(problems, []);
});
