// The phone's listener on the local network, probed from outside loopback's 127.0.0.1: it runs
// only while a pairing exists, serves only the phone's page and the phone's two endpoints, and
// admits only the pairing's own phone key.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { startAccountServer } from '../../services/account/server.js';
import { LAN_MAX_CONNECTIONS, lanAddress } from '../../services/account/lan-remote.js';
import { call, tempFolder, until } from './lib.js';

// A second loopback address stands in for the machine's network address.
const PHONE_HOST = '127.0.0.2';

const refusedAt = (host, port) => new Promise((resolve) => {
  const s = net.connect({ host, port });
  s.once('connect', () => (s.destroy(), resolve(false)));
  s.once('error', () => resolve(true));
});

function rawGet(base, p, headers) {
  const u = new URL(p, base);
  return new Promise((resolve, reject) => {
    http.get({ host: u.hostname, port: u.port, path: u.pathname, headers }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    }).on('error', reject);
  });
}

test('the machine\'s network address is the first IPv4 address that is not loopback', () => {
  const cases = [
    [{ lo: [{ family: 'IPv4', address: '127.0.0.1', internal: true }] }, null],
    [{ lo: [{ family: 'IPv4', address: '127.0.0.1', internal: true }], eth0: [{ family: 'IPv6', address: 'fe80::1', internal: false }, { family: 'IPv4', address: '192.168.1.20', internal: false }] }, '192.168.1.20'],
    [{}, null],
  ];
  for (const [interfaces, want] of cases) assert.equal(lanAddress(interfaces), want);
});

