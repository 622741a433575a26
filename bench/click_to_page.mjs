// Click-to-page in headless Chromium: how long a user waits between clicking a screen in the
// sidebar and that screen having loaded (its load event, so the stylesheet and scripts are in).
//
//   node bench/click_to_page.mjs URL [ROUNDS]
//
// Opens URL, then clicks through the main screens ROUNDS times (default 7). The first round
// starts with an empty browser cache; the figures are the later rounds, as a user meets the
// screens after the first page. Prints one JSON object: per screen the median and spread in
// milliseconds, plus the median over every warm click and the cold first round.

import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
// playwright-core is installed once, for the browser tests.
const require = createRequire(path.join(root, 'tests/browser/package.json'));
const { chromium } = require('playwright-core');

const screens = ['/', '/invoices', '/bills', '/bank', '/transactions', '/reports', '/gst', '/contacts', '/accounts'];

function chromiumPath() {
  try {
    return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  } catch {
    return '/usr/bin/chromium';
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor((sorted.length - 1) / 2)] : NaN;
}

// One click on the sidebar link to `target`, timed inside the browser: from just before the
// click to the end of the new page's load event, on the clock the two documents share.
async function clickTo(page, target) {
  await page.evaluate((href) => {
    sessionStorage.setItem('clicked_at', String(performance.timeOrigin + performance.now()));
    document.querySelector(`.sidebar a[href="${href}"]`).click();
  }, target);
  await page.waitForURL((url) => url.pathname === target, { waitUntil: 'load' });
  return page.evaluate(async () => {
    const entry = () => performance.getEntriesByType('navigation')[0];
    while (!entry() || entry().loadEventEnd === 0) await new Promise((resolve) => setTimeout(resolve, 5));
    return performance.timeOrigin + entry().loadEventEnd - Number(sessionStorage.getItem('clicked_at'));
  });
}

// playwright-core gives every launch a fresh, empty profile of its own.
async function main() {
  const [url, roundsText] = process.argv.slice(2);
  if (!url) throw new Error('usage: click_to_page.mjs URL [ROUNDS]');
  const rounds = Number(roundsText || 7);
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    page.setDefaultTimeout(120000);
    // The screen the tour starts from, so the first click is to the overview.
    await page.goto(`${url}/help`, { waitUntil: 'load' });
    const times = Object.fromEntries(screens.map((screen) => [screen, []]));
    const cold = {};
    for (let round = 0; round < rounds; round += 1) {
      for (const screen of screens) {
        const ms = await clickTo(page, screen);
        if (round === 0) cold[screen] = ms;
        else times[screen].push(ms);
      }
    }
    const result = { rounds, screens: {}, cold_median_ms: median(Object.values(cold)) };
    for (const screen of screens) {
      const values = times[screen];
      result.screens[screen] = {
        median_ms: median(values),
        min_ms: Math.min(...values),
        max_ms: Math.max(...values),
        cold_ms: cold[screen],
      };
    }
    result.median_ms = median(Object.values(times).flat());
    console.log(JSON.stringify(result));
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  console.error(`click_to_page: ${error.message}`);
  process.exit(1);
});
