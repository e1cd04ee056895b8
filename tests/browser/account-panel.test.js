// The desktop account panel, the browser hand-off and the workspace's site links on the real
// workspace page in Chromium, inside the stand-in for the program (its open_external calls are
// the system opener here) against the account-service double.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';
import { createNative, openDesktopPage } from './lib/desktop-standin.mjs';
import { poll } from '../lib/wait.mjs';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const ALICE = { email: 'alice<b>&amp;</b>@example.com', password: 'correct horse', name: 'Alice', emailVerified: true };
const SHOTS = process.env.OV_SCREENSHOTS || '';

let svc;
let server;
let browser;

before(async () => {
  ({ browser, server, svc } = await startBrowserAndServer({ root: REPO }, { accountService: true }));
});

after(() => stopBrowserAndServer(browser, server, svc));

beforeEach(() => {
  svc.control.reset();
  svc.control.addUser(ALICE);
});

const PAGE = () => server.url + '/app/index.html';

// Signed in with a stored key, the workspace showing and the app bar taken over.
async function openSignedIn(options) {
  const native = createNative(svc, options);
  native.keychain = svc.control.issueKey(ALICE.email);
  const opened = await openDesktopPage(browser, PAGE(), native);
  await opened.page.waitForFunction(() => {
    const s = document.getElementById('kv-auth');
    const bar = document.getElementById('appbar');
    return s && s.hidden && !document.getElementById('abAccount').hidden && bar.dataset.kvDesktop === '1';
  });
  return { native, ...opened };
}

const panelState = (page) => page.evaluate(() => {
  const p = document.getElementById('kv-account');
  const shown = Boolean(p && !p.hidden && getComputedStyle(p).display !== 'none');
  return {
    shown,
    z: p ? getComputedStyle(p).zIndex : null,
    title: p?.querySelector('[role="heading"]')?.textContent ?? null,
    sub: document.getElementById('kv-ac-sub')?.textContent ?? null,
    cards: p ? [...p.querySelectorAll('.kv-ac-card')].map((c) => c.textContent) : [],
    buttons: p ? [...p.querySelectorAll('button')].map((b) => b.textContent) : [],
    injected: p ? p.querySelectorAll('b, img').length : 0,
  };
});

const waitPanel = (page, sub) => page.waitForFunction((want) => {
  const p = document.getElementById('kv-account');
  if (want === null) return p && p.hidden;
  return p && !p.hidden && document.getElementById('kv-ac-sub')?.textContent === want;
}, sub);

const opened = (native) => native.called('open_external').map((c) => c.args.path);

test('the panel: the account, a refusal closes it, offline says so', async () => {
  const { native, context, page, errors } = await openSignedIn();
  await page.click('#abAccount');
  await waitPanel(page, ALICE.email);
  let s = await panelState(page);
  assert.equal(s.z, '8500');
  assert.equal(s.title, 'Account');
  assert.deepEqual(s.cards, ['SettingsChanging your email or password, and deleting your account, open on the web.Account settings ↗Sign out']);
  assert.deepEqual(s.buttons, ['Back', 'Account settings ↗', 'Sign out']);
  assert.equal(s.injected, 0, 'the address is text, not markup');
  if (SHOTS) await page.screenshot({ path: path.join(SHOTS, 'account-panel.png') });

  await page.click('#kv-ac-close');
  await waitPanel(page, null);
  assert.equal(page.url(), PAGE());

  const cases = [
    { name: '401 with a JSON body closes the panel', fault: { path: '/api/auth/me', status: 401, body: { error: 'unauthorized' } }, sub: null },
    { name: 'a reply without a user closes it', fault: { path: '/api/auth/me', status: 200, body: { legal: { revision: 'r' } } }, sub: null },
    { name: 'offline: could not load', fault: { path: '/api/auth/me', drop: true }, sub: 'Could not load', card: 'Could not reach Orlavoce. Check your connection and try again.' },
    { name: 'a body that is not JSON: could not load', fault: { path: '/api/auth/me', status: 200, body: '<html>portal</html>', headers: { 'content-type': 'text/html' } }, sub: 'Could not load', card: 'Could not reach Orlavoce. Check your connection and try again.' },
  ];
  for (const c of cases) {
    svc.control.fault(c.fault);
    await page.evaluate(() => window.__KV_DESKTOP__.showAccount());
    await waitPanel(page, c.sub);
    s = await panelState(page);
    if (c.card) assert.deepEqual(s.cards, [c.card], c.name);
    if (c.card) assert.deepEqual(s.buttons, ['Back'], c.name);
    await page.evaluate(() => window.__KV_DESKTOP__.showAccount());
    await waitPanel(page, ALICE.email);
  }
  assert.equal(native.called('auth_sign_out').length, 0, 'the panel itself never signs out');
  assert.deepEqual(errors, []);
  await context.close();
});

