// Makes the README's picture of a report page: the WAN ranking of the
// fixture day (report_fixture) in headless Chromium.
// usage: node report_screenshot.mjs REPORTWEB REPORT_FIXTURE OUTPUT.png
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const [reportweb, fixture, output] = process.argv.slice(2);
const dir = mkdtempSync(join(tmpdir(), 'qvshot-'));
const env = { ...process.env, QV_REGISTRY_ROOT: join(dir, 'registry'), QV_HTTP_PORT: '18160' };
execFileSync(fixture, [dir], { env });
const server = spawn(reportweb, [], { env, stdio: 'inherit' });
try {
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless', '--no-sandbox',
    '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'] });
  const page = await browser.newPage({ viewport: { width: 900, height: 420 } });
  await page.goto('http://127.0.0.1:18160/');
  await page.hover('#Basefeatures1 > span');
  await Promise.all([page.waitForEvent('load'), page.click('button[value="menu:SimpleInputForm1"]')]);
  await page.fill('#adYear', '2004');
  await page.selectOption('#adMonth', { label: '06' });
  await page.selectOption('#adDay', { label: '30' });
  await Promise.all([page.waitForEvent('load'), page.click('button[value="IWOKbtn"]')]);
  await page.hover('#Basefeatures1 > span');
  await page.screenshot({ path: output });
  await browser.close();
} finally {
  server.kill('SIGTERM');
  rmSync(dir, { recursive: true, force: true });
}
