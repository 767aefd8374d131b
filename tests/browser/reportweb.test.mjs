// reportweb in headless Chromium: a real server on a loopback port over
// fixture day files (report_fixture), driven by playwright-core.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startReportweb } from './report_server.mjs';
import { launchChromium, openMenu, openSession, submit } from './browser_pages.mjs';

const reportweb = process.env.QV_REPORTWEB_PATH;
const fixture = process.env.QV_REPORT_FIXTURE_PATH;
const firefoxAgent = 'Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0';
const safariAgent = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko) ' +
  'Version/17.5 Safari/605.1.15';

let dir;
let browser;
const servers = [];

function startServer(extraEnvironment = {}) {
  return startReportweb(reportweb, { ...process.env, QV_REGISTRY_ROOT: join(dir, 'registry'),
    ASAN_OPTIONS: 'verify_asan_link_order=0', ...extraEnvironment }, (child) => servers.push(child));
}

let base;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'qvbrowser-'));
  execFileSync(fixture, [dir], { env: { ...process.env, QV_REGISTRY_ROOT: join(dir, 'registry') } });
  base = await startServer();
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  for (const child of servers) child.kill('SIGTERM');
  rmSync(dir, { recursive: true, force: true });
});

const newSession = (userAgent) => openSession(browser, base, userAgent);

async function select(page, { client = 0, year = '2004', month = '06', day = '30', upload = false } = {}) {
  await page.selectOption('#adClinetip', String(client));
  await page.fill('#adYear', year);
  await page.selectOption('#adMonth', { label: month });
  await page.selectOption('#adDay', { label: day });
  await page.selectOption('#adDir', upload ? '1' : '0');
}

async function gridRows(page) {
  return page.$$eval('#IWDBGrid tbody tr', (rows) => rows.map((row) =>
    [...row.querySelectorAll('td')].map((cell) => cell.textContent.trim())));
}

test('a new session shows the home page: logo, news link and menu, nothing else', async () => {
  const page = await newSession();
  assert.match(page.url(), /\/s\/[0-9a-f]{32}\/$/);
  assert.equal(await page.getAttribute('#IWImage1', 'src'), '/assets/logo.jpg');
  assert.equal(await page.$eval('#IWImage1', (image) => image.naturalWidth), 182);
  assert.equal((await page.textContent('#IWURL1')).trim(), 'QuorvelNet News');
  assert.equal(await page.getAttribute('#IWURL1', 'target'), '_blank');
  assert.equal(await page.$$eval('#IWMenu1 button, #IWMenu1 span', (items) => items.length) > 10, true);
  assert.equal((await page.textContent('#IWRegion1')).trim(), '');
  await page.context().close();
});

test('the WAN ranking: links largest first, upload, missing day, day without accepted rows', async () => {
  const page = await newSession();
  await openMenu(page, 'Basefeatures1', 'SimpleInputForm1');
  assert.equal((await page.textContent('#IWRectangle1')).trim(), 'Wan 流量統計:');
  assert.equal(await page.$('#IWDBGrid'), null, 'only the title and the selection bar at first');
  assert.equal(await page.inputValue('#adYear'), String(new Date().getFullYear()));

  await select(page);
  await submit(page, 'button[value="IWOKbtn"]');
  assert.deepEqual(await gridRows(page), [['2', '5,000.00'], ['1', '1,000.00']]);
  assert.ok(await page.isVisible('#adSelect'));
  assert.ok(await page.isVisible('button[value="Gobtn"]'));

  await select(page, { upload: true });
  await submit(page, 'button[value="IWOKbtn"]');
  assert.deepEqual(await gridRows(page), [['2', '700.00']]);

  await select(page, { day: '29' });
  await submit(page, 'button[value="IWOKbtn"]');
  assert.deepEqual(await gridRows(page), [['2', '700.00']], 'no day file: the earlier result stays');

  await select(page, { month: '07', day: '01' });
  await submit(page, 'button[value="IWOKbtn"]');
  assert.equal(await page.$('#IWDBGrid'), null);
  assert.equal(await page.$('button[value="Gobtn"]'), null);
  assert.deepEqual(page.alerts, []);

  await submit(page, 'button[value="menu:N5"]');
  assert.equal((await page.textContent('#IWRegion1')).trim(), '', '回首頁 shows a new home page');
  await page.context().close();
});

