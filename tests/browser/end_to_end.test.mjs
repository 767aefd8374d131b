// The whole system end to end: logconfig configures a temporary program
// folder, registry and log root; logcollector receives real UDP datagrams on
// 127.0.0.1; logmerger merges the minute file into the day file; reportweb
// shows the sums in headless Chromium. The collector's clock runs three
// minutes behind (libfaketime), so its minute file is already old enough
// for the merger, whose clock runs sixty times faster so that its first
// 60-second tick comes after one real second.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { copyFileSync, cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import dgram from 'node:dgram';
import { launchChromium } from './browser_pages.mjs';
import { startReportweb } from './report_server.mjs';

const build = {
  configDir: process.env.QV_CONFIG_BUILD_DIR,
  collector: process.env.QV_LOGCOLLECTOR_PATH,
  merger: process.env.QV_LOGMERGER_PATH,
  reportweb: process.env.QV_REPORTWEB_PATH,
  daySums: process.env.QV_DAY_SUMS_PATH,
};
const fakeTime = '/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1';

// One-row lines (DIR=, LEN=) and a two-row line (R_LEN in, S_LEN out), two WAN links.
const lines = [
  ...Array(3).fill('<4>kernel: ACCEPT IN=eth0 SRC=192.0.2.7 DST=192.168.1.10 PROTO=TCP SPT=443 DPT=50000 MARK=0x100000000 DIR=in WAN=2 LEN=1000 '),
  ...Array(2).fill('<4>kernel: ACCEPT IN=eth0 SRC=198.51.100.3 DST=192.168.1.11 PROTO=UDP SPT=53 DPT=40000 MARK=0x100000000 DIR=in WAN=1 LEN=100 '),
  '<4>kernel: ACCEPT IN=eth0 SRC=192.168.1.12 DST=203.0.113.9 PROTO=TCP SPT=40001 DPT=80 MARK=0x100000000 WAN=1 R_LEN=500 S_LEN=70 ',
  '<4>kernel: ACCEPT IN=eth0 SRC=192.168.1.12 DST=203.0.113.9 PROTO=ICMP TYPE=8 MARK=0x100000000 DIR=out WAN=2 LEN=40 ',
  '<4>kernel: DROP IN=eth0 SRC=192.0.2.66 DST=192.168.1.10 PROTO=TCP SPT=1 DPT=23 MARK=0x100000000 DIR=in WAN=2 LEN=99999 ',
];

let dir;
let children = [];
let browser;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function eventually(condition, what, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

function freeUdpPort() {
  return new Promise((resolve, reject) => {
    const socket = dgram.createSocket('udp4');
    socket.bind(0, '127.0.0.1', () => { const { port } = socket.address(); socket.close(() => resolve(port)); });
    socket.on('error', reject);
  });
}

function start(program, environment = {}) {
  const child = spawn(program, [], {
    env: { ...process.env, QV_REGISTRY_ROOT: join(dir, 'registry'), ASAN_OPTIONS: 'verify_asan_link_order=0',
      ...environment },
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  child.exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  children.push(child);
  return child;
}

function send(port, text) {
  return new Promise((resolve, reject) => {
    const socket = dgram.createSocket('udp4');
    socket.bind(0, '127.0.0.1', () => socket.send(Buffer.from(text, 'latin1'), port, '127.0.0.1', (error) => {
      socket.close();
      if (error) reject(error); else resolve();
    }));
  });
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'qve2e-'));
  const program = join(dir, 'program');
  mkdirSync(program);
  mkdirSync(join(dir, 'log'));
  copyFileSync(join(build.configDir, 'logconfig'), join(program, 'logconfig'));
  cpSync(join(build.configDir, 'language'), join(program, 'language'), { recursive: true });
  copyFileSync(join(build.configDir, 'peltrane.xxx'), join(program, 'peltrane.xxx'));
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  for (const child of children) if (child.exitCode === null) child.kill('SIGKILL');
  rmSync(dir, { recursive: true, force: true });
});

