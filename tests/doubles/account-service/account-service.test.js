// The account double keeps the promises the program's callers rely on, and its fault controls
// do what the tests that use them expect.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startAccountService } from './index.js';
import { readSecret, verifyVoiceToken } from '../../services/lib.js';

const HERE = path.dirname(fileURLToPath(import.meta.url));
let svc;

before(async () => {
  svc = await startAccountService();
});
after(() => svc.close());
beforeEach(() => {
  svc.control.reset();
  svc.control.addUser({ email: 'ada@example.org', password: 'pw', name: 'Ada' });
});

async function api(method, p, { key, body, headers = {}, cookie } = {}) {
  const h = { ...headers };
  if (key) h.authorization = `Bearer ${key}`;
  if (cookie) h.cookie = cookie;
  if (body !== undefined) h['content-type'] = 'application/json';
  const res = await fetch(svc.url + p, {
    method, headers: h, body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
    redirect: 'manual',
  });
  const text = await res.text();
  let json = null;
  try {
    json = JSON.parse(text);
  } catch {
    json = null;
  }
  return { status: res.status, json, text, headers: res.headers };
}

test('device sign-in issues a key and a session; sign-out revokes the key', async () => {
  const bad = await api('POST', '/api/auth/device-login', { body: { email: 'ada@example.org', password: 'no' } });
  assert.equal(bad.status, 401);
  assert.equal(bad.json.message, 'Email or password is incorrect.');

  const login = await api('POST', '/api/auth/device-login', {
    body: { email: 'ada@example.org', password: 'pw', label: 'Desktop', installation_id: 'inst-1' },
  });
  assert.equal(login.status, 200);
  assert.equal(typeof login.json.key, 'string');
  assert.equal(login.json.email, 'ada@example.org');
  assert.equal(login.json.emailVerified, true);
  assert.equal(svc.control.store.deviceKey(login.json.key).installation_id, 'inst-1');
  const cookie = login.headers.getSetCookie()[0].split(';')[0];

  const byKey = await api('GET', '/api/auth/me', { key: login.json.key });
  assert.equal(byKey.json.user.email, 'ada@example.org');
  assert.equal(typeof byKey.json.legal.revision, 'string');
  assert.equal((await api('GET', '/api/auth/me', { cookie })).json.user.email, 'ada@example.org');
  assert.equal((await api('GET', '/api/auth/me')).status, 401);

  assert.equal((await api('POST', '/api/auth/device-logout', { key: login.json.key })).status, 200);
  assert.equal((await api('GET', '/api/auth/me', { key: login.json.key })).status, 401);
  assert.equal((await api('POST', '/api/auth/device-logout', { key: login.json.key })).status, 401);

  svc.control.set({ meWithoutUser: true });
  const noUser = await api('GET', '/api/auth/me', { key: 'dead' });
  assert.equal(noUser.status, 200);
  assert.equal(noUser.json.user, undefined);
});

test('sign-up, verification mail, browser hand-off and voice token', async () => {
  const base = { email: 'new@example.org', password: 'pw', name: 'N' };
  assert.equal((await api('POST', '/api/auth/signup', { body: { ...base, consent: false } })).status, 400);
  assert.equal((await api('POST', '/api/auth/signup', { body: { ...base, consent: true } })).status, 200);
  assert.equal((await api('POST', '/api/auth/signup', { body: { ...base, consent: true } })).status, 409);

  const key = svc.control.issueKey('new@example.org');
  assert.equal((await api('POST', '/api/auth/resend-verification', { key, body: {} })).json.sent, true);
  svc.control.set({ mailConfigured: false });
  assert.equal((await api('POST', '/api/auth/resend-verification', { key, body: {} })).json.sent, false);
  assert.equal((await api('GET', '/api/auth/me', { key })).json.user.emailVerified, false);
  assert.equal((await api('POST', '/api/voice-token', { key })).status, 403);

  const ada = svc.control.issueKey('ada@example.org');
  const token = await api('POST', '/api/voice-token', { key: ada });
  assert.equal(token.status, 200);
  // the same tokens as the local service's, signed with the secret in the file the double names
  const claims = verifyVoiceToken(token.json.token, readSecret(svc.voiceTokenKeyFile));
  assert.equal(claims.sub, svc.control.store.findUser('ada@example.org').id);
  assert.ok(Math.abs(claims.exp - (Math.floor(Date.now() / 1000) + 120)) <= 2);
  const handoff = await api('POST', '/api/auth/handoff', { key: ada, body: { dest: '/account/settings' } });
  assert.match(handoff.json.path, /^\/auth\/handoff\?code=[\w-]+&dest=%2Faccount%2Fsettings$/);
  assert.equal((await api('POST', '/api/auth/handoff', { key: ada, body: { dest: '//evil.example' } })).status, 400);
  assert.equal((await api('POST', '/api/auth/handoff', { body: { dest: '/x' } })).status, 401);
  assert.equal((await api('POST', '/api/auth/logout')).status, 200);
});