test('clicking a link then Go opens its hourly page with the ranking selections', async () => {
  const page = await newSession();
  await openMenu(page, 'Basefeatures1', 'SimpleInputForm1');
  await select(page);
  await submit(page, 'button[value="IWOKbtn"]');
  await submit(page, 'button[value="IWDBGridColumns0Click:1"]');
  assert.equal(await page.$eval('#IWDBGrid tr.current td', (cell) => cell.textContent.trim()), '1');
  await submit(page, 'button[value="Gobtn"]');

  assert.equal((await page.textContent('#IWRectangle1')).trim(), 'Wan 日流量分析:');
  assert.equal(await page.inputValue('#adWan'), '1');
  assert.equal(await page.inputValue('#adYear'), '2004', 'the ranking page\'s earlier year');
  assert.equal(await page.$eval('#adMonth', (box) => box.selectedOptions[0].textContent), '06');
  assert.equal(await page.$eval('#adDay', (box) => box.selectedOptions[0].textContent), '30');
  assert.deepEqual(await gridRows(page), [['10', '600.00', '0.17'], ['12', '400.00', '0.11']]);

  // A quote in the link text is a value, not part of the statement (the box
  // holds one character, as the day files' link).
  await page.fill('#adWan', "'");
  await submit(page, 'button[value="IWOKbtn"]');
  assert.deepEqual(await gridRows(page), []);
  assert.deepEqual(page.alerts, []);
  await page.context().close();
});

test('grid cells without padding, a link cell clicked anywhere, input locked until loaded and on submit', async () => {
  const page = await newSession();
  await openMenu(page, 'Basefeatures1', 'SimpleInputForm1');
  await select(page);
  await submit(page, 'button[value="IWOKbtn"]');
  assert.equal(await page.$eval('#IWDBGrid td', (cell) => getComputedStyle(cell).padding), '0px');
  assert.equal(await page.$eval('#IWDBGrid', (grid) => getComputedStyle(grid).borderSpacing), '0px');

  // The far corner of the cell of link 1, away from its text.
  const box = await (await page.$('#IWDBGrid tbody tr:nth-child(2) td:first-child')).boundingBox();
  await Promise.all([page.waitForEvent('load'), page.mouse.click(box.x + box.width - 2, box.y + box.height - 2)]);
  assert.equal(await page.$eval('#IWDBGrid tr.current td', (cell) => cell.textContent.trim()), '1');

  // Locked as sent, unlocked once loaded, locked again from a submit on.
  const sent = await (await page.request.get(page.url())).text();
  assert.match(sent, /<form [^>]*data-busy="1"/);
  assert.match(sent, /<div id="input-lock" style="[^"]*position: fixed/);
  assert.equal(await page.$eval('#input-lock', (lock) => getComputedStyle(lock).display), 'none');
  const loaded = page.waitForEvent('load');
  const whileSent = await page.evaluate(() => {
    const form = document.forms[0];
    form.requestSubmit(document.querySelector('button[value="IWOKbtn"]'));
    return [getComputedStyle(document.getElementById('input-lock')).display, form.dataset.busy];
  });
  assert.deepEqual(whileSent, ['block', '1']);
  await loaded;
  assert.equal(await page.$eval('#input-lock', (lock) => getComputedStyle(lock).display), 'none');
  assert.deepEqual(page.alerts, []);
  await page.context().close();
});

test('a damaged day file shows its error as an alert and the server keeps serving', async () => {
  const page = await newSession();
  await openMenu(page, 'Basefeatures1', 'SimpleInputForm1');
  await select(page, { month: '07', day: '02' });
  await submit(page, 'button[value="IWOKbtn"]');
  assert.equal(page.alerts.length, 1);
  assert.match(page.alerts[0], /database/);

  await select(page);
  await submit(page, 'button[value="IWOKbtn"]');
  assert.deepEqual(await gridRows(page), [['2', '5,000.00'], ['1', '1,000.00']]);
  await page.context().close();
});

