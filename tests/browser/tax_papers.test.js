// The fringe benefit register and the IRD working papers in a real browser: benefits recorded by
// clicking (one refused), the quarter totals, the working-papers index at desktop and tablet
// widths, each paper opened as a page, and a page image of each PDF paper for a look.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startServer, launchBrowser, openPage, screenshot, artefacts } from './support.js';

let server;
let chromium;

async function post(target, fields) {
  const answer = await fetch(`${server.url}${target}`, {
    method: 'POST',
    body: new URLSearchParams(fields),
    redirect: 'manual',
  });
  assert.equal(answer.status, 303, `${target} answered ${answer.status}`);
  return answer.headers.get('location');
}

function iso(date) {
  const pad = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

// The tax year (ending 31 March) that today falls in, and its first day.
function taxYear() {
  const now = new Date();
  const year = now.getMonth() >= 3 ? now.getFullYear() + 1 : now.getFullYear();
  return { year, start: `${year - 1}-04-01` };
}

before(async () => {
  server = await startServer();
  chromium = await launchBrowser();
  await post('/gst/settings', {
    gst_registered: 'true', gst_filing_frequency: '2-monthly', gst_accounting_basis: 'invoice',
    update_registered_from: '1', gst_registered_from: '',
  });
  const today = iso(new Date());
  await post('/transactions', { type: 'capital', date: taxYear().start, amount: '20000', description: 'Owner funds the business' });
  await post('/transactions', { type: 'sale', date: today, amount: '4600', description: 'Market sales', gst_treatment: 'inclusive' });
  await post('/transactions', { type: 'expense', date: today, amount: '1150', description: 'Studio rent', debit_account: '6-2000', gst_treatment: 'inclusive' });
});

after(async () => {
  await chromium?.close();
  await server?.stop();
});

async function flash(page) {
  return (await page.textContent('[data-flash] .flash-message'))?.trim();
}

test('benefits are recorded by clicking, filed into their quarters and totalled', async () => {
  const { page, problems } = await openPage(chromium.browser);
  const { year } = taxYear();
  await page.goto(`${server.url}/fbt`);
  assert.match(await page.title(), /Fringe benefit tax/);
  assert.equal(await page.locator('[data-no-benefits]').count(), 1);

  const add = async (name, value, date, rate, type) => {
    await page.fill('#fbt-employee', name);
    await page.fill('#fbt-value', value);
    await page.fill('#fbt-date', date);
    await page.selectOption('#fbt-rate', rate);
    await page.selectOption('#fbt-type', type);
    await Promise.all([page.waitForURL(/\/fbt$/), page.click('[data-record-benefit]')]);
  };
  await add('Aroha Ngata', '1,000.00', `${year - 1}-05-10`, 'SINGLE', 'MOTOR_VEHICLE');
  assert.equal(await flash(page), "Aroha Ngata's benefit recorded in quarter 1.");
  await add('aroha ngata', '1000', `${year - 1}-05-20`, 'POOLED', 'FREE_GOODS');
  await add('Wiremu Te Rangi-Kāhui Whakatāne-Pōneke Construction & Design Limited staff member', '9,999,999.99',
    `${year}-03-31`, 'POOLED', 'LOW_INTEREST_LOAN');
  assert.equal(await flash(page), "Wiremu Te Rangi-Kāhui Whakatāne-Pōneke Construction & Design Limited staff member's benefit recorded in quarter 4.");
  await add('Mere Tane', '0', `${year - 1}-08-01`, 'SINGLE', 'OTHER');
  assert.equal(await flash(page), 'Enter the taxable value of the benefit as an amount above zero, such as 1,250.00.');
  assert.equal(await page.locator('.flash-error').count(), 1);

  assert.equal(await page.locator('[data-benefits] tbody tr').count(), 3);
  assert.equal((await page.textContent('[data-quarter="1"] [data-quarter-fbt]')).trim(), '$1,131.80');
  assert.equal((await page.textContent('[data-quarter="2"] [data-quarter-fbt]')).trim(), '$0.00');
  assert.equal((await page.textContent('[data-quarter="4"] [data-quarter-fbt]')).trim(), '$4,925,000.00');
  await screenshot(page, 'fbt');
  await page.setViewportSize({ width: 768, height: 1000 });
  await screenshot(page, 'fbt-768');
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
  assert.ok(overflow <= 0, `the page is ${overflow}px wider than the window`);

  // Remove one, confirming in the page's own dialog.
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.locator('[data-remove-benefit]').first().click();
  await Promise.all([page.waitForURL(/\/fbt$/), page.click('dialog.confirm-dialog >> text=Continue')]);
  assert.equal(await flash(page), 'Benefit removed.');
  assert.equal(await page.locator('[data-benefits] tbody tr').count(), 2);

  // The quarter's working paper opens from its total.
  await page.click('[data-quarter-paper="1"]');
  await page.waitForURL(/format=html/);
  assert.equal((await page.textContent('h1')).trim(), 'Fringe benefit tax working paper (IR4)');
  assert.match(await page.textContent('body'), /FBT payable \(pooled rate 49\.25%\)\s*\$492\.50/);
  await screenshot(page, 'paper-ir4');
  assert.deepEqual(problems, []);
});

test('the working papers index offers each paper as a page and a PDF', async () => {
  for (const width of [1280, 768]) {
    const { page, problems } = await openPage(chromium.browser, { width, height: 900 });
    await page.goto(`${server.url}/tax-forms`);
    assert.match(await page.title(), /IRD working papers/);
    assert.equal(await page.locator('[data-gst-period]').count(), 4);
    assert.equal(await page.locator('.nav-link.is-match').textContent().then((t) => t.trim()), 'GST');
    await screenshot(page, width === 1280 ? 'tax-forms' : 'tax-forms-768');
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    assert.ok(overflow <= 0, `at ${width}px the page is ${overflow}px wider than the window`);
    assert.deepEqual(problems, []);
    await page.close();
  }

  const { page, problems } = await openPage(chromium.browser);
  const papers = [
    ['gst', 'GST return summary', async () => page.locator('[data-open="gst"]').first().click()],
    ['ir3', 'Income tax working paper (IR3)', async () => page.click('[data-open="ir3"]')],
    ['ir10', 'Financial statements (IR10)', async () => page.click('[data-open="ir10"]')],
  ];
  for (const [name, title, open] of papers) {
    await page.goto(`${server.url}/tax-forms`);
    await Promise.all([page.waitForURL(/format=html/), open()]);
    assert.equal((await page.textContent('h1')).trim(), title);
    await screenshot(page, `paper-${name}`);
  }
  assert.match(await page.textContent('body'), /Net assets/);

  // A page image of each PDF paper, when this computer can make PDFs.
  await page.goto(`${server.url}/tax-forms`);
  if (await page.locator('[data-pdf="ir3"]').count()) {
    const { year, start } = taxYear();
    const today = iso(new Date());
    const downloads = [
      ['GST101A-working-paper.pdf', await page.locator('[data-pdf="gst"]').first().getAttribute('href')],
      ['IR3-working-paper.pdf', `/tax-forms/income-tax?start=${start}&end=${today}`],
      ['IR10-working-paper.pdf', `/tax-forms/financial-statements?start=${start}&end=${today}`],
      [`IR4-Q1-${year}.pdf`, `/tax-forms/fbt?quarter=1&tax_year=${year}`],
    ];
    fs.mkdirSync(artefacts, { recursive: true });
    for (const [fileName, href] of downloads) {
      const answer = await page.request.get(`${server.url}${href}`);
      assert.equal(answer.status(), 200, href);
      assert.equal(answer.headers()['content-disposition'], `attachment; filename="${fileName}"`);
      const file = path.join(artefacts, fileName);
      fs.writeFileSync(file, await answer.body());
      execFileSync('pdftoppm', ['-png', '-r', '70', '-singlefile', file, file.replace(/\.pdf$/, '-page')]);
    }
  }
  assert.deepEqual(problems, []);
});
