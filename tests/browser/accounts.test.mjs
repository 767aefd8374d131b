// reportweb's logins in headless Chromium: accounts made with logconfig over
// the fixture's day files (report_fixture), a server over plain HTTP and one
// over HTTPS with a test certificate that this Chromium trusts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash, X509Certificate } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium } from './browser_pages.mjs';
import { startReportweb } from './report_server.mjs';

const reportweb = process.env.QV_REPORTWEB_PATH;
const fixture = process.env.QV_REPORT_FIXTURE_PATH;
const logconfig = process.env.QV_LOGCONFIG_PATH;
const alicePassword = "alice's secret";
const bobPassword = "bob's secret";

let dir;
let browser;
let base;
let tlsBase;
const servers = [];

function environment() {
  return { ...process.env, QV_REGISTRY_ROOT: join(dir, 'registry'), ASAN_OPTIONS: 'verify_asan_link_order=0' };
}

function logconfigRun(args, input) {
  execFileSync(logconfig, args, { env: environment(), input, stdio: ['pipe', 'ignore', 'inherit'] });
}

// The base64 SHA-256 of the certificate's public key, as Chromium's list of
// trusted keys takes it.
function publicKeyHash(certificateFile) {
  const key = new X509Certificate(readFileSync(certificateFile)).publicKey.export({ type: 'spki', format: 'der' });
  return createHash('sha256').update(key).digest('base64');
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'qvaccounts-'));
  execFileSync(fixture, [dir], { env: environment() });
  logconfigRun(['--add-web-user', 'alice', '--password-stdin'], alicePassword + '\n');
  logconfigRun(['--add-web-user', 'bob', '--password-stdin'], bobPassword + '\n');
  logconfigRun(['--web-user-clients', 'bob', '127.0.0.2']);
  const certificate = join(dir, 'server.crt');
  const key = join(dir, 'server.key');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-days', '2', '-subj', '/CN=localhost', '-addext', 'subjectAltName=IP:127.0.0.1,DNS:localhost',
    '-keyout', key, '-out', certificate], { stdio: 'ignore' });
  base = await startReportweb(reportweb, environment(), (child) => servers.push(child));
  tlsBase = (await startReportweb(reportweb, { ...environment(), QV_HTTPS_CERT: certificate, QV_HTTPS_KEY: key },
    (child) => servers.push(child))).replace('http:', 'https:');
  browser = await launchChromium(undefined, [`--ignore-certificate-errors-spki-list=${publicKeyHash(certificate)}`]);
});

after(async () => {
  await browser?.close();
  for (const child of servers) child.kill('SIGTERM');
  rmSync(dir, { recursive: true, force: true });
});

async function submit(page, selector) {
  await Promise.all([page.waitForEvent('load'), page.click(selector)]);
}

async function newPage(url) {
  const context = await browser.newContext();
  const page = await context.newPage();
  page.alerts = [];
  page.on('dialog', async (dialog) => { page.alerts.push(dialog.message()); await dialog.dismiss(); });
  await page.goto(url);
  return page;
}

async function logIn(page, name, password) {
  await page.fill('#name', name);
  await page.fill('#password', password);
  await submit(page, '#login button');
}

async function loggedIn(name, password, at = base) {
  const page = await newPage(at + '/');
  await logIn(page, name, password);
  assert.match(page.url(), /\/s\/[0-9a-f]{32}\/$/);
  return page;
}

// The WAN ranking of 30 June 2004 for the client at `client` in the list.
async function wanRanking(page, client = '0') {
  await page.hover('#Basefeatures1 > span');
  await submit(page, 'button[value="menu:SimpleInputForm1"]');
  await page.selectOption('#adClinetip', client);
  await page.fill('#adYear', '2004');
  await page.selectOption('#adMonth', { label: '06' });
  await page.selectOption('#adDay', { label: '30' });
  await submit(page, 'button[value="IWOKbtn"]');
}

async function gridRows(page) {
  return page.$$eval('#IWDBGrid tbody tr', (rows) => rows.map((row) =>
    [...row.querySelectorAll('td')].map((cell) => cell.textContent.trim())));
}

