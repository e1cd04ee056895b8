// The desktop layer's /api/ fetch proxy in Chromium, with a stand-in for the framework's page
// global whose api_fetch is answered from the account-service double (as the native proxy
// would), and the page's own /api/ answered by the same double for unproxied calls.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openPage } from './lib/browser.mjs';
import { startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';
import { poll } from '../lib/wait.mjs';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const FIXTURE = '/tests/browser/fixtures/api-fetch.html';

let svc;
let server;
let browser;
let canned = []; // answers given by the stand-in native side instead of asking the double

before(async () => {
  ({ browser, server, svc } = await startBrowserAndServer({ root: REPO }, { accountService: true }));
});

after(() => stopBrowserAndServer(browser, server, svc));

beforeEach(() => {
  svc.control.reset();
  canned = [];
  aborted = [];
});

// Requests in flight by the ticket the page gave, and the tickets it aborted.
const inFlight = new Map();
let aborted = [];

// The native side of api_fetch, reduced to what the page can observe: {value} or {error}.
async function nativeApiFetch(req, ticket) {
  if (canned.length) return canned.shift();
  const control = new AbortController();
  if (ticket) inFlight.set(ticket, control);
  if (aborted.includes(ticket)) control.abort(); // the abort came first, as the native side allows
  const res = await fetch(svc.url + req.path, {
    method: req.method,
    headers: req.headers || {},
    body: req.body ?? undefined,
    redirect: 'manual',
    signal: control.signal,
  }).finally(() => inFlight.delete(ticket));
  const headers = {};
  res.headers.forEach((v, k) => { headers[k] = v; });
  return { value: { status: res.status, body: await res.text(), headers } };
}

// The native side of api_fetch_abort: the request named by the ticket ends.
async function nativeApiFetchAbort(ticket) {
  aborted.push(ticket);
  inFlight.get(ticket)?.abort();
}

const FRAMEWORK = () => {
  window.calls = [];
  window.__OVHOST__ = {
    core: {
      invoke(cmd, args) {
        window.calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? null)) });
        if (cmd === 'api_fetch_abort') return window.__nativeAbort(args.ticket).then(() => null);
        if (cmd !== 'api_fetch') return Promise.reject(`Command ${cmd} not found`);
        return window.__native(args.req, args.ticket).then((r) => {
          window.settled = (window.settled || 0) + 1;
          if ('error' in r) throw r.error;
          return r.value;
        }, (e) => {
          window.settled = (window.settled || 0) + 1;
          throw String(e.message || e);
        });
      },
    },
  };
};

async function desktopPage() {
  const opened = await openPage(browser, null, { init: FRAMEWORK });
  await opened.page.exposeFunction('__native', nativeApiFetch);
  await opened.page.exposeFunction('__nativeAbort', nativeApiFetchAbort);
  await opened.page.goto(server.url + FIXTURE);
  await opened.page.waitForFunction(() => window.ready);
  return opened;
}

const apiCalls = (page) => page.evaluate(() => window.calls.filter((c) => c.cmd === 'api_fetch').map((c) => c.args.req));

