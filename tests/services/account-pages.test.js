// The account service's own pages in the system browser: home, help and account settings,
// signed in through the program's hand-off, with forms that only its own pages can send.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startAccountServer } from '../../services/account/server.js';
import { call, tempFolder } from './lib.js';

const USER = { email: 'ada<i>@example.org', password: 'first password', consent: true };

async function setUp(t) {
  const dir = tempFolder();
  const svc = await startAccountServer({ port: 0, file: path.join(dir, 'account.json'), keyFile: path.join(dir, 'voice.key') });
  t.after(() => svc.close());
  assert.equal((await call(svc.url, 'POST', '/api/auth/signup', { body: USER })).status, 200);
  const login = async (label) => (await call(svc.url, 'POST', '/api/auth/device-login', { body: { ...USER, label } })).json.key;
  const desktop = await login('Desktop');
  const laptop = await login('Laptop');
  const handoff = await call(svc.url, 'POST', '/api/auth/handoff', { key: desktop, body: { dest: '/account/settings' } });
  const opened = await fetch(svc.url + handoff.json.path, { redirect: 'manual' });
  const cookie = /ov_session=[^;]+/.exec(opened.headers.get('set-cookie'))[0];
  const get = async (p, c = cookie) => {
    const r = await fetch(svc.url + p, { headers: c ? { cookie: c } : {} });
    return { status: r.status, text: await r.text(), headers: r.headers };
  };
  const post = async (p, fields, { origin = svc.url, c = cookie, type = 'application/x-www-form-urlencoded' } = {}) => {
    const headers = { cookie: c, 'content-type': type };
    if (origin) headers.origin = origin;
    const r = await fetch(svc.url + p, { method: 'POST', headers, body: new URLSearchParams(fields).toString() });
    return { status: r.status, text: await r.text() };
  };
  const csrf = async () => /name="csrf" value="([^"]+)"/.exec((await get('/account/settings')).text)[1];
  return { svc, desktop, laptop, cookie, get, post, csrf };
}

test('home and help answer in plain, escaped HTML under a strict policy', async (t) => {
  const { get } = await setUp(t);
  const home = await get('/', null);
  assert.equal(home.status, 200);
  assert.match(home.headers.get('content-type'), /^text\/html/);
  assert.match(home.headers.get('content-security-policy'), /default-src 'none'.*form-action 'self'/);
  assert.match(home.text, /href="\/account\/settings"/);
  const help = await get('/help', null);
  assert.equal(help.status, 200);
  assert.ok(help.text.includes('<h1>Orlavoce user guide</h1>'));
  assert.equal(/<script/i.test(help.text), false);
  const signedOut = await get('/account/settings', null);
  assert.match(signedOut.text, /Open this page from Orlavoce/);
});

test('account settings: the password changes, other devices are signed out, this one stays', async (t) => {
  const { svc, desktop, laptop, get, post, csrf } = await setUp(t);
  const settings = await get('/account/settings');
  assert.ok(settings.text.includes('Signed in as <b>ada&lt;i&gt;@example.org</b>'), 'the address is text, not markup');
  assert.ok(settings.text.includes('its 0 scripts'));

  const token = await csrf();
  const refused = [
    ['another site', { current: USER.password, next: 'second password', again: 'second password', csrf: token }, { origin: 'https://evil.example' }, 403],
    ['no origin at all', { current: USER.password, next: 'second password', again: 'second password', csrf: token }, { origin: null }, 403],
    ['no token', { current: USER.password, next: 'second password', again: 'second password' }, {}, 403],
    ['a JSON body', { current: USER.password, next: 'second password', again: 'second password', csrf: token }, { type: 'application/json' }, 415],
    ['wrong current password', { current: 'nope', next: 'second password', again: 'second password', csrf: token }, {}, 403],
    ['too short', { current: USER.password, next: 'short', again: 'short', csrf: token }, {}, 400],
    ['two different', { current: USER.password, next: 'second password', again: 'second passw0rd', csrf: token }, {}, 400],
  ];
  for (const [name, fields, opts, status] of refused) {
    assert.equal((await post('/account/password', fields, opts)).status, status, name);
  }
  assert.equal((await call(svc.url, 'POST', '/api/auth/device-login', { body: USER })).status, 200, 'nothing changed yet');

  const changed = await post('/account/password', { current: USER.password, next: 'second password', again: 'second password', csrf: token });
  assert.equal(changed.status, 200);
  assert.match(changed.text, /Your password is changed\. 2 other devices were signed out\./);
  assert.equal((await call(svc.url, 'POST', '/api/auth/device-login', { body: USER })).status, 401);
  assert.equal((await call(svc.url, 'POST', '/api/auth/device-login', { body: { ...USER, password: 'second password' } })).status, 200);
  assert.equal((await call(svc.url, 'GET', '/api/auth/me', { key: desktop })).status, 200, 'the computer that opened the page stays');
  assert.equal((await call(svc.url, 'GET', '/api/auth/me', { key: laptop })).status, 401);

  const others = await post('/account/sign-out-others', { csrf: token });
  assert.match(others.text, /1 other device was signed out\./);
  assert.equal((await call(svc.url, 'GET', '/api/auth/me', { key: desktop })).status, 200);
});

