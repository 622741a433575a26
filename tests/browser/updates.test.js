// The Updates screen in a real browser, against a fake release feed on loopback (HTTPS with a
// certificate made for the test): check, see the new version in the sidebar and on the screen,
// a failed check beside long release notes, and putting the version off. Screenshots at 1280
// and 768 px.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { startServer, launchBrowser, openPage, screenshot } from './support.js';

let server;
let chromium;
let feed;
let feedFolder;
let published = {};

function release(version, notes) {
  const url = `https://downloads.halvora.example/quorva-${version}-linux-x64.tar.gz`;
  return {
    version,
    release_notes: notes,
    release_date: '2026-11-02',
    macos_apple_silicon_url: url,
    linux_x64_url: url,
    sha256: { macos_apple_silicon_url: 'a'.repeat(64), linux_x64_url: 'a'.repeat(64) },
    size_bytes: 36700160,
    linux_x64_size_bytes: 38797312,
    linux_x64_minimum_system: 'Debian 12 or Ubuntu 22.04',
  };
}

before(async () => {
  feedFolder = fs.mkdtempSync(path.join(os.tmpdir(), 'quorva-browser-feed-'));
  const key = path.join(feedFolder, 'key.pem');
  const cert = path.join(feedFolder, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-days', '1', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', key, '-out', cert],
  { stdio: 'ignore' });
  feed = https.createServer({ key: fs.readFileSync(key), cert: fs.readFileSync(cert) }, (request, response) => {
    const document = published[request.url];
    if (!document) {
      response.writeHead(404);
      response.end('not here');
      return;
    }
    response.writeHead(200, { 'Content-Type': 'application/json' });
    response.end(JSON.stringify(document));
  });
  await new Promise((resolve) => feed.listen(0, '127.0.0.1', resolve));
  server = await startServer({
    env: { QUORVA_UPDATE_FEED_URL: `https://127.0.0.1:${feed.address().port}`, QUORVA_CA_FILE: cert },
  });
  chromium = await launchBrowser();
});

after(async () => {
  await chromium?.close();
  await server?.stop();
  await new Promise((resolve) => (feed ? feed.close(resolve) : resolve()));
  fs.rmSync(feedFolder, { recursive: true, force: true });
});

async function checkNow(page) {
  await Promise.all([page.waitForURL(/\/updates$/), page.click('[data-update-check] button')]);
  return (await page.textContent('.flash'))?.trim();
}

test('a newer version shows in the sidebar and on the updates screen', async () => {
  const { page, problems } = await openPage(chromium.browser);
  await page.goto(`${server.url}/updates`);
  assert.ok(await page.isVisible('[data-update-none]'));
  await screenshot(page, 'updates-none-1280');

  published['/quorva-version.json'] = release('9.1.0',
    'A faster GST screen, and bank lines that code themselves more often.\n\n'
    + 'Invoices remember the last payment terms you used for each customer. The overview shows '
    + 'what is overdue first.');
  assert.match(await checkNow(page), /Quorva 9\.1\.0 is available\./);
  assert.match(await page.textContent('.update-line'), /Version 9\.1\.0 is ready/);
  assert.match(await page.textContent('[data-update-release]'), /Download for Linux \(37 MB\)/);
  assert.equal(await page.getAttribute('[data-update-download]', 'href'),
    'https://downloads.halvora.example/quorva-9.1.0-linux-x64.tar.gz');
  assert.equal(await page.$('[data-update-install]'), null, 'installation is not offered here');
  await screenshot(page, 'updates-1280');
  await page.setViewportSize({ width: 768, height: 900 });
  await screenshot(page, 'updates-768');

  await page.setViewportSize({ width: 1280, height: 900 });
  await page.goto(`${server.url}/`);
  await Promise.all([page.waitForURL(/\/updates$/), page.click('a.update-line')]);
  await Promise.all([page.waitForURL(/\/updates$/), page.click('[data-update-dismiss] button')]);
  assert.match(await page.textContent('.flash'), /Not now\. Quorva will tell you again when a newer version than 9\.1\.0 arrives\./);
  assert.equal(await page.$('.update-line'), null);
  assert.deepEqual(problems, []);
});

test('long notes, a long version and a failed check stay inside the screen', async () => {
  const { page, problems } = await openPage(chromium.browser);
  const paragraph = 'Reconciliation now keeps its place when you come back to a statement halfway through, '
    + 'and every report can be saved as a spreadsheet with the same columns you see on screen. ';
  published['/quorva-version.json'] = release('10.0.0-beta.20261102+build.4471',
    `${'Superlongwordwithoutanyspacesthatmustwrapratherthanpushthelayoutsideways'.repeat(3)}. ${paragraph.repeat(12)}`);
  await page.goto(`${server.url}/updates`);
  assert.match(await checkNow(page), /Quorva 10\.0\.0-beta\.20261102\+build\.4471 is available\./);
  delete published['/quorva-version.json'];
  assert.match(await checkNow(page), /The version feed is not published at that address yet\./);
  assert.ok(await page.isVisible('[data-update-error]'));
  assert.match(await page.textContent('[data-update-release]'), /10\.0\.0-beta/);
  for (const width of [1280, 768]) {
    await page.setViewportSize({ width, height: 900 });
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `nothing sticks out sideways at ${width} px (${overflow} px)`);
    // The feed's text wraps inside its boxes rather than running under their edges.
    for (const selector of ['[data-update-notes]', '[data-update-release] .card-title', '.update-line']) {
      const wider = await page.$eval(selector, (element) => element.scrollWidth - element.clientWidth);
      assert.ok(wider <= 1, `${selector} holds its text at ${width} px (${wider} px wider)`);
    }
    await screenshot(page, `updates-extreme-${width}`);
  }
  assert.deepEqual(problems, []);
});
