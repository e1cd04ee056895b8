// The real binary reaches the account-service double through the /api/ proxy: the command
// itself, and the page's own fetch through the desktop layer's replacement.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp } from './lib/app.mjs';
import { startAccountService } from '../doubles/account-service/index.js';

let svc;
let app;
before(async () => {
  svc = await startAccountService();
  app = await launchApp({ env: { KV_API_BASE: svc.url } });
  await app.ready('main');
});
after(async () => {
  await app?.quit();
  await svc?.close();
});
beforeEach(() => {
  svc.control.reset();
  svc.control.addUser({ email: 'ada@example.org', password: 'pw' });
});

const call = (cmd, args) => app.call(cmd, args);

// The proxy is part of the program: a build without the command or without the desktop
// layer's /api/ section fails here rather than passing by skipping what it cannot do.
async function proxyPresent() {
  const probe = await call('api_base_url');
  assert.notEqual(probe.error, 'Command api_base_url not found', 'api_fetch and api_base_url are in the command table');
  return true;
}

async function pageProxyPresent() {
  await proxyPresent();
  assert.equal(await app.eval(`return String(window.fetch).includes('[native code]');`), false, 'the desktop layer proxies the page\'s /api/ requests');
  return true;
}

test('api_fetch and api_base_url answer from the configured base', async (t) => {
  await proxyPresent();
  assert.deepEqual(await call('api_base_url'), { value: svc.url });
  // The workspace page calls the service on its own too: only the requests made here count.
  const me = await call('api_fetch', { req: { method: 'get', path: '/api/auth/me?from=proxy-test' } });
  assert.equal(me.value.status, 401);
  assert.equal(JSON.parse(me.value.body).error, 'unauthorized');
  assert.deepEqual(await call('api_fetch', { req: { method: 'GET', path: 'api/auth/me?from=proxy-test' } }), { error: 'path must be root-relative' });
  assert.deepEqual(await call('api_fetch', { req: 'x' }), {
    error: 'invalid args `req` for command `api_fetch`: invalid type: string "x", expected struct ApiRequest',
  });
  const log = svc.log().filter((e) => e.path.endsWith('?from=proxy-test'));
  assert.equal(log.length, 1);
  assert.match(log[0].headers['user-agent'], /^Orlavoce-Desktop\//);
});

test('the page\'s fetch of /api/ travels through the proxy and keeps the service\'s cookies', async (t) => {
  await pageProxyPresent();
  const got = await app.eval(`
    const login = await fetch('/api/auth/device-login', { method: 'POST', headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ email: 'ada@example.org', password: 'pw', label: 'Desktop' }) });
    const me = await fetch('/api/auth/me?from=cookie-test');
    const gone = await fetch('/api/scripts?id=none', { method: 'DELETE' });
    return { login: login.status, me: me.status, email: (await me.json()).user?.email, gone: gone.status };`);
  assert.deepEqual(got, { login: 200, me: 200, email: 'ada@example.org', gone: 404 });
  const mine = svc.log().filter((e) => e.path === '/api/auth/me?from=cookie-test');
  assert.equal(mine.length, 1);
  assert.ok(mine[0].headers.cookie?.includes('ov_session='), 'the session cookie is sent back');
});

test('an aborted page fetch rejects at once; a failure reads as a network error', async (t) => {
  await pageProxyPresent();
  svc.control.fault({ path: '/api/slow', hang: true });
  // A write: a read dropped on a kept-alive connection is sent again (on each idle connection
  // and then a new one), a write never.
  svc.control.fault({ method: 'POST', path: '/api/auth/me', drop: true });
  const got = await app.eval(`
    const c = new AbortController();
    const p = fetch('/api/slow', { signal: c.signal });
    c.abort();
    const aborted = await p.then(() => 'resolved', (e) => e.name);
    const failed = await fetch('/api/auth/me', { method: 'POST' }).then(() => 'resolved', (e) => e.constructor.name + ': ' + e.message);
    return { aborted, failed };`);
  assert.equal(got.aborted, 'AbortError');
  assert.match(got.failed, /^TypeError: Network request failed: error sending request for url/);
  svc.control.release();
});

test('account requests hung on the service leave the next command answered', async (t) => {
  await pageProxyPresent();
  svc.control.fault({ path: '/api/slow', hang: true, times: 8 });
  await app.eval(`window.__hung = [];
    for (let i = 0; i < 8; i++) window.__hung.push(fetch('/api/slow').then(() => 'answered', () => 'failed'));`);
  await app.waitFor(() => svc.log().filter((e) => e.path === '/api/slow').length === 8);
  await app.eval(`fetch('/api/auth/me').then((r) => { window.__me = r.status; }, (e) => { window.__me = String(e); });`);
  assert.equal(await app.waitFor(() => app.eval('return window.__me')), 401);
  svc.control.release();
  assert.equal(await app.eval('return (await Promise.all(window.__hung)).length'), 8);
});

test('seventy hung account requests: past the window\'s limit they fail at once, and task commands still answer', async (t) => {
  await pageProxyPresent();
  svc.control.fault({ path: '/api/slow', hang: true, times: 70 });
  // The program takes the requests in on worker threads, so which 32 get in is not the page's
  // order: the page counts what has settled instead of naming the last 38.
  await app.eval(`window.__many = []; window.__settled = [];
    for (let i = 0; i < 70; i++) window.__many.push(fetch('/api/slow').then(() => 'answered', (e) => e.message)
      .then((m) => { window.__settled.push(m); return m; }));`);
  await app.waitFor(() => svc.log().filter((e) => e.path === '/api/slow').length === 32);
  const refused = await app.waitFor(() => app.eval('return window.__settled.length >= 38 ? window.__settled : null'));
  assert.equal(refused.length, 38);
  for (const m of refused) {
    assert.equal(m, 'Network request failed: too many account-service requests at once: 32 are waiting for an answer already');
  }
  // A task command on the shared pool answers while the 32 still wait.
  const staged = await app.eval(`return window.__OVHOST__.core.invoke('update_staged').then((v) => ({ value: v }), (e) => ({ error: String(e) }))`);
  assert.deepEqual(staged, { value: null });
  assert.equal(svc.log().filter((e) => e.path === '/api/slow').length, 32);
  // libcurl sends a request once more when a reused connection dies before any reply, so the
  // service stops hanging before the held replies are cut; else that second send hangs in turn.
  svc.control.clearFaults();
  svc.control.release();
  const settled = await app.eval('return Promise.all(window.__many)');
  assert.equal(settled.length, 70);
});
