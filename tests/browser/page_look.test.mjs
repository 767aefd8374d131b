// How the report pages look in headless Chromium on a machine without any
// CJK font (fontconfig is shown none): the captions are drawn with the font
// the server sends, the port ranking's current row keeps a readable link,
// and empty states draw nothing that looks like a result.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium } from './browser_pages.mjs';
import { fontconfigWithoutCjk } from './fontconfig_without_cjk.mjs';
import { startReportweb } from './report_server.mjs';


let dir;
let base;
let server;
let browser;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'qvlook-'));
  const env = { ...process.env, QV_REGISTRY_ROOT: join(dir, 'registry'), ASAN_OPTIONS: 'verify_asan_link_order=0' };
  execFileSync(process.env.QV_REPORT_FIXTURE_PATH, [dir], { env });
  base = await startReportweb(process.env.QV_REPORTWEB_PATH, env, (child) => { server = child; });
  browser = await launchChromium({ ...process.env, FONTCONFIG_FILE: fontconfigWithoutCjk(dir) });
});

after(async () => {
  await browser?.close();
  server?.kill('SIGTERM');
  rmSync(dir, { recursive: true, force: true });
});

async function submit(page, selector) {
  await Promise.all([page.waitForEvent('load'), page.click(selector)]);
}

async function openMenu(page, group, item) {
  await page.hover(`#${group} > span`);
  await submit(page, `button[value="menu:${item}"]`);
}

// The port ranking of 5 July 2004 (fixture), download or upload.
async function portRanking({ blockPageFont = false, upload = false } = {}) {
  const context = await browser.newContext();
  const page = await context.newPage();
  page.fontResponses = [];
  page.on('response', (response) => {
    if (response.url().includes('/assets/page-font')) page.fontResponses.push(response);
  });
  if (blockPageFont) await page.route('**/assets/page-font-*.woff2', (route) => route.abort());
  await page.goto(base + '/');
  await openMenu(page, 'Port1', 'Port4');
  await page.fill('#adYear', '2004');
  await page.selectOption('#adMonth', { label: '07' });
  await page.selectOption('#adDay', { label: '05' });
  await page.selectOption('#adDir', upload ? '1' : '0');
  await submit(page, 'button[value="IWButton1"]');
  await page.evaluate(() => document.fonts.ready);
  return page;
}

// For each caption (menu, title, column titles, the selected direction and
// the other labels): the width of its Chinese characters drawn in the
// caption's own font, and the width of as many missing glyphs (U+10FFFD,
// which no font has) in the same font. Equal widths mean the characters were
// drawn as missing-glyph boxes.
async function captionWidths(page) {
  return page.evaluate(() => {
    const captions = [...document.querySelectorAll(
      '#IWMenu1 > li > span, #IWRectangle1, #IWDBGrid th, .selection label, #adDir, #adSelect')];
    const width = (element, text) => {
      const style = getComputedStyle(element);
      const probe = document.createElement('span');
      probe.style.cssText = 'position: absolute; white-space: pre; visibility: hidden';
      probe.style.fontFamily = style.fontFamily;
      probe.style.fontSize = style.fontSize;
      probe.style.fontWeight = style.fontWeight;
      probe.textContent = text;
      document.body.appendChild(probe);
      const result = probe.getBoundingClientRect().width;
      probe.remove();
      return result;
    };
    return captions.map((element) => {
      const text = element.tagName === 'SELECT' ? element.selectedOptions[0].textContent : element.textContent;
      const chinese = [...text].filter((c) => c.codePointAt(0) > 0x2fff).join('');
      return { text: chinese, drawn: width(element, chinese),
        missing: width(element, '\u{10FFFD}'.repeat([...chinese].length)) };
    }).filter((caption) => caption.text.length > 0);
  });
}

