// The desktop sign-in screen and gate on the real workspace page in Chromium, inside a
// stand-in for the program whose native side answers the account commands against the
// account-service double.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';
import { createNative, openDesktopPage } from './lib/desktop-standin.mjs';
import { pauseAhead } from './lib/pause-clock.mjs';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const ALICE = { email: 'alice@example.com', password: 'correct horse', name: 'Alice', emailVerified: true };
const SHOTS = process.env.OV_SCREENSHOTS || '';

let svc;
let server;
let browser;

before(async () => {
  ({ browser, server, svc } = await startBrowserAndServer({ root: REPO }, { accountService: true }));
});

after(() => stopBrowserAndServer(browser, server, svc));

beforeEach(() => svc.control.reset());

const PAGE = () => server.url + '/app/index.html';

async function open(native, opts) {
  return openDesktopPage(browser, PAGE(), native, opts);
}

const screenState = (page) => page.evaluate(() => {
  const s = document.getElementById('kv-auth');
  const q = (id) => document.getElementById(id);
  return {
    shown: Boolean(s && !s.hidden && getComputedStyle(s).display !== 'none'),
    z: s ? getComputedStyle(s).zIndex : null,
    heading: s?.querySelector('h1')?.textContent ?? null,
    text: s?.textContent ?? '',
    msg: q('kv-a-msg')?.textContent ?? null,
    msgColour: q('kv-a-msg') ? getComputedStyle(q('kv-a-msg')).color : null,
    go: q('kv-a-go') ? { text: q('kv-a-go').textContent, disabled: q('kv-a-go').disabled } : null,
    email: q('kv-a-email')?.value ?? null,
    focused: document.activeElement?.id || '',
    signedIn: window.__KV_DESKTOP__?.signedIn,
    user: window.__KV_DESKTOP__?.user ?? null,
  };
});

const waitMode = (page, probe) => page.waitForFunction((sel) => {
  const s = document.getElementById('kv-auth');
  if (sel === 'hidden') return s && s.hidden && window.__kvSigninSeen !== undefined;
  return s && !s.hidden && s.querySelector(sel);
}, probe);

const waitMsg = (page, text) => page.waitForFunction((t) => document.getElementById('kv-a-msg')?.textContent === t, text);

// Records the sign-in event before the page's own scripts run.
const SIGNIN_SPY = () => {
  window.addEventListener('kv-desktop-signin', (e) => {
    window.__kvSigninSeen = e.detail;
    window.__kvOrder = (window.__kvOrder || []).concat('signin');
  });
  window.addEventListener('focus', () => { window.__kvOrder = (window.__kvOrder || []).concat('focus'); });
};

async function fill(page, fields) {
  for (const [id, value] of Object.entries(fields)) await page.fill(`#${id}`, value);
}

test('no stored key: the sign-in form at z-index 9000, its checks and messages', async () => {
  const native = createNative(svc);
  const { context, page, errors } = await open(native);
  await waitMode(page, '#kv-a-go');
  let s = await screenState(page);
  assert.equal(s.shown, true);
  assert.equal(s.z, '9000');
  assert.equal(s.heading, 'Sign in');
  assert.match(s.text, /^Orlavoce/);
  assert.deepEqual(s.go, { text: 'Sign in', disabled: false });
  await page.waitForFunction(() => document.activeElement?.id === 'kv-a-email');
  assert.equal(native.called('api_fetch').some((c) => c.args.req.path === '/api/auth/me'), true, 'the app bar checks too');

  const cases = [
    { fields: { 'kv-a-email': '', 'kv-a-pass': '' }, msg: 'Enter your email and password.' },
    { fields: { 'kv-a-email': '   ', 'kv-a-pass': 'x' }, msg: 'Enter your email and password.' },
    { fields: { 'kv-a-email': 'nobody@example.com', 'kv-a-pass': 'nope' }, msg: 'Email or password is incorrect.' },
  ];
  for (const c of cases) {
    await fill(page, c.fields);
    await page.click('#kv-a-go');
    await waitMsg(page, c.msg);
  }
  s = await screenState(page);
  assert.equal(s.msgColour, 'rgb(255, 156, 140)');
  assert.deepEqual(s.go, { text: 'Sign in', disabled: false });

  // A refusal of another status shows the service's own message, without a leading "Error:".
  svc.control.fault({ method: 'POST', path: '/api/auth/device-login', status: 429, body: { message: 'Error:  Too many attempts. Wait a minute.' } });
  await fill(page, { 'kv-a-email': ALICE.email, 'kv-a-pass': 'whatever' });
  await page.press('#kv-a-pass', 'Enter');
  await waitMsg(page, 'Too many attempts. Wait a minute.');
  svc.control.fault({ method: 'POST', path: '/api/auth/device-login', status: 503, body: '' });
  await page.click('#kv-a-go');
  await waitMsg(page, 'request failed (503)');
  assert.equal(native.keychain, null);
  assert.deepEqual(errors, []);
  await context.close();
});