test('"Account settings ↗" opens the one-time hand-off, never the device key', async () => {
  const { native, context, page } = await openSignedIn();
  await page.click('#abAccount');
  await waitPanel(page, ALICE.email);
  svc.control.clearLog();
  await page.click('#kv-ac-settings');
  await page.waitForFunction(() => true);
  const until = (n) => poll(() => opened(native).length >= n, { what: `${n} page(s) opened by the system opener` });
  await until(1);
  const [req] = svc.log().filter((r) => r.path === '/api/auth/handoff');
  assert.equal(req.method, 'POST');
  assert.deepEqual(JSON.parse(req.body), { dest: '/account/settings' });
  assert.equal(req.authorization, `Bearer ${native.keychain}`, 'the proxy adds the key to the request, not the page');
  const [url] = opened(native);
  assert.match(url, /^\/auth\/handoff\?code=[\w-]+&dest=%2Faccount%2Fsettings$/);
  assert.equal(url.includes(native.keychain), false);
  assert.equal(native.called('open_external').some((c) => JSON.stringify(c.args).includes(native.keychain)), false);

  // A failing or odd hand-off falls back to the destination itself.
  const fallbacks = [
    { name: 'server error', fault: { path: '/api/auth/handoff', status: 500, body: { error: 'boom' } } },
    { name: 'no reply', fault: { path: '/api/auth/handoff', drop: true } },
    { name: 'not JSON', fault: { path: '/api/auth/handoff', status: 200, body: 'nope', headers: { 'content-type': 'text/plain' } } },
    { name: 'another host', fault: { path: '/api/auth/handoff', status: 200, body: { path: '//evil.example/steal' } } },
  ];
  for (const [i, c] of fallbacks.entries()) {
    svc.control.fault(c.fault);
    await page.click('#kv-ac-settings');
    await until(i + 2);
    assert.equal(opened(native)[i + 1], '/account/settings', c.name);
  }
  assert.equal(page.url(), PAGE());
  await context.close();
});

test('"Account settings ↗" with no browser to open says so and names the page', async () => {
  const { context, page } = await openSignedIn({ openFails: 'Operation not supported' });
  await page.click('#abAccount');
  await waitPanel(page, ALICE.email);
  await page.click('#kv-ac-settings');
  await page.waitForFunction(() => document.getElementById('kv-notice'));
  const base = await page.evaluate(() => window.__KV_DESKTOP__.baseUrl || '');
  assert.equal(await page.textContent('#kv-notice'),
    `Could not open the browser (Operation not supported). Open ${base}/account/settings in a browser yourself.`);
  await context.close();
});

test('every site link of the workspace stays in the workspace and opens the website', async () => {
  const { native, context, page, errors } = await openSignedIn({ openFails: undefined });
  const popups = [];
  context.on('page', (p) => popups.push(p.url()));
  let navigations = 0;
  page.on('framenavigated', (f) => { if (f === page.mainFrame()) navigations += 1; });
  // The terms notice shows for this account's revision; its links open a new window.
  await page.waitForSelector('#legalNotice:not([hidden])');
  const links = [
    { sel: '#appbar a.brand', path: '/' },
    { sel: '#appbar a.ab-help', path: '/help' },
    { sel: '#legalNotice a[href="/terms"]', path: '/terms' },
    { sel: '#legalNotice a[href="/privacy"]', path: '/privacy' },
  ];
  for (const l of links) {
    const before = opened(native).length;
    if (l.script) await page.$eval(l.sel, (a) => a.click());
    else await page.click(l.sel);
    await page.waitForFunction(() => true);
    while (opened(native).length === before) await new Promise((r) => setTimeout(r, 20));
    assert.equal(opened(native).at(-1), l.path, l.sel);
    if (!l.script) {
      await page.click(l.sel, { button: 'middle' });
      await page.click(l.sel, { modifiers: ['Control'] });
    }
  }
  // The phone-controller link pairs in the workspace itself: nothing opens, nothing navigates.
  await page.$eval('#usePhoneLink', (a) => a.click());
  await page.click('#abAccount');
  await waitPanel(page, ALICE.email);
  await page.click('#kv-ac-close');
  await page.click('#abSignin', { force: true }).catch(() => page.$eval('#abSignin', (a) => a.click()));
  await page.$eval('#abSignin', (a) => a.click());
  // Give any navigation or new window the chance to happen.
  await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
  assert.equal(page.url(), PAGE());
  assert.equal(navigations, 0);
  assert.deepEqual(popups, []);
  assert.equal(opened(native).includes('/account'), false, 'Account opens the panel, not the website');
  assert.equal(opened(native).includes('/login'), false);
  assert.equal(opened(native).some((p) => p.startsWith('/remote')), false, 'the phone link pairs here');
  assert.deepEqual(errors, []);
  await context.close();
});

test('Sign out in the app bar and in the panel run only the desktop sign-out', async () => {
  for (const via of ['appbar', 'panel']) {
    svc.control.reset();
    svc.control.addUser(ALICE);
    const { native, context, page } = await openSignedIn();
    if (via === 'appbar') {
      await page.click('#abSignout');
    } else {
      await page.click('#abAccount');
      await waitPanel(page, ALICE.email);
      await page.click('#kv-ac-signout');
    }
    await page.waitForFunction(() => document.getElementById('kv-a-go'));
    assert.deepEqual(native.called('auth_sign_out').map((c) => c.args), [{ revoke: true }], via);
    assert.equal(svc.log().some((r) => r.path === '/api/auth/logout'), false, `${via}: no web sign-out`);
    assert.equal(svc.log().filter((r) => r.path === '/api/auth/device-logout').length, 1, via);
    assert.equal(new URL(page.url()).pathname, '/app/index.html', via);
    await context.close();
  }
});