test('a selection that leads out of the client directory names no file', async () => {
  const page = await newSession();
  await openMenu(page, 'Basefeatures1', 'SimpleInputForm1');
  await select(page, { year: '../127.0.0.1/2004' });
  await submit(page, 'button[value="IWOKbtn"]');
  assert.equal(await page.$('#IWDBGrid'), null);
  assert.deepEqual(page.alerts, []);
  await page.context().close();
});

test('two sessions on different clients never see each other\'s results', async () => {
  const first = await newSession();
  const second = await newSession();
  for (const page of [first, second]) await openMenu(page, 'Basefeatures1', 'SimpleInputForm1');
  await select(first, { client: 0 });
  await select(second, { client: 1 });
  await Promise.all([submit(first, 'button[value="IWOKbtn"]'), submit(second, 'button[value="IWOKbtn"]')]);
  assert.deepEqual(await gridRows(first), [['2', '5,000.00'], ['1', '1,000.00']]);
  assert.deepEqual(await gridRows(second), [['3', '42.00']]);
  await first.reload();
  assert.deepEqual(await gridRows(first), [['2', '5,000.00'], ['1', '1,000.00']]);
  await first.context().close();
  await second.context().close();
});

test('browser families: scripts are refused, Firefox everywhere, Safari on the home page only', async () => {
  const script = await newSession('curl/8.5.0');
  assert.equal(script.status, 403);
  assert.match(await script.textContent('body'), /不支援此瀏覽器/);
  await script.context().close();

  const firefox = await newSession(firefoxAgent);
  await openMenu(firefox, 'Basefeatures1', 'SimpleInputForm1');
  assert.equal((await firefox.textContent('#IWRectangle1')).trim(), 'Wan 流量統計:');
  await firefox.context().close();

  const safari = await newSession(safariAgent);
  assert.equal(safari.status, 200);
  await Promise.all([safari.waitForEvent('load'), safari.hover('#Basefeatures1 > span')
    .then(() => safari.click('button[value="menu:SimpleInputForm1"]'))]);
  assert.match(await safari.textContent('body'), /不支援此瀏覽器/);
  await safari.context().close();
});

test('an ended session does not come back by itself', async () => {
  const shortBase = await startServer({ QV_SESSION_TIMEOUT_SECONDS: '1' });
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(shortBase + '/');
  const sessionUrl = page.url();
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const response = await page.goto(sessionUrl);
  assert.equal(response.status(), 410);
  assert.match(await page.textContent('#session-ended'), /結束/);
  await Promise.all([page.waitForEvent('load'), page.click('#new-session')]);
  assert.notEqual(page.url(), sessionUrl);
  assert.ok(await page.$('#IWMenu1'));
  await context.close();
});

async function selectedText(page, selector) {
  return page.$eval(selector, (box) => box.selectedOptions[0]?.textContent ?? '');
}

// From the user ranking of 5 July 2004 (or `day`), a click on `address` with
// the sub-report at `position`.
async function userDrillDown(page, position, address, upload = false, day = '05') {
  await openMenu(page, 'N2', 'N3');
  await select(page, { month: '07', day, upload });
  await submit(page, 'button[value="IWButton1"]');
  await page.selectOption('#adSelect', String(position));
  await submit(page, `button[value^="IWDBGridColumns0Click:${address} "]`);
}