test('datagrams become minute rows, merged day sums and WAN reports in the browser', async () => {
  const udpPort = await freeUdpPort();
  execFileSync(join(dir, 'program', 'logconfig'),
    ['--set', `logpath=${join(dir, 'log')}`, '--set', `udpport=${udpPort}`, '--add-client', '127.0.0.1'],
    { env: { ...process.env, QV_REGISTRY_ROOT: join(dir, 'registry'), ASAN_OPTIONS: 'verify_asan_link_order=0' } });
  const client = join(dir, 'log', '127.0.0.1');
  assert.ok(existsSync(join(client, 'dnsname.xxx')), 'logconfig provisions the client directory');

  // The collector, three minutes behind.
  const collector = start(build.collector, { LD_PRELOAD: fakeTime, FAKETIME: '-3m' });
  const minuteFiles = () => readdirSync(client).filter((name) => /^\d{12}\.ldt$/.test(name));
  // Until the collector listens, datagrams are lost: probe with a line that stores nothing.
  await eventually(() => minuteFiles().length > 0 || (send(udpPort, 'probe'), false), 'the collector to listen');
  for (const line of lines) await send(udpPort, line);
  await sleep(500);  // rows are committed within about 100 ms
  collector.kill('SIGTERM');
  assert.equal(await collector.exited, 0);
  const [minuteFile] = minuteFiles();
  assert.ok(minuteFile, 'a minute file appeared');
  const stamp = minuteFile.slice(0, 12);
  const dayFile = join(client, `${stamp.slice(0, 8)}.xxx`);

  // The merger, sixty times faster: its first tick merges that minute.
  const merger = start(build.merger, { LD_PRELOAD: fakeTime, FAKETIME: '+0 x60' });
  await eventually(() => minuteFiles().length === 0 && existsSync(dayFile), 'the merge');
  merger.kill('SIGTERM');
  assert.equal(await merger.exited, 0);
  const sums = execFileSync(build.daySums, [dayFile]).toString().trim().split('\n');
  assert.deepEqual(sums, ['in 1 700', 'in 2 3000', 'out 1 70', 'out 2 40']);

  // The reports.
  const base = await startReportweb(build.reportweb, { ...process.env, QV_REGISTRY_ROOT: join(dir, 'registry'),
    ASAN_OPTIONS: 'verify_asan_link_order=0' }, (child) => children.push(child));
  const page = await browser.newPage();
  const alerts = [];
  page.on('dialog', async (dialog) => { alerts.push(dialog.message()); await dialog.dismiss(); });
  await page.goto(`${base}/`);
  const submit = (selector) => Promise.all([page.waitForEvent('load'), page.click(selector)]);
  const rows = () => page.$$eval('#IWDBGrid tbody tr', (all) => all.map((row) =>
    [...row.querySelectorAll('td')].map((cell) => cell.textContent.trim())));
  const choose = async (upload) => {
    await page.fill('#adYear', stamp.slice(0, 4));
    await page.selectOption('#adMonth', { label: stamp.slice(4, 6) });
    await page.selectOption('#adDay', { label: stamp.slice(6, 8) });
    await page.selectOption('#adDir', upload ? '1' : '0');
    await submit('button[value="IWOKbtn"]');
  };

  await page.hover('#Basefeatures1 > span');
  await submit('button[value="menu:SimpleInputForm1"]');
  await choose(false);
  assert.deepEqual(await rows(), [['2', '3,000.00'], ['1', '700.00']]);
  await choose(true);
  assert.deepEqual(await rows(), [['1', '70.00'], ['2', '40.00']]);

  await choose(false);
  await submit('button[value="Gobtn"]');
  assert.equal((await page.textContent('#IWRectangle1')).trim(), 'Wan 日流量分析:');
  assert.equal(await page.inputValue('#adWan'), '2');
  assert.deepEqual(await rows(), [[stamp.slice(8, 10), '3,000.00', '0.83']]);
  assert.deepEqual(alerts, []);
});