test('a phone on the network reaches its page and its own pairing only, and only while the pairing lasts', async (t) => {
  const dir = tempFolder();
  const svc = await startAccountServer({
    port: 0, file: path.join(dir, 'account.json'), keyFile: path.join(dir, 'voice.key'), phoneAddress: () => PHONE_HOST, phonePort: 0,
  });
  t.after(() => svc.close());
  const user = { email: 'phone@example.org', password: 'phone password', consent: true };
  await call(svc.url, 'POST', '/api/auth/signup', { body: user });
  const { key } = (await call(svc.url, 'POST', '/api/auth/device-login', { body: user })).json;
  assert.equal(svc.phoneUrl, null, 'no listener before a pairing');

  const a = (await call(svc.url, 'POST', '/api/remote', { key, body: {} })).json;
  const b = (await call(svc.url, 'POST', '/api/remote', { key, body: {} })).json;
  const phone = svc.phoneUrl;
  assert.match(phone, /^http:\/\/127\.0\.0\.2:\d+$/);
  assert.equal(a.link, `${phone}/remote`);
  const phonePort = Number(new URL(phone).port);
  assert.equal(await refusedAt(PHONE_HOST, svc.port), true, 'the account API is not on the network address');

  const page = await fetch(a.link);
  assert.equal(page.status, 200);
  assert.match(await page.text(), /<html/i);
  const as = (secret) => ({ headers: secret ? { authorization: `Bearer OV-${secret}` } : {} });
  const status = { active: true, running: false, mode: 'auto', progress: 10 };
  assert.equal((await call(svc.url, 'POST', `/api/remote/${a.id}`, { body: status, ...as(a.host) })).status, 200);

  const probes = [
    ['without the secret', 'GET', `/api/remote/${a.id}/reader`, undefined, null, 404],
    ['with another pairing\'s secret', 'GET', `/api/remote/${a.id}/reader`, undefined, b.controller, 404],
    ['with the reader\'s key', 'GET', `/api/remote/${a.id}/reader`, undefined, a.host, 404],
    ['a command without the secret', 'POST', `/api/remote/${a.id}/commands`, { command: 'play' }, null, 404],
    ['a command with another pairing\'s secret', 'POST', `/api/remote/${a.id}/commands`, { command: 'play' }, b.controller, 404],
    ['the reader\'s half', 'GET', `/api/remote/${a.id}?after=0`, undefined, a.host, 404],
    ['the reader\'s status', 'POST', `/api/remote/${a.id}`, status, a.host, 404],
    ['a new pairing', 'POST', '/api/remote', {}, null, 404],
    ['the account', 'GET', '/api/auth/me', undefined, null, 404],
    ['the scripts', 'GET', '/api/scripts', undefined, null, 404],
    ['a sign-in', 'POST', '/api/auth/device-login', user, null, 404],
    ['the account pages', 'GET', '/account/settings', undefined, null, 404],
    ['an unknown pairing', 'GET', '/api/remote/rm_nothing-here/reader', undefined, a.controller, 404],
    ['the right secret', 'GET', `/api/remote/${a.id}/reader`, undefined, a.controller, 200],
    ['the right secret\'s command', 'POST', `/api/remote/${a.id}/commands`, { command: 'play' }, a.controller, 200],
  ];
  for (const [name, method, p, body, secret, want] of probes) {
    const r = await call(phone, method, p, { body, ...as(secret) });
    assert.equal(r.status, want, name);
  }
  assert.equal(await rawGet(phone, '/remote', { host: `evil.example:${phonePort}` }), 403, 'another host name');
  const other = await fetch(`${phone}/api/remote/${a.id}/commands`, {
    method: 'POST', headers: { origin: 'https://evil.example', 'content-type': 'application/json', authorization: `Bearer OV-${a.controller}` },
    body: JSON.stringify({ command: 'play' }),
  });
  assert.equal(other.status, 403, 'another site\'s page');
  // the command reached the reader over loopback
  const got = await call(svc.url, 'GET', `/api/remote/${a.id}?after=0`, as(a.host));
  assert.deepEqual(got.json.commands.map((c) => c.command), ['play']);

  // after the pairing ended: refused; after the last one ended: no listener at all
  assert.equal((await call(svc.url, 'DELETE', `/api/remote/${a.id}`, as(a.host))).status, 200);
  assert.equal((await call(phone, 'GET', `/api/remote/${a.id}/reader`, as(a.controller))).status, 404);
  assert.equal((await call(phone, 'GET', `/api/remote/${b.id}/reader`, as(b.controller))).status, 200);
  assert.equal((await call(svc.url, 'DELETE', `/api/remote/${b.id}`, as(b.host))).status, 200);
  await until(() => svc.phoneUrl === null);
  assert.equal(svc.phoneUrl, null);
  assert.equal(await refusedAt(PHONE_HOST, phonePort), true, 'the listener is gone');

  // a new pairing opens it again
  const c = (await call(svc.url, 'POST', '/api/remote', { key, body: {} })).json;
  assert.equal((await call(svc.phoneUrl, 'GET', `/api/remote/${c.id}/reader`, as(c.controller))).status, 200);
});

// A paired service with its phone listener on PHONE_HOST, on the clock `now()`.
async function pairedService(t, now) {
  const dir = tempFolder();
  const svc = await startAccountServer({
    port: 0, file: path.join(dir, 'account.json'), keyFile: path.join(dir, 'voice.key'), phoneAddress: () => PHONE_HOST, phonePort: 0, now,
  });
  t.after(() => svc.close());
  const user = { email: 'phone@example.org', password: 'phone password', consent: true };
  await call(svc.url, 'POST', '/api/auth/signup', { body: user });
  const { key } = (await call(svc.url, 'POST', '/api/auth/device-login', { body: user })).json;
  const pairing = (await call(svc.url, 'POST', '/api/remote', { key, body: {} })).json;
  return { svc, pairing, phone: svc.phoneUrl };
}

// A phone request from the client address `from`.
function phoneGet(phone, p, secret, from = '127.0.0.1') {
  const u = new URL(p, phone);
  return new Promise((resolve, reject) => {
    http.get({ host: u.hostname, port: u.port, path: u.pathname, localAddress: from, agent: false, headers: { authorization: `Bearer OV-${secret}` } }, (res) => {
      let text = '';
      res.on('data', (c) => (text += c));
      res.on('end', () => resolve({ status: res.statusCode, text, retryAfter: res.headers['retry-after'] }));
    }).on('error', reject);
  });
}