test('the user ranking: top 20 local addresses with host names, and each sub-report by a click', async () => {
  const page = await newSession();
  await openMenu(page, 'N2', 'N3');
  assert.equal((await page.textContent('#IWRectangle1')).trim(), '使用者流量統計:');
  assert.equal(await page.$('#IWDBGrid'), null, 'only the title and the selection bar at first');
  await select(page, { month: '07', day: '05' });
  await submit(page, 'button[value="IWButton1"]');
  const ranking = await gridRows(page);
  assert.equal(ranking.length, 20, 'the 20 largest of 22 addresses');
  assert.deepEqual(ranking[0], ['192.168.1.22', 'alice-pc', '2,320.00']);
  assert.deepEqual(ranking[19], ['192.168.1.3', '', '300.00']);
  assert.deepEqual(await page.$$eval('#IWDBGrid th', (cells) => cells.map((cell) => cell.textContent)),
    ['IP', '電腦名稱', '流量']);
  assert.equal(await page.$('button[value="Gobtn"]'), null, 'Go is never shown');
  assert.equal(await page.$eval('#IWDBGrid tr.current td', (cell) => cell.textContent.trim()), '192.168.1.22');

  await userDrillDown(page, 0, '192.168.1.22');
  assert.equal((await page.textContent('#IWRectangle1')).trim(), '使用者目地IP統計:');
  assert.equal((await page.inputValue('#adip')).trim(), '192.168.1.22');
  assert.equal(await page.inputValue('#adYear'), '2004');
  assert.equal(await selectedText(page, '#adMonth'), '07');
  assert.deepEqual(await gridRows(page),
    [['10.0.0.1', 'web.example', '2,200.00'], ['10.0.0.3', '', '70.00'], ['10.0.0.2', '', '50.00']]);

  await userDrillDown(page, 1, '192.168.1.22');
  assert.equal((await page.textContent('#IWRectangle1')).trim(), '使用者Port統計:');
  assert.deepEqual(await gridRows(page), [['TCP', '80', '2,200.00'], ['UDP', '53', '50.00']], 'protocol 47 left out');

  await userDrillDown(page, 2, '192.168.1.22');
  assert.equal((await page.textContent('#IWRectangle1')).trim(), '使用者日流量分析:');
  assert.deepEqual(await gridRows(page), [['10', '2,200.00', '0.61'], ['11', '120.00', '0.03']],
    'hours with traffic in order, protocol 47 counted');
  const bars = await page.$$eval('#hourly-chart rect.bar', (rects) => rects.map((rect) =>
    [rect.dataset.hour, Number(rect.getAttribute('height'))]));
  assert.deepEqual(bars.map(([hour]) => hour), ['10', '11'], 'one bar per hour with traffic');
  assert.ok(bars[0][1] > bars[1][1], 'the tallest bar is the largest hour');

  await userDrillDown(page, 1, '192.168.1.5', true);
  assert.equal(await selectedText(page, '#adDir'), '上傳流量');
  assert.deepEqual(await gridRows(page), [['TCP', '443', '900.00']]);
  assert.deepEqual(page.alerts, []);
  await page.context().close();
});

test('user sub-reports from the menu: 0.0.0.0 lists nothing, a quote is a value, a missing day keeps the result',
  async () => {
    const page = await newSession();
    await openMenu(page, 'N2', 'PORT2');
    assert.equal(await page.inputValue('#adip'), '0.0.0.0');
    await select(page, { month: '07', day: '05' });
    await submit(page, 'button[value="IWOKbtn"]');
    assert.deepEqual(await gridRows(page), []);

    await page.fill('#adip', '192.168.1.21');
    await submit(page, 'button[value="IWOKbtn"]');
    assert.deepEqual(await gridRows(page), [['10.0.0.1', 'web.example', '2,100.00'], ['10.0.0.4', '', '30.00']]);
    assert.equal(await page.textContent('#result-state'), '顯示：127.0.0.1 2004/07/05 下載流量 IP 192.168.1.21');
    await select(page, { month: '07', day: '04' });
    await submit(page, 'button[value="IWOKbtn"]');
    assert.equal(await gridRows(page).then((rows) => rows.length), 2, 'no day file: the result stays');
    assert.equal(await page.textContent('#result-state'), '沒有 127.0.0.1 2004/07/04 下載流量 IP 192.168.1.21 的資料檔' +
      '；下表仍是先前的結果：127.0.0.1 2004/07/05 下載流量 IP 192.168.1.21', 'the kept result says whose it is');

    await select(page, { month: '07', day: '05' });
    await page.fill('#adip', "192.168.1.21' or '1'='1");
    await submit(page, 'button[value="IWOKbtn"]');
    assert.deepEqual(await gridRows(page), []);
    assert.deepEqual(page.alerts, []);

    await openMenu(page, 'N2', 'N3');
    await select(page, { month: '07', day: '01' });
    await submit(page, 'button[value="IWButton1"]');
    assert.equal(await page.$('#IWDBGrid'), null, 'a day without accepted downloads hides the grid');
    assert.equal(await page.textContent('#result-state'), '顯示：127.0.0.1 2004/07/01 下載流量（沒有符合的資料）');
    await page.context().close();
  });