test('captions are drawn with the served page font where the machine has no CJK font', async () => {
  const page = await portRanking();
  const fonts = Object.fromEntries(page.fontResponses.map((response) => [new URL(response.url()).pathname,
    [response.status(), response.headers()['content-type'], response.headers()['cache-control']]]));
  assert.deepEqual(fonts['/assets/page-font.css'], [200, 'text/css; charset=utf-8', 'max-age=86400']);
  assert.deepEqual(fonts['/assets/page-font-regular.woff2'], [200, 'font/woff2', 'max-age=86400'], 'regular face');
  assert.deepEqual(fonts['/assets/page-font-bold.woff2'], [200, 'font/woff2', 'max-age=86400'],
    'the bold face (menu, title bar)');
  const faces = await page.evaluate(() => [...document.fonts].map((face) =>
    [face.family.replace(/"/g, ''), face.weight, face.status]));
  assert.deepEqual(faces.filter(([family]) => family === 'varizevazave CJK').sort(),
    [['varizevazave CJK', '400', 'loaded'], ['varizevazave CJK', '700', 'loaded']]);

  const captions = await captionWidths(page);
  assert.ok(captions.length >= 8, `captions measured: ${captions.map((c) => c.text)}`);
  for (const caption of captions) {
    assert.ok(Math.abs(caption.drawn - caption.missing) > 1, `${caption.text} is drawn, not as missing glyphs: ` +
      `${caption.drawn} vs ${caption.missing}`);
  }
  await page.context().close();

  // The same page without the font: every caption is a row of missing glyphs,
  // so the measure above does tell them apart.
  const bare = await portRanking({ blockPageFont: true });
  for (const caption of await captionWidths(bare)) {
    assert.ok(Math.abs(caption.drawn - caption.missing) < 0.5, `${caption.text} without the page font: ` +
      `${caption.drawn} vs ${caption.missing}`);
  }
  await bare.context().close();
});

test('the port ranking: a readable link on the royal blue current row, a service column without names keeps its width',
  async () => {
    const page = await portRanking();
    const current = await page.$eval('#IWDBGrid tr.current', (row) => [getComputedStyle(row).backgroundColor,
      getComputedStyle(row.querySelector('button.cell-link')).color]);
    assert.deepEqual(current, ['rgb(65, 105, 225)', 'rgb(255, 255, 255)'], 'royal blue row, white link');
    const otherLink = await page.$eval('#IWDBGrid tbody tr:not(.current) button.cell-link',
      (link) => getComputedStyle(link).color);
    assert.equal(otherLink, 'rgb(0, 0, 255)', 'the other rows keep their blue links');
    await page.context().close();

    // Upload holds only port 443, which the fixture's language file does not name.
    const upload = await portRanking({ upload: true });
    const names = await upload.$$eval('#IWDBGrid tbody td:nth-child(2)', (cells) => cells.map((cell) => cell.textContent));
    assert.deepEqual(names, ['']);
    const width = await upload.$eval('#IWDBGrid th:nth-child(2)', (cell) => cell.getBoundingClientRect().width);
    assert.ok(width >= 15, `the service name column is ${width} px wide`);
    await upload.context().close();
  });

test('an hourly page draws no chart before its first Ok, and its chart after it', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(base + '/');
  for (const [group, item] of [['Basefeatures1', 'WAN1'], ['N2', 'N4'], ['Port1', 'Port6']]) {
    await openMenu(page, group, item);
    assert.equal(await page.$('#hourly-chart'), null, `${item} before Ok`);
  }
  await openMenu(page, 'Basefeatures1', 'WAN1');
  await page.fill('#adYear', '2004');
  await page.selectOption('#adMonth', { label: '06' });
  await page.selectOption('#adDay', { label: '30' });
  await submit(page, 'button[value="IWOKbtn"]');
  assert.equal(await page.$$eval('#hourly-chart rect.bar', (bars) => bars.length), 2, 'hours 10 and 12 of WAN 1');
  await context.close();
});