// The page's markup paints before its modules have run; the workspace (here: the library's
// heading and toolbar) must not show through meanwhile, signed in or not.
test('the workspace stays covered while the page\'s scripts are still loading', async () => {
  const native = createNative(svc);
  const { context, page } = await openDesktopPage(browser, null, native);
  let release;
  const held = new Promise((r) => { release = r; });
  await page.route('**/js/main.js', async (route) => { await held; await route.continue(); });
  await page.goto(PAGE(), { waitUntil: 'commit' });
  await page.waitForFunction(() => document.getElementById('startBtn'));
  const seen = await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => {
    const at = (id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return Boolean(hit && hit.closest('#libraryView, #appbar'));
    };
    resolve({ heading: at('libHeading'), search: at('libFilter'), appbar: at('appbar') });
  }))));
  release();
  assert.deepEqual(seen, { heading: false, search: false, appbar: false });
  await waitMode(page, '#kv-a-go');
  await context.close();
});

test('sign-up: consent gates the button, the address carries over, the confirmation screen escapes the address', async () => {
  const native = createNative(svc);
  const { context, page, errors } = await open(native, { clock: false });
  await waitMode(page, '#kv-a-go');
  await page.fill('#kv-a-email', 'new<b>x</b>@example.com');
  await page.click('#kv-a-swap');
  await waitMode(page, '#kv-a-consent');
  let s = await screenState(page);
  assert.equal(s.heading, 'Create your account');
  assert.equal(s.email, 'new<b>x</b>@example.com');
  assert.deepEqual(s.go, { text: 'Create account', disabled: true });
  await page.waitForFunction(() => document.activeElement?.id === 'kv-a-pass');
  const labels = await page.$$eval('#kv-auth label', (ls) => ls.map((l) => l.textContent.replace(/\s+/g, ' ').trim()));
  assert.deepEqual(labels.slice(0, 3), ['Name (optional)', 'Email', 'Password']);
  assert.equal(labels[3], 'I agree to the Terms of Service and Privacy Policy.');

  await page.fill('#kv-a-pass', 'pw-123456');
  await page.press('#kv-a-pass', 'Enter');
  await waitMsg(page, 'Please agree to the Terms of Service and Privacy Policy.');
  assert.equal(svc.log().some((r) => r.path === '/api/auth/signup'), false);

  await page.check('#kv-a-consent');
  assert.equal((await screenState(page)).go.disabled, false);
  await page.uncheck('#kv-a-consent');
  assert.equal((await screenState(page)).go.disabled, true);
  await page.check('#kv-a-consent');
  await page.fill('#kv-a-name', '  Newcomer ');
  await page.click('#kv-a-go');
  await waitMode(page, '#kv-a-continue');
  s = await screenState(page);
  assert.equal(s.heading, 'Confirm your email');
  assert.equal(s.text.includes('We sent a link to new<b>x</b>@example.com. Open it, then continue.'), true);
  assert.equal(await page.$$eval('#kv-auth b', (bs) => bs.map((b) => b.textContent)).then((t) => t.includes('new<b>x</b>@example.com')), true);
  assert.equal(await page.$('#kv-auth b b'), null, 'the address is text, not markup');
  const signup = svc.log().find((r) => r.path === '/api/auth/signup');
  assert.deepEqual(JSON.parse(signup.body), { email: 'new<b>x</b>@example.com', password: 'pw-123456', name: 'Newcomer', consent: true });
  const login = svc.log().find((r) => r.path === '/api/auth/device-login');
  assert.deepEqual(JSON.parse(login.body), { email: 'new<b>x</b>@example.com', installation_id: 'standin-install-01', label: 'Desktop', password: 'pw-123456' });
  assert.equal(s.signedIn, true);
  assert.notEqual(native.keychain, null);

  // Resend: the service cannot send mail, then it can.
  svc.control.set({ mailConfigured: false });
  await page.click('#kv-a-resend');
  await waitMsg(page, 'Email is not configured on the server — contact support.');
  assert.equal(await page.textContent('#kv-a-resend'), 'Resend email');
  svc.control.set({ mailConfigured: true });
  await page.click('#kv-a-resend');
  await waitMsg(page, 'Sent. Check your inbox, and your spam folder.');
  assert.equal((await screenState(page)).msgColour, 'rgb(143, 224, 176)');

  // Still unconfirmed: the check keeps the confirmation screen; confirmed: the workspace opens.
  await page.click('#kv-a-continue');
  await waitMode(page, '#kv-a-continue');
  await waitMsg(page, 'Your address is not confirmed yet. Open the link we sent to new<b>x</b>@example.com, then continue.');
  svc.control.addUser({ email: 'new<b>x</b>@example.com', password: 'pw-123456', emailVerified: true });
  await page.click('#kv-a-continue');
  await page.waitForFunction(() => document.getElementById('kv-auth').hidden);
  assert.equal((await screenState(page)).user.email, 'new<b>x</b>@example.com');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a service that cannot send mail: the screen says how to confirm, continue says why it waits, confirming is good news', async () => {
  svc.control.set({ confirmOnRequest: true });
  const native = createNative(svc);
  const { context, page, errors } = await open(native, { clock: false });
  await waitMode(page, '#kv-a-go');
  await page.click('#kv-a-swap');
  await waitMode(page, '#kv-a-consent');
  await fill(page, { 'kv-a-email': 'fresh@example.com', 'kv-a-pass': 'pw-123456' });
  await page.check('#kv-a-consent');
  await page.click('#kv-a-go');
  await waitMode(page, '#kv-a-continue');
  let s = await screenState(page);
  assert.equal(s.text.includes('We sent'), false);
  assert.equal(s.text.includes('This computer’s account service cannot send email, so no link was sent to fresh@example.com. ' +
    'Choose “Confirm this address” below, then continue.'), true, s.text);
  assert.equal(await page.textContent('#kv-a-resend'), 'Confirm this address');
  // The steps in the order they are done: confirming the address comes before continuing.
  const order = await page.evaluate(() => [...document.querySelectorAll('#kv-auth button')].map((b) => b.id));
  assert.deepEqual(order, ['kv-a-resend', 'kv-a-continue', 'kv-a-out']);
  if (SHOTS) await page.screenshot({ path: path.join(SHOTS, 'confirm-without-mail.png') });

  await page.click('#kv-a-continue');
  await waitMsg(page, 'fresh@example.com is not confirmed yet. Choose “Confirm this address” first.');
  assert.equal((await screenState(page)).msgColour, 'rgb(255, 156, 140)');

  await page.click('#kv-a-resend');
  await waitMsg(page, 'This local account service cannot send email, so it has confirmed fresh@example.com instead. Choose “I\'ve confirmed — continue”.');
  s = await screenState(page);
  assert.equal(s.msgColour, 'rgb(143, 224, 176)', 'a confirmation is good news');
  assert.equal(await page.textContent('#kv-a-resend'), 'Confirm this address');

  await page.click('#kv-a-continue');
  await page.waitForFunction(() => document.getElementById('kv-auth').hidden);
  // the account just agreed to these terms: the app bar does not call them updated
  await page.waitForFunction(() => !document.getElementById('abSignout').hidden);
  assert.equal(await page.evaluate(() => document.getElementById('legalNotice').hidden), true);
  assert.deepEqual(errors, []);
  await context.close();
});