test('deleting the account takes its scripts and signs every device out', async (t) => {
  const { svc, desktop, get, post, csrf } = await setUp(t);
  await call(svc.url, 'POST', '/api/auth/resend-verification', { key: desktop, body: {} });
  for (const id of ['doomed-script-1', 'doomed-script-2']) {
    await call(svc.url, 'POST', '/api/scripts', { key: desktop, body: { id, name: id, body: '{}', base_revision: 0 } });
  }
  const token = await csrf();
  assert.ok((await get('/account/settings')).text.includes('Delete my account and its 2 scripts'));
  assert.equal((await post('/account/delete', { password: USER.password, csrf: token })).status, 400, 'the box must be ticked');
  assert.equal((await post('/account/delete', { password: 'nope', confirm: 'yes', csrf: token })).status, 403);
  const gone = await post('/account/delete', { password: USER.password, confirm: 'yes', csrf: token });
  assert.equal(gone.status, 200);
  assert.match(gone.text, /its 2 scripts were deleted/);
  assert.equal((await call(svc.url, 'GET', '/api/auth/me', { key: desktop })).status, 401);
  assert.equal((await call(svc.url, 'POST', '/api/auth/device-login', { body: USER })).status, 401);
  assert.match((await get('/account/settings')).text, /Open this page from Orlavoce/);
  // the address is free again, with nothing of the old account
  assert.equal((await call(svc.url, 'POST', '/api/auth/signup', { body: USER })).status, 200);
  const again = (await call(svc.url, 'POST', '/api/auth/device-login', { body: USER })).json.key;
  assert.deepEqual((await call(svc.url, 'GET', '/api/scripts?since=0', { key: again })).json.scripts, []);
});

test('the forms\' password checks count with the sign-in\'s: guesses there hold the address everywhere', async (t) => {
  const { svc, get, post, csrf } = await setUp(t);
  const token = await csrf();
  const guess = (i) => (i % 2
    ? post('/account/delete', { password: `guess ${i}`, confirm: 'yes', csrf: token })
    : post('/account/password', { current: `guess ${i}`, next: 'second password', again: 'second password', csrf: token }));
  const first = await Promise.all(Array.from({ length: 12 }, (_, i) => guess(i)));
  assert.deepEqual(first.map((r) => r.status).sort(), [...Array(5).fill(403), ...Array(7).fill(429)]);
  assert.match(first.find((r) => r.status === 429).text, /Too many sign-in attempts for this address/);

  // The right password is held too, on the forms and at the sign-in, and nothing changed.
  const right = await post('/account/password', { current: USER.password, next: 'second password', again: 'second password', csrf: token });
  assert.equal(right.status, 429);
  assert.equal((await post('/account/delete', { password: USER.password, confirm: 'yes', csrf: token })).status, 429);
  assert.equal((await call(svc.url, 'POST', '/api/auth/device-login', { body: USER })).status, 429);
  assert.match((await get('/account/settings')).text, /Signed in as/);
});

test('wrong sign-in passwords hold the forms\' password checks as well', async (t) => {
  const { svc, post, csrf } = await setUp(t);
  for (let i = 0; i < 5; i++) {
    assert.equal((await call(svc.url, 'POST', '/api/auth/device-login', { body: { ...USER, password: `guess ${i}` } })).status, 401);
  }
  const right = await post('/account/password', { current: USER.password, next: 'second password', again: 'second password', csrf: await csrf() });
  assert.equal(right.status, 429);
});
