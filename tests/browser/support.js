// Browser test support: the real quorva-server on a fresh data folder, and
// Debian's Chromium started headless through playwright-core.

import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const artefacts = process.env.QUORVA_ARTEFACTS || path.resolve('artefacts');

function chromiumPath() {
  try {
    return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  } catch {
    return '/usr/bin/chromium';
  }
}

// `dataDir`: books to open instead of a fresh folder (left in place when the server stops).
// `env`: extra variables for the server (a fake update feed's address, say).
export async function startServer({ finishSetup = true, dataDir: givenDataDir, env = {} } = {}) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quorva-browser-'));
  const dataDir = givenDataDir || path.join(folder, 'books');
  const portFile = path.join(folder, 'port');
  const binary = process.env.QUORVA_SERVER_BINARY;
  if (!binary) throw new Error('QUORVA_SERVER_BINARY is not set');
  const child = spawn(binary, [], {
    env: {
      ...process.env,
      QUORVA_DATA_DIR: dataDir,
      QUORVA_PORT_FILE: portFile,
      QUORVA_HOST: '127.0.0.1',
      QUORVA_PORT: '0',
      QUORVA_NO_UPDATE_CHECK: '1',
      ...env,
    },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const deadline = Date.now() + 20000;
  while (Date.now() < deadline) {
    if (fs.existsSync(portFile) && fs.readFileSync(portFile, 'utf8').length > 0) break;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  const port = Number(fs.readFileSync(portFile, 'utf8'));
  // New books open on the setup wizard; tests that are not about it start with setup finished.
  if (finishSetup) await fetch(`http://127.0.0.1:${port}/setup/finish`, { method: 'POST', redirect: 'manual' });
  return {
    url: `http://127.0.0.1:${port}`,
    dataDir,
    async stop() {
      child.kill('SIGTERM');
      await new Promise((resolve) => child.once('exit', resolve));
      fs.rmSync(folder, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser() {
  // playwright-core gives every launch a fresh, empty profile of its own.
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
  return {
    browser,
    async close() {
      await browser.close();
    },
  };
}

// A page that records every script error and failed request to this server.
export async function openPage(browser, viewport = { width: 1280, height: 900 }) {
  const page = await browser.newPage({ viewport });
  const problems = [];
  page.on('pageerror', (error) => problems.push(`script error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  return { page, problems };
}

export async function screenshot(page, name) {
  fs.mkdirSync(artefacts, { recursive: true });
  await page.screenshot({ path: path.join(artefacts, `${name}.png`), fullPage: true });
}
