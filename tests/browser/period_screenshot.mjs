// Makes the README's pictures of the period pages from the days around today
// (period_fixture) in headless Chromium: the overview of every firewall
// (reportweb-overview.png), the user ranking over three days
// (reportweb-period-users.png) and the WAN links over them with their days
// (reportweb-period-wan.png). As report_screenshot.mjs, Chromium is shown no
// CJK font of the machine.
// usage: node period_screenshot.mjs REPORTWEB PERIOD_FIXTURE OUTPUT_DIRECTORY
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fontconfigWithoutCjk } from './fontconfig_without_cjk.mjs';
import { startReportweb } from './report_server.mjs';
import { launchChromium, openMenu, submit } from './browser_pages.mjs';

const [reportweb, fixture, outputDirectory] = process.argv.slice(2);
const dir = mkdtempSync(join(tmpdir(), 'qvshot-'));
const env = { ...process.env, QV_REGISTRY_ROOT: join(dir, 'registry') };
execFileSync(fixture, [dir], { env });
let server;
try {
  const base = await startReportweb(reportweb, env, (child) => { server = child; });
  const browser = await launchChromium({ ...process.env, FONTCONFIG_FILE: fontconfigWithoutCjk(dir) });
  const page = await browser.newPage({ viewport: { width: 1280, height: 420 } });
  await page.goto(`${base}/`);
  const shoot = async (name) => {
    await page.mouse.move(1270, 410);
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(outputDirectory, name) });
  };
  await openMenu(page, 'Period1', 'Overview1');
  await shoot('reportweb-overview.png');

  await page.setViewportSize({ width: 1100, height: 640 });
  await openMenu(page, 'Period1', 'PeriodUser1');
  await submit(page, 'button[value="periodLast7Days"]');
  await shoot('reportweb-period-users.png');

  await page.setViewportSize({ width: 1100, height: 760 });
  await openMenu(page, 'Period1', 'PeriodWan1');
  await submit(page, 'button[value="periodLast7Days"]');
  await shoot('reportweb-period-wan.png');
  await browser.close();
} finally {
  server?.kill('SIGTERM');
  rmSync(dir, { recursive: true, force: true });
}
