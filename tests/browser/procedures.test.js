// The assurance screens in a real browser: the programme on small books with a duplicate
// payment and a future-dated entry, then one working paper and its CSV download; then a
// description long enough to test the tables' wrapping.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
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

async function post(page, type, amount, date, description) {
  const answer = await page.request.post(`${server.url}/transactions`, {
    form: { type, date, amount, description, gst_treatment: 'inclusive' },
    maxRedirects: 0,
  });
  assert.equal(answer.status(), 303);
}

test('the procedures list exceptions first and a working paper shows and downloads its evidence', async () => {
  const { page, problems } = await openPage(chromium.browser);
  await post(page, 'sale', '1150', '2026-04-02', 'Workshop, two days');
  await post(page, 'expense', '230', '2026-04-06', 'Courier run to Ōtaki');
  await post(page, 'expense', '230', '2026-04-09', 'Courier run to Ōtaki');
  await post(page, 'expense', '2500', '2026-11-02', 'New chairs for the studio');
  await post(page, 'expense', '35', '2099-01-05',
    'Parking prepaid for a very long time, with a description that goes on and on to see how the table wraps it');

  await page.goto(`${server.url}/audit/procedures`);
  assert.match(await page.title(), /Assurance/);
  const rows = await page.$$eval('[data-procedure]', (trs) => trs.map((tr) => [tr.dataset.procedure, tr.dataset.status]));
  assert.equal(rows.length, 16);
  assert.deepEqual(rows.filter(([, s]) => s === 'exception').map(([c]) => c), ['A08', 'A09']);
  assert.deepEqual(rows.slice(0, 2).map(([c]) => c), ['A08', 'A09']);
  assert.match(await page.textContent('[data-procedures-summary]'), /2 of 16 procedures have exceptions to look at/);
  await screenshot(page, 'audit-procedures-1280');
  await page.setViewportSize({ width: 768, height: 900 });
  await screenshot(page, 'audit-procedures-768');
  await page.setViewportSize({ width: 1280, height: 900 });

  await Promise.all([page.waitForNavigation(), page.click('[data-procedure="A08"] td:nth-child(2) a')]);
  assert.equal(await page.getAttribute('[data-paper]', 'data-status'), 'exception');
  assert.equal((await page.textContent('[data-summary]')).trim(), '1 pairs look like the same payment twice.');
  assert.match(await page.textContent('.paper-table tbody'), /#2 on 2026-04-06/);
  await screenshot(page, 'audit-working-paper-1280');
  await page.setViewportSize({ width: 768, height: 900 });
  await screenshot(page, 'audit-working-paper-768');

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-paper] [data-csv]')]);
  assert.equal(download.suggestedFilename(), 'quorva-A08.csv');
  const csv = fs.readFileSync(await download.path(), 'utf8');
  assert.match(csv, /^Quorva working paper,A08,Duplicate payments\r\n/);
  assert.match(csv, /\r\n#3,2026-04-09,\$230\.00,#2 on 2026-04-06,Courier run to Ōtaki\r\n$/);

  await page.goto(`${server.url}/audit/working-paper/A09`);
  await page.setViewportSize({ width: 768, height: 900 });
  await screenshot(page, 'audit-working-paper-long-768');
  // A download ends its request as an aborted navigation; nothing else may fail.
  assert.deepEqual(problems.filter((problem) => !problem.endsWith('/audit/working-paper/A08.csv')), []);
});