test('signing in hides the screen, sends the sign-in event then focus, and the app bar switches', async () => {
  svc.control.addUser(ALICE);
  const native = createNative(svc);
  const { context, page, errors } = await openDesktopPage(browser, null, native);
  await page.addInitScript(SIGNIN_SPY);
  await page.goto(PAGE());
  await waitMode(page, '#kv-a-go');
  await fill(page, { 'kv-a-email': `  ${ALICE.email} `, 'kv-a-pass': ALICE.password });
  await page.click('#kv-a-go');
  await waitMode(page, 'hidden');
  const got = await page.evaluate(() => ({ seen: window.__kvSigninSeen, order: window.__kvOrder.slice(-2) }));
  assert.equal(got.seen.email, ALICE.email);
  assert.equal('key' in got.seen, false, 'the page never sees the key');
  assert.deepEqual(got.order, ['signin', 'focus']);
  await page.waitForFunction(() => !document.getElementById('abSignout').hidden && document.getElementById('abSignin').hidden);
  await page.waitForFunction(() => (JSON.parse(localStorage.getItem('ov_lib_active') || '""') || '').length > 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the check at start with a stored key, as a table of what the service says', async () => {
  const cases = [
    { name: 'verified user', setup: () => {}, expect: { hidden: true, email: ALICE.email } },
    { name: 'service unreachable: the workspace opens offline', setup: () => svc.control.fault({ path: '/api/auth/me', drop: true, times: 10 }), expect: { hidden: true, email: null } },
    { name: 'server error: offline as well', setup: () => svc.control.fault({ path: '/api/auth/me', status: 500, body: { error: 'boom' }, times: 10 }), expect: { hidden: true, email: null } },
    { name: 'a 2xx page that is not JSON tells nothing', setup: () => svc.control.fault({ path: '/api/auth/me', status: 200, body: '<html>portal</html>', headers: { 'content-type': 'text/html' }, times: 10 }), expect: { hidden: true, email: null, keeps: true } },
    { name: 'refused with 401', setup: () => svc.control.fault({ path: '/api/auth/me', status: 401, body: { error: 'unauthorized' }, times: 10 }), expect: { form: true, msg: 'This computer was signed out of your account. Sign in again to continue.', removed: true } },
    { name: 'refused with 403', setup: () => svc.control.fault({ path: '/api/auth/me', status: 403, body: { error: 'suspended' }, times: 10 }), expect: { form: true, msg: 'This computer was signed out of your account. Sign in again to continue.', removed: true } },
    { name: 'an answer without a user', setup: () => svc.control.fault({ path: '/api/auth/me', status: 200, body: { legal: { revision: 'r1' } }, times: 10 }), expect: { form: true, msg: '', removed: true } },
    { name: 'unverified user', setup: () => svc.control.addUser({ ...ALICE, emailVerified: false }), expect: { continue: true } },
  ];
  for (const c of cases) {
    svc.control.reset();
    svc.control.addUser(ALICE);
    const native = createNative(svc);
    native.keychain = svc.control.issueKey(ALICE.email);
    c.setup();
    const { context, page, errors } = await openDesktopPage(browser, null, native);
    await page.addInitScript(SIGNIN_SPY);
    await page.goto(PAGE());
    if (c.expect.hidden) await waitMode(page, 'hidden');
    else await waitMode(page, c.expect.form ? '#kv-a-go' : '#kv-a-continue');
    const s = await screenState(page);
    if (c.expect.hidden) {
      assert.equal(s.shown, false, c.name);
      const seen = await page.evaluate(() => window.__kvSigninSeen);
      assert.equal(seen ? seen.email : null, c.expect.email, c.name);
      assert.equal(s.signedIn, true, c.name);
    }
    if (c.expect.form) {
      assert.equal(s.heading, 'Sign in', c.name);
      assert.equal(s.msg, c.expect.msg, c.name);
      assert.equal(s.signedIn, false, c.name);
    }
    const outs = native.called('auth_sign_out');
    if (c.expect.removed) {
      assert.deepEqual(outs.map((o) => o.args), [{ revoke: false }], c.name);
      assert.equal(svc.log().some((r) => r.path === '/api/auth/device-logout'), false, `${c.name}: no revocation request`);
    } else {
      assert.equal(outs.length, 0, c.name);
    }
    if (c.expect.keeps) assert.notEqual(native.keychain, null, c.name);
    assert.deepEqual(errors, [], c.name);
    await context.close();
  }
});

test('auth_load outcomes and launch arguments', async () => {
  const keychainText = 'Could not read the saved sign-in from your keyring. Sign in again, or unlock the login keyring in your desktop’s passwords and keys tool and restart Orlavoce.';
  const cases = [
    { name: 'keychain error', options: { load: { signedIn: false, removalPending: false, keychainError: 'locked' } }, msg: keychainText },
    { name: 'keychain error with removal pending', options: { load: { signedIn: false, removalPending: true, keychainError: 'locked' } }, msg: '' },
    { name: '--no-auth', options: { args: ['--no-auth'] }, msg: '', noLoad: true },
  ];
  for (const c of cases) {
    const native = createNative(svc, c.options);
    native.keychain = 'a-key-that-no-one-should-load';
    const { context, page } = await open(native);
    await waitMode(page, '#kv-a-go');
    const s = await screenState(page);
    assert.equal(s.msg, c.msg, c.name);
    assert.equal(native.called('auth_load').length, c.noLoad ? 0 : 1, c.name);
    await context.close();
  }
});

test('the check has a deadline: a hung keychain or service does not freeze "Checking your account…"', async () => {
  // auth_load never answers: the form shows with the keychain message after 15 seconds.
  let native = createNative(svc, { load: 'hang' });
  let opened = await open(native, { clock: true });
  await page0(opened.page).waitFor('Checking your account…');
  // 14 seconds after auth_load was asked, on the page's clock: a slow page load must not eat them.
  const askedAt = native.called('auth_load')[0].pageAt;
  const pausedAt = await pauseAhead(opened.page);
  await opened.page.clock.runFor(14000 - (pausedAt - askedAt));
  assert.equal((await screenState(opened.page)).text, 'Checking your account…');
  await opened.page.clock.runFor(1500);
  await waitMode(opened.page, '#kv-a-go');
  assert.equal((await screenState(opened.page)).msg, 'Could not read the saved sign-in from your keyring. Sign in again, or unlock the login keyring in your desktop’s passwords and keys tool and restart Orlavoce.');
  await opened.context.close();

  // The user check hangs with a stored key: the workspace opens offline on the key.
  svc.control.addUser(ALICE);
  native = createNative(svc);
  native.keychain = svc.control.issueKey(ALICE.email);
  svc.control.fault({ path: '/api/auth/me', hang: true, times: 10 });
  opened = await open(native, { clock: true });
  await page0(opened.page).waitFor('Checking your account…');
  await opened.page.waitForFunction(() => window.__KV_DESKTOP__.signedIn === true);
  await opened.page.clock.runFor(15500);
  await opened.page.waitForFunction(() => document.getElementById('kv-auth').hidden);
  assert.equal((await screenState(opened.page)).user, null);
  // ... and from "I've confirmed — continue" the check insists on an answer.
  const forced = opened.page.evaluate(() => window.__KV_DESKTOP__.reloadAccount());
  await page0(opened.page).waitFor('Checking your account…');
  await opened.page.clock.runFor(15500);
  await forced;
  await waitMode(opened.page, '#kv-a-go');
  assert.equal((await screenState(opened.page)).msg, 'Could not reach Orlavoce. Check your connection.');
  svc.control.release();
  await opened.context.close();

  // A device login that never answers releases the form after 30 seconds.
  native = createNative(svc, { signIn: 'hang' });
  opened = await open(native, { clock: true });
  await waitMode(opened.page, '#kv-a-go');
  await fill(opened.page, { 'kv-a-email': ALICE.email, 'kv-a-pass': ALICE.password });
  await opened.page.click('#kv-a-go');
  assert.deepEqual((await screenState(opened.page)).go, { text: 'Signing in…', disabled: true });
  await opened.page.clock.runFor(30500);
  await waitMsg(opened.page, 'Orlavoce did not answer in time. Check your connection and try again.');
  assert.deepEqual((await screenState(opened.page)).go, { text: 'Sign in', disabled: false });
  await opened.context.close();
});

function page0(page) {
  return {
    waitFor: (text) => page.waitForFunction((t) => {
      const s = document.getElementById('kv-auth');
      return s && !s.hidden && s.textContent === t;
    }, text),
  };
}

test('the keychain refuses the new key: the native text shows and nothing is kept', async () => {
  svc.control.addUser(ALICE);
  const native = createNative(svc, { storeFails: 'collection is locked' });
  const { context, page } = await open(native);
  await waitMode(page, '#kv-a-go');
  await fill(page, { 'kv-a-email': ALICE.email, 'kv-a-pass': ALICE.password });
  await page.click('#kv-a-go');
  await waitMsg(page, 'Signed in, but the key could not be saved to your keyring (collection is locked). Try again.');
  assert.equal((await screenState(page)).signedIn, false);
  await context.close();
});

test('the keychain refuses the key of a new account: the retry is a sign-in to that account, not a second sign-up', async () => {
  const native = createNative(svc, { storeFails: 'no default keyring' });
  const { context, page } = await open(native);
  await waitMode(page, '#kv-a-go');
  await page.click('#kv-a-swap');
  await waitMode(page, '#kv-a-consent');
  await fill(page, { 'kv-a-email': 'keyless@example.com', 'kv-a-pass': 'pw-keyless-1' });
  await page.check('#kv-a-consent');
  await page.click('#kv-a-go');
  await waitMsg(page, 'Signed in, but the key could not be saved to your keyring (no default keyring). Try again.');
  let s = await screenState(page);
  assert.deepEqual([s.heading, s.email, s.signedIn], ['Sign in', 'keyless@example.com', false]);
  // The keyring is unlocked; trying again signs in to the account just made.
  native.options.storeFails = null;
  await page.fill('#kv-a-pass', 'pw-keyless-1');
  await page.click('#kv-a-go');
  await waitMode(page, '#kv-a-continue');
  s = await screenState(page);
  assert.equal(s.signedIn, true);
  assert.equal(svc.log().filter((r) => r.path === '/api/auth/signup').length, 1, 'one sign-up');
  await context.close();
});

test('the terms link: a browser that cannot open names the host', async () => {
  const native = createNative(svc, { openFails: 'no browser' });
  const { context, page } = await open(native);
  await waitMode(page, '#kv-a-go');
  await page.click('#kv-a-swap');
  await waitMode(page, '#kv-a-terms');
  await page.click('#kv-a-privacy');
  const host = new URL(svc.url).host;
  await waitMsg(page, `Could not open the browser. The documents are at ${host}/privacy.`);
  assert.deepEqual(native.called('open_external').map((c) => c.args), [{ path: '/privacy' }]);
  await context.close();
});

async function signedInPage(native, extraInit) {
  svc.control.addUser(ALICE);
  native.keychain = svc.control.issueKey(ALICE.email);
  const opened = await openDesktopPage(browser, null, native);
  if (extraInit) await opened.page.addInitScript(extraInit);
  await opened.page.goto(PAGE());
  await opened.page.waitForFunction(() => document.getElementById('kv-auth')?.hidden && window.__KV_DESKTOP__.user);
  return opened;
}

test('the ordered sign-out: teardown, hooks in order, auth_sign_out, the carried outcome after the reload', async () => {
  const cases = [
    { name: 'all clean', reply: null, carried: '' },
    { name: 'offline', fault: { path: '/api/auth/device-logout', drop: true }, carried: 'Orlavoce could not be reached to revoke this device. If the machine is not yours, sign in elsewhere and remove the device from your account.' },
    { name: 'removal pending', reply: { revoked: true, keychainCleared: false, removalPending: true, error: 'x' }, carried: 'Signed out of this app, but the saved sign-in could not be removed from your keyring yet. Orlavoce will not use it, and will try to remove it again at next launch.' },
    { name: 'revoked, keychain kept', reply: { revoked: true, keychainCleared: false, removalPending: false, error: 'x' }, carried: 'Signed out. The saved sign-in could not be removed from your keyring, but it has been revoked and no longer works.' },
    { name: 'nothing worked', reply: { revoked: false, keychainCleared: false, removalPending: false, error: 'x' }, carried: 'Not fully signed out: the saved sign-in could not be removed from your keyring and will be used again next time Orlavoce starts. Try again, or delete the “Orlavoce device key” entry from the login keyring in your desktop’s passwords and keys tool. Orlavoce could not be reached to revoke this device. If the machine is not yours, sign in elsewhere and remove the device from your account.' },
  ];
  for (const c of cases) {
    svc.control.reset();
    const native = createNative(svc);
    const { context, page, errors } = await signedInPage(native);
    if (c.fault) svc.control.fault(c.fault);
    native.options.signOut = c.reply || undefined;
    // Record the order the page's pieces are asked in.
    await page.evaluate(async () => {
      const { signOutSteps } = await import('/app/js/shell/sign-out.js');
      window.__order = [];
      const own = signOutSteps.installed();
      signOutSteps.setTeardown((bound) => { window.__order.push(`teardown ${bound}`); return own(bound); });
      const hooks = signOutSteps.hooks();
      hooks.splice(0, hooks.length, ...hooks.map((h, i) => () => { window.__order.push(`hook ${i}`); return h(); }));
      hooks.push(() => { throw new Error('a broken hook is passed over'); });
      sessionStorage.setItem('order-probe', '1');
    });
    const nav = page.waitForNavigation();
    const outcome = page.evaluate(() => window.__KV_DESKTOP__.signOut().then((r) => { sessionStorage.setItem('outcome', JSON.stringify({ r, order: window.__order })); return r; }));
    await nav;
    await outcome.catch(() => {});
    await waitMode(page, '#kv-a-go');
    if (c.carried) await waitMsg(page, c.carried);
    const after = await page.evaluate(() => ({ outcome: JSON.parse(sessionStorage.getItem('outcome') || 'null'), left: sessionStorage.getItem('kv_signout_msg'), active: localStorage.getItem('ov_lib_active') }));
    assert.deepEqual(after.outcome.r, { signedOut: true }, c.name);
    assert.deepEqual(after.outcome.order, ['teardown 30000', 'hook 0', 'hook 1'], c.name);
    assert.equal(after.left, null, `${c.name}: the carried message is read once`);
    assert.equal(after.active, '""', `${c.name}: the library left the account`);
    assert.equal((await screenState(page)).msg, c.carried, c.name);
    assert.deepEqual(native.called('auth_sign_out').map((x) => x.args), [{ revoke: true }], c.name);
    assert.deepEqual(errors, [], c.name);
    await context.close();
  }
});

test('sign-out stops while a take is still saving, and a later one runs; a failed command is carried as a notice', async () => {
  const native = createNative(svc);
  const { context, page, dialogs } = await signedInPage(native);
  await page.evaluate(async () => {
    const { signOutSteps } = await import('/app/js/shell/sign-out.js');
    window.__saving = true;
    signOutSteps.hooks().unshift(() => ({ recordingSaved: !window.__saving, recordingError: '' }));
  });
  const first = await page.evaluate(() => Promise.all([window.__KV_DESKTOP__.signOut(), window.__KV_DESKTOP__.signOut()]).then(([a, b]) => ({ a, same: a === b })));
  assert.deepEqual(first, { a: { signedOut: false, reason: 'recording-saving' }, same: true });
  assert.equal(await noticeText(page), 'Your recording is still being saved. Sign out again once it has finished.');
  assert.equal(native.called('auth_sign_out').length, 0);

  native.options.signOut = { fail: 'Keyring operation interrupted' };
  const nav = page.waitForNavigation();
  await page.evaluate(() => {
    window.__saving = false;
    window.__KV_DESKTOP__.signOut().catch((e) => sessionStorage.setItem('failed', e.message));
  });
  await nav;
  assert.equal(await noticeText(page, /^Could not complete/), 'Could not complete sign out (Keyring operation interrupted). You are still signed in on this machine; try again.');
  assert.equal(await page.evaluate(() => sessionStorage.getItem('failed')), 'Keyring operation interrupted');
  assert.deepEqual(dialogs, []);
  await context.close();
});

// The desktop notice's text once one matching `re` is shown.
async function noticeText(page, re = /./) {
  await page.waitForFunction((src) => new RegExp(src).test(document.getElementById('kv-notice')?.textContent || ''), re.source);
  return page.evaluate(() => document.getElementById('kv-notice').textContent);
}

test('the published teardown and sign-out hooks: a hook a tool puts on OV_SIGNOUT_HOOKS runs last; OV_TEARDOWN answers its result', async () => {
  const native = createNative(svc);
  const { context, page } = await signedInPage(native);
  const teardown = await page.evaluate(() => window.OV_TEARDOWN(1000));
  assert.deepEqual(teardown, { recordingSaved: true, recordingError: '' });
  await page.evaluate(() => {
    window.OV_SIGNOUT_HOOKS.push(() => {
      sessionStorage.setItem('outside-hook', String(window.OV_SIGNOUT_HOOKS.length));
      return { recordingSaved: true };
    });
  });
  const nav = page.waitForNavigation();
  await page.evaluate(() => { window.__KV_DESKTOP__.signOut().catch(() => {}); });
  await nav;
  await waitMode(page, '#kv-a-go');
  assert.equal(await page.evaluate(() => sessionStorage.getItem('outside-hook')), '3', 'after the library\'s hook and the teardown');
  await context.close();
});

test('a hung revocation does not block the sign-out for ever', async () => {
  const native = createNative(svc);
  native.options.signOut = 'hang';
  const opened = await openDesktopPage(browser, null, native, { clock: true });
  svc.control.addUser(ALICE);
  native.keychain = svc.control.issueKey(ALICE.email);
  await opened.page.goto(PAGE());
  await opened.page.waitForFunction(() => document.getElementById('kv-auth')?.hidden && window.__KV_DESKTOP__.user);
  const nav = opened.page.waitForNavigation();
  await opened.page.evaluate(() => { window.__KV_DESKTOP__.signOut().catch(() => {}); });
  await opened.page.clock.runFor(31000);
  await nav;
  assert.match(await noticeText(opened.page, /^Could not complete/), /^Could not complete sign out \(Orlavoce did not answer in time\. .*\)\. You are still signed in on this machine; try again\.$/);
  await opened.context.close();
});

test('screenshots of the sign-in screen and the sign-up form', { skip: !SHOTS }, async () => {
  const native = createNative(svc);
  const { context, page } = await open(native, { viewport: { width: 1100, height: 760 } });
  await waitMode(page, '#kv-a-go');
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: path.join(SHOTS, 'sign-in.png') });
  await page.fill('#kv-a-email', 'alice@example.com');
  await page.click('#kv-a-swap');
  await waitMode(page, '#kv-a-consent');
  await page.fill('#kv-a-pass', 'short');
  await page.press('#kv-a-pass', 'Enter');
  await waitMsg(page, 'Please agree to the Terms of Service and Privacy Policy.');
  await page.screenshot({ path: path.join(SHOTS, 'sign-up.png') });
  await page.check('#kv-a-consent');
  await page.fill('#kv-a-pass', 'long enough');
  await page.click('#kv-a-go');
  await waitMode(page, '#kv-a-continue');
  await page.screenshot({ path: path.join(SHOTS, 'confirm.png') });
  await context.close();
});
