// The period pages and the overview of every firewall in headless Chromium,
// by what they show: a real server on a loopback port over day files around
// today (period_fixture).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startReportweb } from './report_server.mjs';
import { launchChromium, openMenu, openSession, submit } from './browser_pages.mjs';

const reportweb = process.env.QV_REPORTWEB_PATH;
const fixture = process.env.QV_PERIOD_FIXTURE_PATH;

let dir;
let browser;
let server;
let base;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'qvperiods-'));
  const environment = { ...process.env, QV_REGISTRY_ROOT: join(dir, 'registry'), ASAN_OPTIONS: 'verify_asan_link_order=0' };
  execFileSync(fixture, [dir], { env: environment });
  base = await startReportweb(reportweb, environment, (child) => { server = child; });
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  server?.kill('SIGTERM');
  rmSync(dir, { recursive: true, force: true });
});

const newSession = () => openSession(browser, base);

async function gridRows(page, grid = '#IWDBGrid') {
  return page.$$eval(`${grid} tbody tr`, (rows) => rows.map((row) =>
    [...row.querySelectorAll('td')].map((cell) => cell.textContent.trim())));
}

// The local date `daysBack` days before today: year, month and day texts.
function dateTexts(daysBack) {
  const date = new Date();
  date.setDate(date.getDate() - daysBack);
  const two = (n) => String(n).padStart(2, '0');
  return { year: String(date.getFullYear()), month: two(date.getMonth() + 1), day: two(date.getDate()) };
}

async function selectPeriod(page, first, last) {
  await page.fill('#adFirstYear', first.year);
  await page.selectOption('#adFirstMonth', { label: first.month });
  await page.selectOption('#adFirstDay', { label: first.day });
  await page.fill('#adLastYear', last.year);
  await page.selectOption('#adLastMonth', { label: last.month });
  await page.selectOption('#adLastDay', { label: last.day });
}

const amount = (text) => Number(text.replace(/,/g, ''));

test('a three-day user ranking equals the three day pages added', async () => {
  const page = await newSession();
  const perDay = new Map();
  for (const back of [2, 1, 0]) {
    const { year, month, day } = dateTexts(back);
    await openMenu(page, 'N2', 'N3');
    await page.fill('#adYear', year);
    await page.selectOption('#adMonth', { label: month });
    await page.selectOption('#adDay', { label: day });
    await submit(page, 'button[value="IWButton1"]');
    for (const [address, , traffic] of await gridRows(page)) {
      perDay.set(address, (perDay.get(address) ?? 0) + amount(traffic));
    }
  }
  await openMenu(page, 'Period1', 'PeriodUser1');
  assert.equal((await page.textContent('#IWRectangle1')).trim(), '使用者期間流量排行:');
  await selectPeriod(page, dateTexts(2), dateTexts(0));
  await submit(page, 'button[value="IWOKbtn"]');
  assert.match(await page.textContent('#result-state'), /（3 天）下載流量/);
  const ranking = await gridRows(page);
  assert.equal(ranking.length, 20, 'the 20 largest at first');
  for (const [rank, address, , traffic] of ranking) {
    assert.equal(amount(traffic), perDay.get(address), `${rank} ${address}`);
  }
  assert.deepEqual(ranking[0].slice(0, 2), ['1', '192.168.2.150']);
  assert.deepEqual(page.alerts, []);
  await page.context().close();
});

test('paging and search find a user outside the top 20', async () => {
  const page = await newSession();
  await openMenu(page, 'Period1', 'PeriodUser1');
  await selectPeriod(page, dateTexts(2), dateTexts(0));
  await page.selectOption('#adCount', { label: '全部' });
  await submit(page, 'button[value="IWOKbtn"]');
  assert.equal((await page.textContent('#page-state')).trim(), '第 1 / 2 頁，共 150 筆');
  assert.equal((await gridRows(page)).length, 100);
  await submit(page, 'button[value="pageNext"]');
  assert.equal((await page.textContent('#page-state')).trim(), '第 2 / 2 頁，共 150 筆');
  const second = await gridRows(page);
  assert.equal(second.length, 50);
  assert.deepEqual(second.find((row) => row[1] === '192.168.2.7').slice(0, 3), ['144', '192.168.2.7', 'printer-seven']);

  await page.fill('#adSearch', 'PRINTER');
  await submit(page, 'button[value="search"]');
  const found = await gridRows(page);
  assert.equal(found.length, 1, 'the host name is searched, whatever its case');
  assert.deepEqual(found[0].slice(0, 3), ['144', '192.168.2.7', 'printer-seven']);
  // 3 days of 10 * 7 + 1, 2, 3
  assert.equal(found[0][3], '216.00');

  // From the row: that user's days over the same period.
  await page.selectOption('#adSelect', { label: '使用者每日流量' });
  await submit(page, 'button.cell-link');
  assert.equal((await page.textContent('#IWRectangle1')).trim(), '使用者每日流量:');
  assert.match(await page.textContent('#result-state'), /IP 192\.168\.2\.7/);
  const days = await gridRows(page);
  assert.deepEqual(days.map((row) => row[1]), ['71.00', '72.00', '73.00']);
  assert.equal(await page.$$eval('svg .bar', (bars) => bars.length), 3, 'one bar a day');
  await page.context().close();
});

