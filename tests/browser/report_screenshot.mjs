// Makes the README's pictures of the report pages from the fixture days
// (report_fixture) in headless Chromium: the WAN ranking (reportweb.png), the
// user ranking (reportweb-users.png), the port ranking (reportweb-ports.png)
// and a user's hours with their chart (reportweb-hourly.png). Chromium is
// shown no CJK font of the machine, as on a machine that has none: the
// captions are drawn with the font the server sends.
// usage: node report_screenshot.mjs REPORTWEB REPORT_FIXTURE OUTPUT_DIRECTORY
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium } from './browser_pages.mjs';
import { fontconfigWithoutCjk } from './fontconfig_without_cjk.mjs';
import { startReportweb } from './report_server.mjs';

const [reportweb, fixture, outputDirectory] = process.argv.slice(2);
const dir = mkdtempSync(join(tmpdir(), 'qvshot-'));
const env = { ...process.env, QV_REGISTRY_ROOT: join(dir, 'registry') };
execFileSync(fixture, [dir], { env });
let server;
try {
  const base = await startReportweb(reportweb, env, (child) => { server = child; });
  const browser = await launchChromium({ ...process.env, FONTCONFIG_FILE: fontconfigWithoutCjk(dir) });
  const page = await browser.newPage({ viewport: { width: 900, height: 420 } });
  await page.goto(`${base}/`);
  const shoot = async (name) => {
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(outputDirectory, name) });
  };
  const open = async (group, item) => {
    await page.hover(`#${group} > span`);
    await Promise.all([page.waitForEvent('load'), page.click(`button[value="menu:${item}"]`)]);
  };
  const ok = async (button, month, day) => {
    await page.fill('#adYear', '2004');
    await page.selectOption('#adMonth', { label: month });
    await page.selectOption('#adDay', { label: day });
    await Promise.all([page.waitForEvent('load'), page.click(`button[value="${button}"]`)]);
  };
  await open('Basefeatures1', 'SimpleInputForm1');
  await ok('IWOKbtn', '06', '30');
  await page.hover('#Basefeatures1 > span');
  await shoot('reportweb.png');

  await page.setViewportSize({ width: 900, height: 560 });
  await open('N2', 'N3');
  await ok('IWButton1', '07', '05');
  await page.mouse.move(880, 540);
  await shoot('reportweb-users.png');

  await page.selectOption('#adSelect', '2');
  await Promise.all([page.waitForEvent('load'), page.click('#IWDBGrid tbody tr:first-child button')]);
  await shoot('reportweb-hourly.png');

  await open('Port1', 'Port4');
  await ok('IWButton1', '07', '05');
  await page.mouse.move(880, 540);
  await shoot('reportweb-ports.png');
  await browser.close();
} finally {
  server?.kill('SIGTERM');
  rmSync(dir, { recursive: true, force: true });
}