test('the login page in the pages\' look; a wrong password says so, a right one opens the menu with logout', async () => {
  const page = await newPage(base + '/');
  assert.equal(page.url(), base + '/');
  assert.equal((await page.textContent('#IWRectangle1')).trim(), '登入');
  assert.equal(await page.$eval('#IWFrameRegion', (frame) => getComputedStyle(frame).backgroundColor),
    'rgb(42, 89, 160)');
  assert.equal(await page.$eval('#IWImage1', (image) => image.naturalWidth), 182);
  assert.equal(await page.$('#IWMenu1'), null, 'no menu before a login');

  await logIn(page, 'alice', 'not her password');
  assert.match(await page.textContent('#login-message'), /帳號或密碼不正確/);
  assert.equal(await page.inputValue('#password'), '', 'the password is not sent back');
  await logIn(page, 'alice', alicePassword);
  assert.match(page.url(), /\/s\/[0-9a-f]{32}\/$/);
  assert.equal((await page.textContent('#logout button')).trim(), '登出');
  const [cookie, ...others] = await page.context().cookies();
  assert.deepEqual(others, []);
  assert.equal(cookie.name, 'qvsession');
  assert.equal(cookie.path, new URL(page.url()).pathname);
  assert.equal(cookie.httpOnly, true);
  assert.equal(cookie.sameSite, 'Strict');
  assert.equal(cookie.secure, false);
  assert.equal(await page.evaluate(() => document.cookie), '', 'scripts never see it');
  assert.deepEqual(page.alerts, []);
  await page.context().close();
});

test('a session URL opened in a second browser context without the cookie opens nothing', async () => {
  const page = await loggedIn('alice', alicePassword);
  await wanRanking(page);
  assert.deepEqual(await gridRows(page), [['2', '5,000.00'], ['1', '1,000.00']]);
  const url = page.url();

  const other = await newPage(url);
  assert.equal(other.url(), base + '/', 'sent to the login page');
  assert.ok(await other.isVisible('#login'));
  assert.doesNotMatch(await other.content(), /5,000|127\.0\.0\.1/);
  const csv = await other.context().request.get(url + 'result.csv', { maxRedirects: 0 });
  assert.equal(csv.status(), 303);
  assert.doesNotMatch(await csv.text(), /5000/);
  const event = await other.context().request.post(url, { form: { event: 'IWOKbtn', adClinetip: '0' },
    maxRedirects: 0 });
  assert.equal(event.status(), 303);

  // The first browser goes on, its download included.
  const download = await page.context().request.get(url + 'result.csv');
  assert.match(await download.text(), /5000/);
  await page.context().close();
  await other.context().close();
});

test('an account limited to one client lists and opens only it, also with a crafted form value', async () => {
  const page = await loggedIn('bob', bobPassword);
  await wanRanking(page);
  assert.deepEqual(await page.$$eval('#adClinetip option', (options) => options.map((o) => o.textContent)),
    ['127.0.0.2']);
  assert.deepEqual(await gridRows(page), [['3', '42.00']]);

  // The list's option made to send other positions, as a hand-made form would.
  for (const crafted of ['1', '-1', '0 ']) {
    await page.$eval('#adClinetip', (box, value) => { box.options[0].value = value; }, crafted);
    await submit(page, 'button[value="IWOKbtn"]');
    assert.doesNotMatch(await page.content(), /5,000\.00|1,000\.00/, crafted);
    assert.match(await page.textContent('#result-state'), /沒有 .*的資料檔/, crafted);
  }
  assert.deepEqual(page.alerts, []);
  await page.context().close();
});

test('logout ends the session: the login page again, and its URL opens nothing any more', async () => {
  const page = await loggedIn('alice', alicePassword);
  const url = page.url();
  await submit(page, 'button[value="logout"]');
  assert.equal(page.url(), base + '/');
  assert.ok(await page.isVisible('#login'));
  assert.deepEqual(await page.context().cookies(), []);
  await page.goto(url);
  assert.equal(page.url(), base + '/');
  await page.context().close();
});

test('over HTTPS with the certificate trusted: login, pages and a Secure cookie; plain HTTP is refused', async () => {
  const page = await loggedIn('alice', alicePassword, tlsBase);
  assert.ok(page.url().startsWith(tlsBase + '/s/'));
  await wanRanking(page);
  assert.deepEqual(await gridRows(page), [['2', '5,000.00'], ['1', '1,000.00']]);
  const [cookie] = await page.context().cookies();
  assert.equal(cookie.secure, true);
  assert.equal(cookie.httpOnly, true);

  await assert.rejects(page.goto(tlsBase.replace('https:', 'http:') + '/'), /net::ERR_/);
  await page.context().close();

  // A browser that does not trust the certificate refuses the server.
  const untrusting = await launchChromium();
  try {
    const other = await (await untrusting.newContext()).newPage();
    await assert.rejects(other.goto(tlsBase + '/'), /ERR_CERT_AUTHORITY_INVALID/);
  } finally {
    await untrusting.close();
  }
});