test('a string URL under /api/ travels as api_fetch and answers as a Response', async () => {
  const { context, page, errors } = await desktopPage();
  const got = await page.evaluate(async () => {
    const res = await fetch('/api/auth/me');
    return { status: res.status, type: res.headers.get('content-type'), json: await res.json() };
  });
  assert.equal(got.status, 401);
  assert.match(got.type, /^application\/json/);
  assert.equal(got.json.error, 'unauthorized');
  assert.deepEqual(await apiCalls(page), [{ method: 'GET', path: '/api/auth/me', body: null, headers: {} }]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('method, headers and body are carried as the page gave them', async () => {
  const { context, page } = await desktopPage();
  const signup = JSON.stringify({ email: 'new@example.org', password: 'pw', name: '', consent: true });
  const statuses = await page.evaluate(async (text) => {
    const out = [];
    out.push((await fetch('/api/auth/signup', {
      method: 'post', headers: { 'Content-Type': 'application/json', 'X-Orlavoce-Account': 'a1' },
      body: new Blob([text]),
    })).status);
    out.push((await fetch('/api/echo', { method: 'put', body: new URLSearchParams({ a: '1', b: 'x y' }) })).status);
    out.push((await fetch('/api/echo', { headers: [['bad name', 'x']] })).status);
    return out;
  }, signup);
  assert.deepEqual(statuses, [200, 400, 404]); // the double refuses a body that is not JSON
  const [first, second, third] = await apiCalls(page);
  assert.deepEqual(first, {
    method: 'POST', path: '/api/auth/signup', body: signup,
    headers: { 'content-type': 'application/json', 'x-orlavoce-account': 'a1' },
  });
  assert.equal(second.method, 'PUT');
  assert.equal(second.body, 'a=1&b=x+y');
  assert.equal(third.headers, null); // a header list the platform refuses: none sent
  assert.equal(svc.control.store.findUser('new@example.org')?.email, 'new@example.org');
  await context.close();
});

test('204, 205 and 304 answer without a body', async () => {
  const { context, page } = await desktopPage();
  svc.control.fault({ method: 'DELETE', path: '/api/scripts', status: 204 });
  canned = [
    { value: { status: 205, body: 'ignored', headers: {} } },
    { value: { status: 304, body: 'ignored', headers: { etag: '"x"' } } },
  ];
  // canned answers are used first: the 205 and 304, then the double's 204
  const got = await page.evaluate(async () => {
    const out = [];
    for (const [url, method] of [['/api/a', 'GET'], ['/api/b', 'GET'], ['/api/scripts?id=s1', 'DELETE']]) {
      const res = await fetch(url, { method });
      out.push({ status: res.status, nullBody: res.body === null, text: await res.text(), etag: res.headers.get('etag') });
    }
    return out;
  });
  assert.deepEqual(got, [
    { status: 205, nullBody: true, text: '', etag: null },
    { status: 304, nullBody: true, text: '', etag: '"x"' },
    { status: 204, nullBody: true, text: '', etag: null },
  ]);
  await context.close();
});

test('an abort rejects at once with the signal\'s reason and ends the native request', async () => {
  const { context, page, errors } = await desktopPage();
  svc.control.fault({ path: '/api/slow', hang: true, times: 2 });
  const got = await page.evaluate(async () => {
    const out = {};
    const c1 = new AbortController();
    const p1 = fetch('/api/slow', { signal: c1.signal });
    c1.abort();
    out.plain = await p1.then(() => 'resolved', (e) => e.name);
    const c2 = new AbortController();
    const p2 = fetch('/api/slow', { signal: c2.signal });
    const reason = new Error('left the page');
    c2.abort(reason);
    out.reason = await p2.then(() => 'resolved', (e) => e === reason);
    out.pre = await fetch('/api/auth/me', { signal: AbortSignal.abort() }).then(() => 'resolved', (e) => e.name);
    return out;
  });
  assert.deepEqual(got, { plain: 'AbortError', reason: true, pre: 'AbortError' });
  // both aborted requests went out, each named by its own ticket; the already-aborted one never left
  await page.waitForFunction(() => window.calls.filter((c) => c.cmd === 'api_fetch').length === 2);
  const tickets = await page.evaluate(() => window.calls.filter((c) => c.cmd === 'api_fetch').map((c) => c.args.ticket));
  assert.equal(new Set(tickets).size, 2);
  await waitFor(() => aborted.length === 2);
  assert.deepEqual(aborted.slice().sort(), tickets.slice().sort());
  // the aborts ended the native requests (the double still holds its replies); their failures are dropped
  await page.waitForFunction(() => window.settled === 2);
  assert.deepEqual(await page.evaluate(() => window.logged), []);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a failed command or an answer that cannot be a Response rejects as a network failure', async () => {
  const { context, page } = await desktopPage();
  canned = [
    { error: 'error sending request for url (https://api.example/api/x): Connection refused' },
    { value: { status: 1000, body: '', headers: {} } },
  ];
  const got = await page.evaluate(async () => {
    const out = [];
    for (const url of ['/api/x', '/api/y']) {
      out.push(await fetch(url).then(() => 'resolved', (e) => ({ type: e.constructor.name, message: e.message })));
    }
    return { out, logged: window.logged };
  });
  assert.deepEqual(got.out[0], {
    type: 'TypeError',
    message: 'Network request failed: error sending request for url (https://api.example/api/x): Connection refused',
  });
  assert.equal(got.out[1].type, 'TypeError');
  assert.match(got.out[1].message, /^Network request failed: /);
  assert.equal(got.logged.length, 2);
  assert.match(got.logged[0], /^api_fetch failed \/api\/x error sending request/);
  await context.close();
});

test('anything but a string URL under /api/ goes to the page\'s own fetch', async () => {
  const { context, page } = await desktopPage();
  const statuses = await page.evaluate(async () => [
    (await fetch(new Request('/api/auth/me'))).status,
    (await fetch(new URL('/api/auth/me', location.href))).status,
    (await fetch(location.origin + '/api/auth/me')).status,
    (await fetch('/app/desktop.js')).status,
  ]);
  assert.deepEqual(statuses, [401, 401, 401, 200]);
  assert.deepEqual(await apiCalls(page), []);
  // the same-origin /api/ reached the double directly
  assert.equal(svc.log().filter((e) => e.path === '/api/auth/me').length, 3);
  await context.close();
});

const waitFor = (check, ms = 5000) => poll(check, { ms, every: 10 });
