// Signing in and out in a real browser once the owner has set a password.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { startServer, launchBrowser, openPage, screenshot } from './support.js';

let server;
let chromium;

// The stored form of a password: pbkdf2_sha256$iterations$salt$key, the salt's hex text being the salt.
function passwordHash(password) {
  const salt = crypto.randomBytes(16).toString('hex');
  const key = crypto.pbkdf2Sync(password, salt, 200000, 32, 'sha256').toString('hex');
  return `pbkdf2_sha256$200000$${salt}$${key}`;
}

function setSetting(dataDir, key, value) {
  // Values are passed as SQL parameters, never spliced into the statement.
  execFileSync('sqlite3', [path.join(dataDir, 'quorva.db'),
    '-cmd', `.parameter set :key '${key}'`, '-cmd', `.parameter set :value '${value}'`,
    "INSERT INTO app_settings (key, value, updated_at) VALUES (:key, :value, datetime('now')) " +
    'ON CONFLICT(key) DO UPDATE SET value = excluded.value']);
}

before(async () => {
  server = await startServer();
  chromium = await launchBrowser();
  setSetting(server.dataDir, 'owner_password_hash', passwordHash('kauri-tree-42'));
  setSetting(server.dataDir, 'require_login', 'true');
});

after(async () => {
  await chromium?.close();
  await server?.stop();
});

test('the owner signs in with the password and signs out again', async () => {
  const { page, problems } = await openPage(chromium.browser);
  await page.goto(`${server.url}/help`);
  assert.match(page.url(), /\/login\?next=\/help/);

  await page.fill('#password', 'not-it');
  await page.click('button[type="submit"]');
  assert.match(await page.textContent('[data-sign-in-error]'), /That password did not match/);
  await screenshot(page, 'sign-in-refused');

  await page.fill('#password', 'kauri-tree-42');
  await page.click('button[type="submit"]');
  await page.waitForURL(/\/help$/);
  assert.match(await page.textContent('body'), /Signed in as Owner\./);

  await page.click('a.sign-out');
  await page.waitForURL(/\/login/);
  await page.goto(`${server.url}/help`);
  assert.match(page.url(), /\/login/);
  assert.deepEqual(problems.filter((p) => !p.includes('401')), []);
});