test('the phone listener answers a wrong key as it answers an unknown pairing, and holds an address after ten', async (t) => {
  let clock = Date.parse('2026-03-01T10:00:00Z');
  const { pairing, phone } = await pairedService(t, () => clock);
  const wrongKey = await phoneGet(phone, `/api/remote/${pairing.id}/reader`, 'x'.repeat(22));
  const wrongId = await phoneGet(phone, '/api/remote/rm_nothing-here/reader', pairing.controller);
  assert.deepEqual([wrongKey.status, wrongKey.text], [wrongId.status, wrongId.text]);
  assert.equal(wrongKey.status, 404);

  const guesses = [];
  for (let i = 0; i < 20; i++) guesses.push((await phoneGet(phone, `/api/remote/${pairing.id}/reader`, `guess-${i}`.padEnd(22, 'x'))).status);
  assert.deepEqual(guesses, [...Array(8).fill(404), ...Array(12).fill(429)]);
  const held = await phoneGet(phone, `/api/remote/${pairing.id}/reader`, pairing.controller);
  assert.equal(held.status, 429, 'the right key waits as well');
  assert.ok(Number(held.retryAfter) > 0 && Number(held.retryAfter) <= 60);
  assert.equal((await phoneGet(phone, `/api/remote/${pairing.id}/reader`, pairing.controller, '127.0.0.3')).status, 200, 'another device is not held');
  clock += 61_000;
  assert.equal((await phoneGet(phone, `/api/remote/${pairing.id}/reader`, pairing.controller)).status, 200, 'a minute later it may try again');
});

test('idle connections to the phone listener are bounded in number and in time; the account API answers meanwhile', async (t) => {
  const { svc, pairing, phone } = await pairedService(t);
  const u = new URL(phone);
  const idle = Array.from({ length: 200 }, () => {
    const s = net.connect({ host: u.hostname, port: Number(u.port) });
    s.on('error', () => {});
    const c = { s, closed: false };
    s.on('close', () => (c.closed = true));
    return c;
  });
  const closedCount = () => idle.filter((c) => c.closed).length;
  assert.ok(await until(() => closedCount() >= 200 - 64, 10_000), `${200 - closedCount()} idle connections held at once`);
  assert.equal((await call(svc.url, 'GET', '/health')).status, 200);
  assert.ok(await until(() => closedCount() === 200, 15_000), `${200 - closedCount()} idle connections still open`);
  for (const c of idle) c.s.destroy();
  assert.equal((await phoneGet(phone, `/api/remote/${pairing.id}/reader`, pairing.controller)).status, 200, 'the phone gets in afterwards');
});

test('one device holding idle connections to the phone listener never keeps the paired phone out', async (t) => {
  const { pairing, phone } = await pairedService(t);
  const u = new URL(phone);
  const noisy = '127.0.0.4';
  const idle = Array.from({ length: LAN_MAX_CONNECTIONS + 6 }, () => {
    const s = net.connect({ host: u.hostname, port: Number(u.port), localAddress: noisy });
    s.on('error', () => {});
    const c = { s, closed: false };
    s.on('close', () => (c.closed = true));
    return c;
  });
  t.after(() => idle.forEach((c) => c.s.destroy()));
  // the listener has taken every connection it will hold
  assert.ok(await until(() => idle.filter((c) => c.closed).length >= idle.length - LAN_MAX_CONNECTIONS, 10_000));
  for (let i = 0; i < 3; i++) {
    const r = await phoneGet(phone, `/api/remote/${pairing.id}/reader`, pairing.controller, '127.0.0.3');
    assert.equal(r.status, 200, `phone request ${i}`);
  }
  assert.ok(idle.filter((c) => !c.closed).length < LAN_MAX_CONNECTIONS / 2, 'one device holds only a few slots');
});