test('a period CSV equals its grid', async () => {
  const page = await newSession();
  await openMenu(page, 'Period1', 'PeriodUser1');
  await selectPeriod(page, dateTexts(2), dateTexts(0));
  await submit(page, 'button[value="IWOKbtn"]');
  const href = await page.getAttribute('#csv-download', 'href');
  const text = await page.evaluate(async (url) => (await fetch(url)).text(), href);
  const csv = text.replace(/^\uFEFF/, '').split('\r\n').filter((line) => line !== '').map((line) => line.split(','));
  const titles = await page.$$eval('#IWDBGrid th', (cells) => cells.map((cell) => cell.textContent));
  assert.deepEqual(csv[0], titles);
  const grid = await gridRows(page);
  assert.equal(csv.length - 1, grid.length, 'the rows on view: the 20 largest');
  grid.forEach((cells, r) => cells.forEach((cell, c) => {
    const value = csv[r + 1][c];
    if (/^[\d,]+\.\d\d$/.test(cell)) assert.equal(Number(value).toFixed(2), cell.replace(/,/g, ''));
    else assert.equal(value, cell);
  }));
  await page.context().close();
});

test('bad input gets a message and leaves the result on view', async () => {
  const page = await newSession();
  await openMenu(page, 'Period1', 'PeriodWan1');
  await selectPeriod(page, dateTexts(2), dateTexts(0));
  await submit(page, 'button[value="IWOKbtn"]');
  const shown = await page.textContent('#result-state');
  const links = await gridRows(page, '#period-links');
  const cases = [
    [{ year: '2024', month: '03', day: '02' }, { year: '2024', month: '03', day: '01' }, '在開始日 2024/03/02 之前'],
    [{ year: '2023', month: '02', day: '29' }, { year: '2023', month: '03', day: '01' }, '開始日 2023/02/29 不是存在的日期'],
    [{ year: '2022', month: '01', day: '01' }, { year: '2024', month: '01', day: '01' }, '最多 366 天'],
    [{ year: '../x', month: '01', day: '01' }, { year: '2024', month: '01', day: '01' }, '不是存在的日期'],
  ];
  for (const [first, last, message] of cases) {
    await selectPeriod(page, first, last);
    await submit(page, 'button[value="IWOKbtn"]');
    assert.match(await page.textContent('#period-problem'), new RegExp(message.replace(/[()]/g, '\\$&')));
    assert.equal(await page.textContent('#result-state'), shown, 'the result on view stays');
    assert.deepEqual(await gridRows(page, '#period-links'), links);
  }
  assert.deepEqual(page.alerts, []);
  await page.context().close();
});

test('the overview marks a silent firewall and one without day files, and opens a firewall', async () => {
  const page = await newSession();
  await openMenu(page, 'Period1', 'Overview1');
  assert.equal((await page.textContent('#IWRectangle1')).trim(), '防火牆總覽:');
  assert.match(await page.textContent('#result-state'), /清單中共 3 台防火牆；2 台超過 15 分鐘沒有記錄，3 台缺日檔/);
  const rows = await gridRows(page);
  assert.deepEqual(rows.map((row) => row[0]), ['127.0.0.1', '127.0.0.2', '127.0.0.3'], 'the most traffic first');
  assert.equal(rows[0][11], '缺 27 天的日檔', 'a fresh firewall: only the days without day files');
  assert.match(rows[1][11], /^已 \d+ 分鐘沒有記錄；缺 29 天的日檔$/);
  assert.equal(rows[2][10], '沒有記錄');
  assert.equal(rows[2][11], '30 天內沒有記錄；缺 30 天的日檔');
  assert.equal(await page.$$eval('#IWDBGrid tr.marked', (marked) => marked.length), 3);

  await page.fill('#adSearch', '0.0.2');
  await submit(page, 'button[value="IWOKbtn"]');
  assert.deepEqual((await gridRows(page)).map((row) => row[0]), ['127.0.0.2']);

  await page.fill('#adSearch', '');
  await submit(page, 'button[value="IWOKbtn"]');
  await page.selectOption('#adSelect', { label: '使用者期間流量排行' });
  await submit(page, 'button[value="openFirewall:127.0.0.1"]');
  assert.equal((await page.textContent('#IWRectangle1')).trim(), '使用者期間流量排行:');
  assert.match(await page.textContent('#result-state'), /^顯示：127\.0\.0\.1 .*（30 天）下載流量；缺 27 天的日檔/);
  assert.deepEqual((await gridRows(page))[0].slice(0, 2), ['1', '192.168.2.150']);
  assert.deepEqual(page.alerts, []);
  await page.context().close();
});

// The minutes a firewall has been silent count on with the clock, so two loads of the overview a
// minute apart differ there even when every figure from the files is the same.
async function overviewRowsBesideTheClock(page) {
  return (await gridRows(page)).map((row) => row.map((cell) => cell.replace(/^已 \d+ 分鐘沒有記錄/, '已 … 分鐘沒有記錄')));
}

test('the overview shows the same page from the day totals store as from the day files before it', async () => {
  const page = await newSession();
  await openMenu(page, 'Period1', 'Overview1');
  const fromDayFiles = await overviewRowsBesideTheClock(page);
  assert.match(fromDayFiles[1][11], /^已 … 分鐘沒有記錄；缺 29 天的日檔$/, 'the silent firewall is marked');
  const stateFromDayFiles = await page.textContent('#result-state');
  assert.match(stateFromDayFiles, /；4 個日檔尚未列入每日總量，由日檔直接讀取$/, 'an upgrade: no store yet');

  execFileSync(fixture, [dir, '--fill-day-totals'], { env: { ...process.env, QV_REGISTRY_ROOT: join(dir, 'registry') } });
  await submit(page, 'button[value="IWOKbtn"]');
  assert.deepEqual(await overviewRowsBesideTheClock(page), fromDayFiles);
  assert.equal(await page.textContent('#result-state'),
    stateFromDayFiles.replace(/；4 個日檔尚未列入每日總量，由日檔直接讀取$/, ''), 'every day file has its totals now');
  assert.deepEqual(page.alerts, []);
  await page.context().close();
});