test('an IPv6 user: ranked with IPv4 users, named, drilled down, typed in any form, exported, on one line', async () => {
  const laptop = '2001:db8:10:0:abcd:ef01:2345:25';
  const page = await newSession();
  for (const day of ['08', '09']) {  // over the report sums, over the rows
    await openMenu(page, 'N2', 'N3');
    await select(page, { month: '07', day });
    await submit(page, 'button[value="IWButton1"]');
    assert.deepEqual(await gridRows(page), [[laptop, 'ipv6-laptop', '6,000.00'], ['192.168.1.10', '', '3,000.00']],
      `07/${day}`);
    // The address column is as wide as its longest address: no address breaks over two lines.
    const [ipv6Height, ipv4Height] = await page.$$eval('#IWDBGrid tbody tr td:first-child', (cells) =>
      cells.map((cell) => cell.getBoundingClientRect().height));
    assert.equal(ipv6Height, ipv4Height, `07/${day}: the IPv6 row is one line high`);
    const csv = await page.evaluate(async (url) => (await fetch(url)).text(), await page.getAttribute('#csv-download', 'href'));
    assert.deepEqual(parseCsv(csv.replace(/^\uFEFF/, '')).slice(1).map(([ip, name, sum]) => [ip, name, Number(sum)]),
      [[laptop, 'ipv6-laptop', 6000], ['192.168.1.10', '', 3000]], `07/${day} CSV`);

    await userDrillDown(page, 0, laptop, false, day);
    assert.equal((await page.inputValue('#adip')).trim(), laptop);
    assert.deepEqual(await gridRows(page), [['2a00:1450:4001:80b::200e', '', '6,000.00']], `07/${day}`);
    await userDrillDown(page, 1, laptop, false, day);
    assert.deepEqual(await gridRows(page), [['TCP', '443', '5,000.00'], ['UDP', '443', '1,000.00']], `07/${day}`);
    await userDrillDown(page, 2, laptop, false, day);
    assert.deepEqual(await gridRows(page), [['09', '5,000.00', '1.39'], ['10', '1,000.00', '0.28']], `07/${day}`);

    // Another form of the same address selects the same rows.
    await openMenu(page, 'N2', 'PORT2');
    await select(page, { month: '07', day });
    await page.fill('#adip', '2001:DB8:0010:0:ABCD:EF01:2345:0025');
    await submit(page, 'button[value="IWOKbtn"]');
    assert.deepEqual(await gridRows(page), [['2a00:1450:4001:80b::200e', '', '6,000.00']], `07/${day} typed`);
  }
  assert.deepEqual(page.alerts, []);
  await page.context().close();
});

test('the port ranking: one row per protocol and port, service names, and each sub-report by a click', async () => {
  const page = await newSession();
  await openMenu(page, 'Port1', 'Port4');
  assert.equal((await page.textContent('#IWRectangle1')).trim(), 'Port 統計:');
  await select(page, { month: '07', day: '05' });
  await submit(page, 'button[value="IWButton1"]');
  assert.deepEqual(await gridRows(page), [['80', 'http', 'TCP', '25,300.00'], ['53', 'domain', 'UDP', '50.00'],
    ['53', 'domain', 'TCP', '30.00']], 'protocol 47 left out; port 53 once per protocol');

  // Both rows of port 53 open the sub-report with the upper row's protocol.
  const targets = [
    ['0', 'Port 目地IP統計:', [['10.0.0.2', '', '50.00']]],
    ['1', 'Port 使用者統計:', [['192.168.1.22', 'alice-pc', '50.00']]],
    ['2', 'Port 日流量分析:', [['11', '50.00', '0.01']]],
  ];
  for (const [position, title, rows] of targets) {
    await openMenu(page, 'Port1', 'Port4');
    await select(page, { month: '07', day: '05' });
    await submit(page, 'button[value="IWButton1"]');
    await page.selectOption('#adSelect', position);
    await submit(page, '#IWDBGrid tbody tr:nth-child(3) button');
    assert.equal((await page.textContent('#IWRectangle1')).trim(), title);
    assert.equal(await selectedText(page, '#adProto'), 'UDP');
    assert.equal((await page.inputValue('#adPort')).trim(), '53');
    assert.deepEqual(await gridRows(page), rows);
  }

  // No day file: the hourly page empties its grid.
  await select(page, { month: '07', day: '04' });
  await submit(page, 'button[value="IWOKbtn"]');
  assert.deepEqual(await gridRows(page), []);
  assert.deepEqual(page.alerts, []);
  await page.context().close();
});