test('scripts: creates, revisions, conflicts and deletes', async () => {
  const key = svc.control.issueKey('ada@example.org');
  const row = { id: 'c1-script', name: 'Talk', body: '{"rich":null,"text":"hi"}', words: 1, folder: '', pinned: false };
  const created = await api('POST', '/api/scripts', { key, body: { ...row, base_revision: 0 } });
  assert.equal(created.status, 200);
  assert.equal(created.json.id, 'c1-script');
  assert.equal(created.json.revision, 1);

  // a create whose answer was lost comes back as a conflict with the same content
  const again = await api('POST', '/api/scripts', { key, body: { ...row, base_revision: 0 } });
  assert.equal(again.status, 409);
  assert.equal(again.json.conflict, true);
  assert.equal(again.json.script.body, row.body);

  const updated = await api('POST', '/api/scripts', { key, body: { ...row, name: 'Talk 2', base_revision: 1 } });
  assert.equal(updated.json.revision, 2);
  assert.ok(updated.json.updated_at > created.json.updated_at);
  const stale = await api('POST', '/api/scripts', { key, body: { ...row, base_revision: 1 } });
  assert.equal(stale.status, 409);
  assert.equal(stale.json.script.name, 'Talk 2');
  const byTime = await api('POST', '/api/scripts', { key, body: { ...row, base_updated_at: updated.json.updated_at } });
  assert.equal(byTime.json.revision, 3);

  assert.equal((await api('DELETE', '/api/scripts?id=c1-script&base_revision=1', { key })).status, 409);
  assert.equal((await api('DELETE', '/api/scripts?id=c1-script&base_revision=3', { key })).status, 200);
  assert.equal((await api('DELETE', '/api/scripts?id=c1-script', { key })).status, 404);
  const deleted = await api('POST', '/api/scripts', { key, body: { ...row, base_revision: 3 } });
  assert.deepEqual(deleted.json, { conflict: true, deleted: true });
  assert.equal((await api('POST', '/api/scripts', { key, body: { id: 'x' } })).status, 400);
  assert.equal((await api('GET', '/api/scripts?full=1')).status, 401);
});

test('scripts: paged pull from a cursor, and the legacy full list', async () => {
  const key = svc.control.issueKey('ada@example.org');
  for (let i = 0; i < 5; i++) svc.control.putScript('ada@example.org', { id: `s${i}`, name: `S${i}` });
  svc.control.putScript('ada@example.org', { id: 'gone', name: 'Gone', deleted: true });

  const seen = [];
  let since = 0;
  for (let page = 0; page < 10; page++) {
    const r = await api('GET', `/api/scripts?full=1&limit=4&since=${since}`, { key });
    seen.push(...r.json.scripts.map((s) => s.id + (s.deleted ? '(deleted)' : '')));
    since = r.json.cursor;
    if (!r.json.has_more) break;
  }
  assert.deepEqual(seen, ['s0', 's1', 's2', 's3', 's4', 'gone(deleted)']);
  const rest = await api('GET', `/api/scripts?full=1&limit=100&since=${since}`, { key });
  assert.deepEqual(rest.json, { scripts: [], cursor: since, has_more: false });

  svc.control.set({ legacyScripts: true });
  const legacy = await api('GET', '/api/scripts?full=1&limit=100&since=0', { key });
  assert.equal(legacy.json.cursor, undefined);
  assert.equal(legacy.json.truncated, false);
  assert.equal(legacy.json.scripts.length, 5);
  assert.equal(legacy.json.scripts[0].revision, null);
  assert.equal('folder' in legacy.json.scripts[0], false);

  svc.control.set({ legacyScripts: false });
  svc.control.fault({ path: '/api/scripts', method: 'GET', legacy: 'truncated' });
  assert.equal((await api('GET', '/api/scripts?full=1', { key })).json.truncated, true);
  assert.ok((await api('GET', '/api/scripts?full=1', { key })).json.cursor > 0);
});

test('phone remote: pairing, status, commands and end', async () => {
  const key = svc.control.issueKey('ada@example.org');
  assert.equal((await api('POST', '/api/remote', { body: {} })).status, 401);
  const p = (await api('POST', '/api/remote', { key, body: {} })).json;
  assert.ok(p.id && p.host && p.controller && p.expires > Date.now());
  const reader = { authorization: `Bearer OV-${p.host}` };

  const status = { active: true, running: false, mode: 'voice', progress: 10 };
  assert.equal((await api('POST', `/api/remote/${p.id}`, { headers: reader, body: status })).status, 200);
  assert.deepEqual(svc.control.pairing(p.id).status, status);
  svc.control.remoteCommand(p.id, 'play');
  svc.control.remoteCommand(p.id, 'down');
  assert.deepEqual((await api('GET', `/api/remote/${p.id}?after=1`, { headers: reader })).json,
    { commands: [{ id: 2, command: 'down' }] });
  assert.equal((await api('GET', `/api/remote/${p.id}?after=0`, { key })).status, 404, "a wrong key answers as an unknown pairing");
  assert.equal((await api('DELETE', `/api/remote/${p.id}`, { headers: reader })).status, 200);
  const ended = await api('GET', `/api/remote/${p.id}?after=0`, { headers: reader });
  assert.equal(ended.status, 404);
  assert.equal(ended.json.message, 'This pairing has ended.');
});

