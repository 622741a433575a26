// The bank screen with a statement of 5,000 lines still to code, as a user meets it: the server's
// answer to a browser's request, opening the page in headless Chromium, and coding a line by
// clicking (from the click until the line shows it is coded). Prints a Markdown table.
//
//   node bench/bank_screen.mjs [--lines 5000] [--runs 9] [--serve]
//
// --serve writes the books, prints the server's address and keeps it running until interrupted,
// for looking at the page by hand.
//
// Needs the built server (QUORVA_SERVER_BINARY, default build/quorva-server) and
// tests/browser/node_modules (playwright-core); the books are written on a fresh data folder
// through the server's own routes: customers, suppliers and open invoices and bills, a coding
// history of posted transactions, and the statement imported as a CSV file.

import { spawn, execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(path.join(root, 'tests/browser/package.json'));
const { chromium } = require('playwright-core');

const argument = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const lineCount = argument('lines', 5000);
const runs = argument('runs', 9);
const binary = process.env.QUORVA_SERVER_BINARY || path.join(process.env.BUILD_DIR || path.join(root, 'build'), 'quorva-server');

// What Chromium sends with a page request, compression included.
const browserHeaders = {
  'User-Agent': 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/140.0.0.0 Safari/537.36',
  Accept: 'text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,*/*;q=0.8',
  'Accept-Encoding': 'gzip, deflate, br, zstd',
  'Accept-Language': 'en-NZ,en;q=0.9',
};

const merchants = [
  ['COUNTDOWN PONSONBY', '6-9000'], ['BP CONNECT AUCKLAND', '6-6000'], ['SPARK NZ TRADING', '6-7000'],
  ['ADOBE CREATIVE CLOUD', '6-3100'], ['WAREHOUSE STATIONERY', '6-3000'], ['GENESIS ENERGY', '6-2100'],
  ['AIR NEW ZEALAND', '6-6000'], ['Z ENERGY KAIWHARAWHARA', '6-6000'], ['MITRE 10 MEGA', '6-9000'],
  ['BUNNINGS PETONE', '6-9000'], ['XERO NZ SUBSCRIPTION', '6-3100'], ['ONE NZ MOBILE', '6-7000'],
  ['PAK N SAVE KILBIRNIE', '6-9000'], ['UBER TRIP', '6-6000'], ['KIWIBANK FEE', '6-8000'],
  ['GOOGLE WORKSPACE', '6-3100'], ['ACC LEVY', '6-4100'], ['TRADE ME LTD', '6-9000'],
];

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor((sorted.length - 1) / 2)];
};
const ms = (value) => `${value.toFixed(1)} ms`;

// A small deterministic random source, so every run writes the same books.
let seed = 4242;
const random = (n) => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed % n;
};