test('port sub-reports from the menu list nothing until a port is given; a quote is a value', async () => {
  const page = await newSession();
  await openMenu(page, 'Port1', 'PortIP1');
  assert.equal(await selectedText(page, '#adProto'), 'TCP');
  assert.equal(await page.inputValue('#adPort'), '');
  await select(page, { month: '07', day: '05' });
  await submit(page, 'button[value="IWOKbtn"]');
  assert.deepEqual(await gridRows(page), []);

  await page.fill('#adPort', '80');
  await submit(page, 'button[value="IWOKbtn"]');
  assert.equal((await gridRows(page)).length, 1);
  await select(page, { month: '07', day: '04' });
  await submit(page, 'button[value="IWOKbtn"]');
  assert.equal((await gridRows(page)).length, 1, 'no day file: the result stays');

  await select(page, { month: '07', day: '05' });
  await page.fill('#adPort', "80' or '1'='1");
  await submit(page, 'button[value="IWOKbtn"]');
  assert.deepEqual(await gridRows(page), []);
  assert.deepEqual(page.alerts, []);
  await page.context().close();
});

// A simple CSV reader: quoted fields with doubled quotes, CR LF rows.
function parseCsv(text) {
  const rows = [];
  let row = [], field = '', quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { field += '"'; i++; } else if (c === '"') quoted = false; else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') { row.push(field); field = ''; } else if (c === '\r') { /* CR LF */ } else if (c === '\n') {
      row.push(field); rows.push(row); row = []; field = '';
    } else field += c;
  }
  return rows;
}

test('the CSV download of each ranking holds what its grid shows', async () => {
  const page = await newSession();
  const rankings = [
    ['Basefeatures1', 'SimpleInputForm1', 'IWOKbtn', '06', '30', 'TiwWananaly'],
    ['N2', 'N3', 'IWButton1', '07', '05', 'TiwUserbillborad'],
    ['Port1', 'Port4', 'IWButton1', '07', '05', 'TIWportBillboard'],
  ];
  for (const [group, item, ok, month, day, name] of rankings) {
    await openMenu(page, group, item);
    await select(page, { month, day });
    await submit(page, `button[value="${ok}"]`);
    const href = await page.getAttribute('#csv-download', 'href');
    const download = await page.evaluate(async (url) => {
      const response = await fetch(url);
      return { type: response.headers.get('content-type'), disposition: response.headers.get('content-disposition'),
        bytes: [...new Uint8Array(await response.arrayBuffer())] };
    }, href);
    assert.match(download.type, /^text\/csv/);
    assert.equal(download.disposition, `attachment; filename="${name}_127.0.0.1_2004${month}${day}.csv"`);
    assert.deepEqual(download.bytes.slice(0, 3), [0xef, 0xbb, 0xbf], 'a byte-order mark first');
    const csv = parseCsv(new TextDecoder().decode(new Uint8Array(download.bytes.slice(3))));
    const titles = await page.$$eval('#IWDBGrid th', (cells) => cells.map((cell) => cell.textContent));
    assert.deepEqual(csv[0], titles);
    const grid = await gridRows(page);
    assert.equal(csv.length - 1, grid.length);
    grid.forEach((cells, r) => cells.forEach((cell, c) => {
      const value = csv[r + 1][c];
      if (/^[\d,]+\.\d\d$/.test(cell)) assert.equal(Number(value).toFixed(2), cell.replace(/,/g, ''), `${name} ${r} ${c}`);
      else assert.equal(value, cell, `${name} ${r} ${c}`);
    }));
  }
  await page.context().close();
});

