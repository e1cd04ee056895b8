// The browser hand-off of the account service: a code that signs the system browser in once,
// within a minute, and shows only the destination it was issued for.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startAccountService } from '../doubles/account-service/index.js';
import { call, start, tempFolder } from './lib.js';

// The browser's first request, without following the redirect.
async function visit(base, p) {
  const res = await fetch(base + p, { redirect: 'manual', signal: AbortSignal.timeout(10_000) });
  await res.text();
  return { status: res.status, location: res.headers.get('location'), cookie: res.headers.get('set-cookie') };
}

test('a hand-off code opens one browser session for its own destination and then never again', async (t) => {
  let now = Date.now();
  const svc = await startAccountService({ now: () => now });
  t.after(() => svc.close());
  svc.control.addUser({ email: 'ada@example.org', password: 'pw', emailVerified: true });
  const key = svc.control.issueKey('ada@example.org');
  const issue = async (dest) => (await call(svc.url, 'POST', '/api/auth/handoff', { key, body: { dest } })).json.path;

  const first = await issue('/account/settings');
  assert.equal(first.includes(key), false, 'the device key is not in the address');
  const opened = await visit(svc.url, first);
  assert.equal(opened.status, 303);
  assert.equal(opened.location, '/account/settings');
  const sid = /ov_session=([^;]+)/.exec(opened.cookie)[1];
  const me = await call(svc.url, 'GET', '/api/auth/me', { headers: { cookie: `ov_session=${sid}` } });
  assert.equal(me.json.user.email, 'ada@example.org');

  const cases = [
    { name: 'used twice', path: first, status: 410 },
    { name: 'an address whose destination was changed shows the issued one', path: (await issue('/help')).replace('dest=%2Fhelp', 'dest=https%3A%2F%2Fevil.example'), status: 303, location: '/help' },
    { name: 'a made-up code', path: '/auth/handoff?code=nope&dest=%2F', status: 410 },
    { name: 'no code', path: '/auth/handoff', status: 410 },
  ];
  for (const c of cases) {
    const got = await visit(svc.url, c.path);
    assert.equal(got.status, c.status, c.name);
    if (c.location) assert.equal(got.location, c.location, c.name);
    if (c.status !== 303) assert.equal(got.cookie, null, c.name);
  }

  const late = await issue('/account/settings');
  now += 60_001;
  assert.equal((await visit(svc.url, late)).status, 410, 'a code lasts a minute');

  for (const dest of ['//evil.example', '/\\evil.example', 'https://evil.example', 42]) {
    assert.equal((await call(svc.url, 'POST', '/api/auth/handoff', { key, body: { dest } })).status, 400, String(dest));
  }
});

test('a hand-off code dies with the device sign-in that asked for it and with its account', async (t) => {
  const svc = await start(t, tempFolder());
  const USER = { email: 'ada@example.org', password: 'first password', consent: true };
  const login = async () => (await call(svc.url, 'POST', '/api/auth/device-login', { body: { ...USER, label: 'Desktop' } })).json.key;
  const issue = async (key, dest = '/account/settings') => (await call(svc.url, 'POST', '/api/auth/handoff', { key, body: { dest } })).json.path;
  assert.equal((await call(svc.url, 'POST', '/api/auth/signup', { body: USER })).status, 200);

  // signed out on the device: its codes no longer sign a browser in; another device's still do
  const desktop = await login();
  const laptop = await login();
  const fromDesktop = await issue(desktop);
  const fromLaptop = await issue(laptop);
  assert.equal((await call(svc.url, 'POST', '/api/auth/device-logout', { key: desktop })).status, 200);
  const afterLogout = await visit(svc.url, fromDesktop);
  assert.equal(afterLogout.status, 410);
  assert.equal(afterLogout.cookie, null);
  const opened = await visit(svc.url, fromLaptop);
  assert.equal(opened.status, 303);

  // the account deleted and the address registered again: the old account's code opens nothing
  const stale = await issue(laptop, '/help');
  const cookie = /ov_session=[^;]+/.exec(opened.cookie)[0];
  const page = await (await fetch(svc.url + '/account/settings', { headers: { cookie } })).text();
  const csrf = /name="csrf" value="([^"]+)"/.exec(page)[1];
  const deleted = await fetch(svc.url + '/account/delete', {
    method: 'POST', headers: { cookie, origin: svc.url, 'content-type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ password: USER.password, confirm: 'yes', csrf }).toString(),
  });
  assert.equal(deleted.status, 200);
  assert.equal((await call(svc.url, 'POST', '/api/auth/signup', { body: { ...USER, password: 'another password' } })).status, 200);
  const reborn = await visit(svc.url, stale);
  assert.equal(reborn.status, 410, 'a code of the deleted account signed the browser into the new one');
  assert.equal(reborn.cookie, null);
});