async function startServer() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quorva-bench-bank-'));
  const portFile = path.join(folder, 'port');
  const child = spawn(binary, [], {
    env: {
      ...process.env, QUORVA_DATA_DIR: path.join(folder, 'books'), QUORVA_PORT_FILE: portFile,
      QUORVA_HOST: '127.0.0.1', QUORVA_PORT: '0', QUORVA_NO_UPDATE_CHECK: '1', HOME: folder,
    },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const deadline = Date.now() + 30000;
  while (!(fs.existsSync(portFile) && fs.readFileSync(portFile, 'utf8').length > 0)) {
    if (Date.now() > deadline) throw new Error('the server did not start');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  const url = `http://127.0.0.1:${Number(fs.readFileSync(portFile, 'utf8'))}`;
  return {
    url,
    async stop() {
      child.kill('SIGTERM');
      await new Promise((resolve) => child.once('exit', resolve));
      fs.rmSync(folder, { recursive: true, force: true });
    },
  };
}

async function post(url, fields) {
  const answer = await fetch(url, { method: 'POST', body: new URLSearchParams(fields), redirect: 'manual' });
  if (answer.status !== 303) throw new Error(`${url} answered ${answer.status}`);
  return answer.headers.get('location') ?? '';
}

async function writeBooks(url) {
  await post(`${url}/setup/tax`, { gst_registered: 'true', gst_filing_frequency: '2-monthly', gst_accounting_basis: 'invoice' });
  await post(`${url}/setup/finish`, {});
  // Customers and suppliers with open invoices and bills to match.
  for (let i = 1; i <= 40; i += 1) {
    const type = i % 2 ? 'CUSTOMER' : 'SUPPLIER';
    const location = await post(`${url}/contacts`, { name: `Contact ${i} Ltd`, type, return_to: '/contacts' });
    const contactId = /contact_id=(\d+)/.exec(location)?.[1];
    await post(`${url}/${type === 'CUSTOMER' ? 'invoices' : 'bills'}`, {
      contact_id: contactId, description: 'Work', quantity: '1', unit_price: String(100 + i * 7),
      account_code: type === 'CUSTOMER' ? '4-1000' : '6-9000', date: '2026-03-01', due_date: '2026-04-30', post_now: 'yes',
    });
  }
  // A coding history for the suggestions.
  for (let i = 0; i < 300; i += 1) {
    const [words, account] = merchants[i % merchants.length];
    await post(`${url}/transactions`, {
      type: 'expense', date: '2026-02-01', amount: String(10 + (i % 90)), description: words,
      debit_account: account, credit_account: '1-1000', gst_treatment: 'inclusive', tax_code: 'GST',
    });
  }
  const rows = ['Date,Amount,Description,Reference'];
  for (let i = 0; i < lineCount; i += 1) {
    const [words] = merchants[random(merchants.length)];
    const day = new Date(Date.UTC(2026, 3, 1) + (i % 300) * 86400000);
    const date = `${String(day.getUTCDate()).padStart(2, '0')}/${String(day.getUTCMonth() + 1).padStart(2, '0')}/${day.getUTCFullYear()}`;
    const cents = 100 + random(50000);
    const amount = `${random(10) === 0 ? '' : '-'}${Math.floor(cents / 100)}.${String(cents % 100).padStart(2, '0')}`;
    rows.push(`${date},${amount},CARD ${1000 + random(9000)} ${words},REF${i}`);
  }
  const form = new FormData();
  form.append('file', new Blob([rows.join('\n') + '\n'], { type: 'text/csv' }), 'statement.csv');
  form.append('bank_account', 'Business cheque');
  const answer = await fetch(`${url}/bank/import`, { method: 'POST', body: form, redirect: 'manual' });
  if (answer.status !== 303) throw new Error(`the import answered ${answer.status}`);
}

// GET /bank, timed to the last byte: with a browser's headers, or asking for no compression.
async function serverPageTimes(url, headers) {
  const times = [];
  let bytes = 0;
  let encoded = 0;
  for (let i = 0; i < runs + 1; i += 1) {
    const start = performance.now();
    const answer = await fetch(`${url}/bank`, { headers });
    const body = await answer.text();
    if (i > 0) times.push(performance.now() - start);  // the first warms the server
    bytes = Buffer.byteLength(body);
    encoded = Number(answer.headers.get('content-length') || bytes);
  }
  return { time: median(times), bytes, encoded };
}

// Chromium opens /bank: from the navigation's start to its load event (scripts run).
async function browserOpenTimes(page, url) {
  const times = [];
  let options = 0;
  for (let i = 0; i < runs + 1; i += 1) {
    await page.goto(`${url}/bank`, { waitUntil: 'load' });
    const took = await page.evaluate(() => {
      const navigation = performance.getEntriesByType('navigation')[0];
      return navigation.loadEventEnd - navigation.startTime;
    });
    if (i > 0) times.push(took);
    options = await page.locator('option').count();
  }
  return { time: median(times), options };
}

// The id of the first line still to code and whether the page has finished loading.
async function firstLineToCode(page) {
  await page.waitForLoadState('load');
  return page.locator('li[data-bank-line][data-state="to_code"]').first().getAttribute('data-bank-line');
}

// Codes the first line still to code to 6-9000 by clicking, from the click event until the line
// is no longer waiting on the page, both taken by the page itself: the next frame after the line
// is drawn again in place, or the load event of the page the form's POST leads to (the click's
// time is kept in sessionStorage across that navigation).
async function browserCodeTimes(page, url) {
  await page.goto(`${url}/bank`, { waitUntil: 'load' });
  const times = [];
  for (let i = 0; i < runs + 1; i += 1) {
    const id = await firstLineToCode(page);
    const line = page.locator(`li[data-bank-line="${id}"]`);
    const account = line.locator('[name="account_code"]');
    if (await account.evaluate((element) => element.tagName === 'SELECT')) await account.selectOption('6-9000');
    else await account.fill('6-9000');
    const selector = `li[data-bank-line="${id}"][data-state="to_code"]`;
    await page.evaluate((waiting) => {
      sessionStorage.removeItem('codedAt');
      document.addEventListener('click', (event) => {
        sessionStorage.setItem('clickAt', String(performance.timeOrigin + event.timeStamp));
      }, { capture: true, once: true });
      const observer = new MutationObserver(() => {
        if (document.querySelector(waiting)) return;
        observer.disconnect();
        requestAnimationFrame(() => sessionStorage.setItem('codedAt', String(performance.timeOrigin + performance.now())));
      });
      observer.observe(document.body, { subtree: true, childList: true, attributes: true });
    }, selector);
    await line.locator('[data-code]').click({ noWaitAfter: true });
    for (;;) {
      try {
        await page.waitForFunction(
          (waiting) => document.readyState === 'complete' && !document.querySelector(waiting) &&
            (sessionStorage.getItem('codedAt') || performance.getEntriesByType('navigation')[0].loadEventEnd > 0),
          selector, { polling: 100, timeout: 120000 });
        break;
      } catch (error) {
        if (!/context was destroyed|navigation/i.test(String(error))) throw error;
      }
    }
    const took = await page.evaluate(() => {
      const clicked = Number(sessionStorage.getItem('clickAt'));
      const coded = sessionStorage.getItem('codedAt');
      if (coded) return Number(coded) - clicked;
      return performance.timeOrigin + performance.getEntriesByType('navigation')[0].loadEventEnd - clicked;
    });
    if (i > 0) times.push(took);
  }
  return { time: median(times) };
}

// Coding a line by POST with a browser's headers: as the page does without script (the form's
// POST and the page it leads to), or as its script does (asking for the parts that changed).
async function serverCodeTimes(url, extraHeaders = {}) {
  const page = await (await fetch(`${url}/bank`, { headers: browserHeaders })).text();
  const ids = [...page.matchAll(/data-bank-line="(\d+)" data-state="to_code"/g)].map((m) => m[1]);
  const times = [];
  for (let i = 0; i < runs + 1; i += 1) {
    const start = performance.now();
    const answer = await fetch(`${url}/bank/${ids[i]}/code`, {
      method: 'POST', headers: { ...browserHeaders, ...extraHeaders },
      body: new URLSearchParams({ account_code: '6-9000', tax_code: 'GST' }),
    });
    await answer.text();
    if (!answer.ok) throw new Error(`coding answered ${answer.status}`);
    if (i > 0) times.push(performance.now() - start);
  }
  return { time: median(times) };
}

async function measure(url) {
  const kib = (n) => `${(n / 1024).toFixed(0)} KiB`;
  const rows = [];
  const served = await serverPageTimes(url, browserHeaders);
  rows.push(['Server: GET /bank with a browser\'s headers', `${ms(served.time)} (${kib(served.bytes)}, ${kib(served.encoded)} sent)`]);
  const plain = await serverPageTimes(url, { ...browserHeaders, 'Accept-Encoding': 'identity' });
  rows.push(['Server: GET /bank, not compressed', ms(plain.time)]);
  rows.push(['Server: POST a line\'s code form without script, to the page it leads to', ms((await serverCodeTimes(url)).time)]);
  rows.push(['Server: POST a line\'s code form from the page\'s script', ms((await serverCodeTimes(url, { 'X-Quorva-Fragment': '1' })).time)]);

  const chromiumPath = (() => {
    try { return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim(); } catch { return '/usr/bin/chromium'; }
  })();
  const browser = await chromium.launch({
    executablePath: chromiumPath,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    const opened = await browserOpenTimes(page, url);
    rows.push(['Chromium: open /bank, navigation to load event', `${ms(opened.time)} (${opened.options} <option> elements)`]);
    rows.push(['Chromium: click Code until the line shows it is coded', ms((await browserCodeTimes(page, url)).time)]);
    // The same without compression: the page's own weight, apart from the cost of compressing it.
    const plainPage = await browser.newPage({ viewport: { width: 1280, height: 900 },
      extraHTTPHeaders: { 'Accept-Encoding': 'identity' } });
    rows.push(['Chromium, not compressed: open /bank', ms((await browserOpenTimes(plainPage, url)).time)]);
    rows.push(['Chromium, not compressed: click Code until the line shows it is coded',
      ms((await browserCodeTimes(plainPage, url)).time)]);
  } finally {
    await browser.close();
  }
  return rows;
}

const server = await startServer();
try {
  await writeBooks(server.url);
  if (process.argv.includes('--serve')) {
    console.log(server.url);
    await new Promise((resolve) => process.once('SIGINT', resolve));
  } else {
    const rows = await measure(server.url);
    console.log(`| Figure (${lineCount.toLocaleString('en-NZ')} lines to code, median of ${runs}) | Result |`);
    console.log('|---|---|');
    for (const [figure, result] of rows) console.log(`| ${figure} | ${result} |`);
  }
} finally {
  await server.stop();
}