test('a ranking opened again from the menu names no hidden result and offers no download of it', async () => {
  const page = await newSession();
  const rankings = [
    ['Basefeatures1', 'SimpleInputForm1', 'IWOKbtn', '06', '30'],
    ['N2', 'N3', 'IWButton1', '07', '05'],
    ['Port1', 'Port4', 'IWButton1', '07', '05'],
  ];
  for (const [group, item, ok, month, day] of rankings) {
    await openMenu(page, group, item);
    await select(page, { month, day });
    await submit(page, `button[value="${ok}"]`);
    const href = await page.getAttribute('#csv-download', 'href');
    assert.ok(href, item);

    await openMenu(page, group, item);
    assert.equal(await page.$('#IWDBGrid'), null, `${item}: the grid is hidden`);
    assert.equal(await page.$('#result-state'), null, `${item}: no result is named`);
    assert.equal(await page.$('#csv-download'), null, `${item}: no download is offered`);
    const status = await page.evaluate(async (url) => (await fetch(url)).status, href);
    assert.equal(status, 404, `${item}: the hidden result is not downloaded`);

    await select(page, { month: '07', day: '01' });
    await submit(page, `button[value="${ok}"]`);
    assert.match(await page.textContent('#result-state'), /^顯示：127\.0\.0\.1 2004\/07\/01 下載流量（沒有符合的資料）$/,
      `${item}: a day without rows still says so`);
    assert.equal(await page.$('#csv-download'), null, item);
  }
  assert.deepEqual(page.alerts, []);
  await page.context().close();
});

test('an empty port box lists nothing, also where rows have an empty service port', async () => {
  const page = await newSession();
  for (const item of ['PortIP1', 'Port5', 'Port6']) {
    await openMenu(page, 'Port1', item);
    for (const day of ['06', '07']) {  // over the rows, over the report sums
      for (const [protocol, upload] of [['2', false], ['1', true]]) {  // ICMP without a type; UDP without DPT=
        await select(page, { month: '07', day, upload });
        await page.selectOption('#adProto', protocol);
        for (const port of ['', '   ']) {
          await page.fill('#adPort', port);
          await submit(page, 'button[value="IWOKbtn"]');
          assert.deepEqual(await gridRows(page), [], `${item} 07/${day} protocol ${protocol} port "${port}"`);
        }
      }
      await select(page, { month: '07', day });
      await page.selectOption('#adProto', '0');
      await page.fill('#adPort', '8080');
      await submit(page, 'button[value="IWOKbtn"]');
      assert.equal((await gridRows(page)).length, 1, `${item} 07/${day}: a port that rows have is listed`);
    }
  }

  // The ranking lists the empty port of ICMP; its link opens an empty sub-report.
  await openMenu(page, 'Port1', 'Port4');
  await select(page, { month: '07', day: '06' });
  await submit(page, 'button[value="IWButton1"]');
  assert.deepEqual((await gridRows(page)).map((row) => [row[0], row[2]]), [['8080', 'TCP'], ['', 'ICMP']]);
  // The link of an empty port has no text: its cell takes the click.
  await submit(page, '#IWDBGrid tbody tr:nth-child(2) td:first-child');
  assert.equal((await page.textContent('#IWRectangle1')).trim(), 'Port 目地IP統計:');
  assert.equal(await selectedText(page, '#adProto'), 'ICMP');
  assert.deepEqual(await gridRows(page), []);
  assert.deepEqual(page.alerts, []);
  await page.context().close();
});