test('faults: statuses with retry_after, raw headers and bytes, redirects, counts', async () => {
  svc.control.fault({ path: '/api/scripts', status: 503, retryAfter: 60, times: 2 });
  svc.control.fault({
    path: '/api/auth/me', status: 200, bodyBase64: Buffer.from('caf\xe9', 'latin1').toString('base64'),
    headers: [['content-type', 'text/plain; charset=latin1'], ['set-cookie', 'a=1'], ['set-cookie', 'b=2'], ['x-latin', 'caf\u00e9']],
  });
  svc.control.fault({ path: '/api/remote*', status: 302, headers: { location: 'http://localhost/elsewhere' } });

  for (let i = 0; i < 2; i++) {
    const busy = await api('GET', '/api/scripts?full=1');
    assert.equal(busy.status, 503);
    assert.equal(busy.json.retry_after, 60);
    assert.equal(busy.headers.get('retry-after'), '60');
  }
  assert.equal((await api('GET', '/api/scripts?full=1')).status, 401); // the fault is used up

  const res = await fetch(svc.url + '/api/auth/me');
  assert.deepEqual(res.headers.getSetCookie(), ['a=1', 'b=2']);
  assert.deepEqual(Buffer.from(await res.arrayBuffer()), Buffer.from([0x63, 0x61, 0x66, 0xe9]));
  const moved = await api('POST', '/api/remote/x');
  assert.equal(moved.status, 302);
  assert.equal(moved.headers.get('location'), 'http://localhost/elsewhere');

  const log = svc.log();
  assert.equal(log.length, 5);
  assert.equal(log.filter((e) => e.fault).length, 4);
});

test('faults: dropped replies and hangs', async () => {
  svc.control.fault({ path: '/api/auth/me', drop: true });
  await assert.rejects(fetch(svc.url + '/api/auth/me'));

  // A write whose reply is lost still lands.
  const key = svc.control.issueKey('ada@example.org');
  svc.control.fault({ method: 'POST', path: '/api/scripts', dropReply: true });
  const body = { id: 'cDropped01', name: 'Lost reply', body: '{"rich":null,"text":"a"}', words: 1, folder: '', pinned: false, base_revision: 0 };
  await assert.rejects(api('POST', '/api/scripts', { key, body }));
  assert.deepEqual(svc.control.scripts('ada@example.org').map((r) => [r.id, r.revision]), [['cDropped01', 1]]);

  // "Changed elsewhere": the row as stored when the request arrives.
  svc.control.fault({ method: 'DELETE', path: '/api/scripts', conflict: true });
  const gone = await api('DELETE', '/api/scripts?id=cDropped01&base_revision=1', { key });
  assert.equal(gone.status, 409);
  assert.equal(gone.json.script.id, 'cDropped01');
  assert.equal(gone.json.script.revision, 1);
  assert.equal(svc.control.scripts('ada@example.org')[0].deleted, false);

  svc.control.fault({ path: '/api/voice-token', hang: true });
  const pending = fetch(svc.url + '/api/voice-token', { method: 'POST' });
  while (svc.log().length < 4) await new Promise((r) => setImmediate(r));
  svc.control.release();
  await assert.rejects(pending);
});

test('control over HTTP and the standalone command', async () => {
  const child = spawn(process.execPath, [path.join(HERE, 'cli.js'), '--port', '0', '--watch-stdin', '--user', 'cli@example.org:pw2'], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const [chunk] = await once(child.stdout, 'data');
  const url = String(chunk).trim().split('\n')[0];
  assert.match(url, /^http:\/\/127\.0\.0\.1:\d+$/);
  const post = (p, body) => fetch(url + p, { method: 'POST', body: JSON.stringify(body) }).then((r) => r.json());

  const { key } = await post('/__control/keys', { email: 'cli@example.org' });
  await post('/__control/faults', { path: '/api/auth/me', status: 418 });
  const first = await fetch(url + '/api/auth/me', { headers: { authorization: `Bearer ${key}` } });
  assert.equal(first.status, 418);
  const me = await fetch(url + '/api/auth/me', { headers: { authorization: `Bearer ${key}` } }).then((r) => r.json());
  assert.equal(me.user.email, 'cli@example.org');
  const log = await fetch(url + '/__control/log').then((r) => r.json());
  assert.deepEqual(log.map((e) => [e.method, e.path, e.authorization]), [
    ['GET', '/api/auth/me', `Bearer ${key}`],
    ['GET', '/api/auth/me', `Bearer ${key}`],
  ]);
  const keyFile = await fetch(url + '/__control/voice-token-key-file').then((r) => r.json());
  assert.match(readFileSync(keyFile.path, 'utf8'), /^[0-9a-f]{64}\n$/);
  await post('/__control/reset', {});
  assert.deepEqual(await fetch(url + '/__control/log').then((r) => r.json()), []);

  child.stdin.end(); // the double stops when its input closes
  const [code] = await once(child, 'exit');
  assert.equal(code, 0);
});
