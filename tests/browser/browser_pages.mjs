// What the browser tests and the picture scripts do with headless Chromium
// and the report pages.
import { chromium } from 'playwright-core';

// Headless Chromium of the machine, with nothing that talks to the network
// on its own; `environment` for a fontconfig of its own, `extraArgs` for a
// test's own switches (a certificate to trust).
export function launchChromium(environment = undefined, extraArgs = []) {
  return chromium.launch({ executablePath: '/usr/bin/chromium', timeout: 30000,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync', ...extraArgs],
    ...(environment ? { env: environment } : {}) });
}

// A page of a new browser session on the server at `base`; alerts are
// recorded (page.alerts) and dismissed, the first answer's status kept.
export async function openSession(browser, base, userAgent = undefined) {
  const context = await browser.newContext(userAgent ? { userAgent } : {});
  const page = await context.newPage();
  page.alerts = [];
  page.on('dialog', async (dialog) => { page.alerts.push(dialog.message()); await dialog.dismiss(); });
  const response = await page.goto(base + '/');
  page.status = response.status();
  return page;
}

// A click that submits the page, once the answer has loaded.
export async function submit(page, selector) {
  await Promise.all([page.waitForEvent('load'), page.click(selector)]);
}

export async function openMenu(page, group, item) {
  await page.hover(`#${group} > span`);
  await submit(page, `button[value="menu:${item}"]`);
}