test('host and port names are cut to the width of their field, in the grid and in the CSV', async () => {
  const localName = '會議室電腦'.repeat(12);  // 60 characters, in a field of 50
  const remoteName = 'proxy-' + 'x'.repeat(64);  // 70 characters, in a field of 100
  const cases = [
    // group, item, Ok, fields of a sub-report, column, expected first row's text
    ['Port1', 'Port4', 'IWButton1', {}, 1, 'http-alternate-proxy'],
    ['N2', 'N3', 'IWButton1', {}, 1, localName.slice(0, 50)],
    ['Port1', 'Port5', 'IWOKbtn', { '#adPort': '8080' }, 1, localName.slice(0, 50)],
    ['Port1', 'PortIP1', 'IWOKbtn', { '#adPort': '8080' }, 1, remoteName],
    ['N2', 'PORT2', 'IWOKbtn', { '#adip': '192.168.1.32' }, 1, remoteName],
  ];
  const page = await newSession();
  for (const [group, item, ok, fields, column, expected] of cases) {
    await openMenu(page, group, item);
    await select(page, { month: '07', day: '06' });
    for (const [selector, value] of Object.entries(fields)) await page.fill(selector, value);
    await submit(page, `button[value="${ok}"]`);
    const grid = await gridRows(page);
    assert.equal(grid[0][column], expected, item);
    const csv = await page.evaluate(async (url) => (await fetch(url)).text(), await page.getAttribute('#csv-download', 'href'));
    assert.equal(parseCsv(csv.replace(/^\uFEFF/, ''))[1][column], expected, `${item} CSV`);
  }
  assert.deepEqual(page.alerts, []);
  await page.context().close();
});

test('a host-name database that cannot be opened: port sub-reports keep their result, user pages empty theirs',
  async () => {
    const cases = [
      ['Port1', 'PortIP1', { '#adPort': '80' }, true],
      ['Port1', 'Port5', { '#adPort': '80' }, true],
      ['N2', 'PORT2', { '#adip': '192.168.1.21' }, false],
    ];
    const page = await newSession();
    for (const [group, item, fields, keeps] of cases) {
      await openMenu(page, group, item);
      await select(page, { month: '07', day: '05' });
      for (const [selector, value] of Object.entries(fields)) await page.fill(selector, value);
      await submit(page, 'button[value="IWOKbtn"]');
      const earlier = await gridRows(page);
      assert.ok(earlier.length > 0, item);

      // 127.0.0.2 has a day file of 30 June but no host-name database.
      page.alerts = [];
      await select(page, { client: 1, month: '06', day: '30' });
      await submit(page, 'button[value="IWOKbtn"]');
      assert.equal(page.alerts.length, 1, item);
      assert.match(page.alerts[0], /127\.0\.0\.2\/dnsname\.xxx/, item);
      assert.deepEqual(await gridRows(page), keeps ? earlier : [], item);
    }
    await page.context().close();
  });

test('no language chosen, a missing language file or a folder: port names are empty and the pages work', async () => {
  const values = join(dir, 'registry', 'HKEY_LOCAL_MACHINE', 'Software', 'QuorvelNet', 'varizevazave', '1.0',
    'values.reg');
  mkdirSync(join(dir, 'program', 'language', 'Folder.lan'), { recursive: true });
  const original = readFileSync(values, 'utf8');
  const page = await newSession();
  try {
    for (const lan of ['', 'Missing.lan', 'Folder.lan']) {
      writeFileSync(values, original.replace(/"lan"="[^"]*"/, `"lan"="${lan}"`));
      await openMenu(page, 'Port1', 'Port4');
      await select(page, { month: '07', day: '05' });
      await submit(page, 'button[value="IWButton1"]');
      assert.deepEqual(await gridRows(page), [['80', '', 'TCP', '25,300.00'], ['53', '', 'UDP', '50.00'],
        ['53', '', 'TCP', '30.00']], `lan "${lan}"`);

      await openMenu(page, 'N2', 'Port3');
      await select(page, { month: '07', day: '05' });
      await page.fill('#adip', '192.168.1.22');
      await submit(page, 'button[value="IWOKbtn"]');
      assert.deepEqual(await gridRows(page), [['TCP', '80', '2,200.00'], ['UDP', '53', '50.00']], `lan "${lan}"`);
      assert.deepEqual(page.alerts, [], `lan "${lan}"`);
    }
  } finally {
    writeFileSync(values, original);
  }
  await page.context().close();
});
