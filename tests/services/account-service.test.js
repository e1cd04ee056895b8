// The local account service as a new user meets it, and what it keeps on disk.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { call, start, readSecret, tempFolder, verifyVoiceToken } from './lib.js';

const NEW_USER = { email: 'Grace@Example.org', password: 'correct horse', name: 'Grace', consent: true };

async function signedIn(base, user = NEW_USER) {
  assert.equal((await call(base, 'POST', '/api/auth/signup', { body: user })).status, 200);
  const login = await call(base, 'POST', '/api/auth/device-login', {
    body: { email: user.email, password: user.password, label: 'Desktop', installation_id: 'inst-1' },
  });
  assert.equal(login.status, 200);
  return login;
}

test('a new user signs up, confirms without mail, syncs scripts and signs out; all of it survives a restart', async (t) => {
  const dir = tempFolder();
  let svc = await start(t, dir);
  const base = svc.url;

  const short = await call(base, 'POST', '/api/auth/signup', { body: { ...NEW_USER, password: 'short' } });
  assert.deepEqual([short.status, short.json.message], [400, 'Choose a password of at least 8 characters.']);
  assert.equal((await call(base, 'POST', '/api/auth/signup', { body: { ...NEW_USER, consent: false } })).status, 400);
  const signup = await call(base, 'POST', '/api/auth/signup', { body: NEW_USER });
  assert.equal(signup.status, 200);
  assert.match(signup.json.message, /cannot send email/);
  assert.equal((await call(base, 'POST', '/api/auth/signup', { body: { ...NEW_USER, email: 'grace@example.org' } })).status, 409);

  const wrong = await call(base, 'POST', '/api/auth/device-login', { body: { email: NEW_USER.email, password: 'nope nope' } });
  assert.deepEqual([wrong.status, wrong.json.message], [401, 'Email or password is incorrect.']);
  const login = await call(base, 'POST', '/api/auth/device-login', {
    body: { email: 'grace@example.org', password: NEW_USER.password, label: 'Desktop', installation_id: 'inst-1' },
  });
  assert.equal(login.status, 200);
  assert.equal(login.json.emailVerified, false);
  const { key } = login.json;
  assert.match(key, /^dk_[\w-]{32}$/);

  // unconfirmed: no voice; asking for the mail confirms the address here and says so
  assert.equal((await call(base, 'POST', '/api/voice-token', { key })).status, 403);
  const resend = await call(base, 'POST', '/api/auth/resend-verification', { key, body: {} });
  assert.equal(resend.status, 200);
  assert.equal(resend.json.sent, false);
  assert.equal(resend.json.confirmed, true);
  assert.equal(resend.json.message,
    'This local account service cannot send email, so it has confirmed Grace@Example.org instead. Choose “I\'ve confirmed — continue”.');
  const me = await call(base, 'GET', '/api/auth/me', { key });
  assert.equal(me.json.user.emailVerified, true);
  assert.equal(me.json.user.email, 'Grace@Example.org');
  assert.equal(typeof me.json.legal.revision, 'string');

  // scripts with revisions and the paged change cursor
  const row = { id: 'c1-keynote', name: 'Keynote', body: '{"rich":null,"text":"hello world"}', words: 2, folder: 'Talks', pinned: true };
  const created = await call(base, 'POST', '/api/scripts', { key, body: { ...row, base_revision: 0 } });
  assert.deepEqual([created.status, created.json.revision], [200, 1]);
  const updated = await call(base, 'POST', '/api/scripts', { key, body: { ...row, name: 'Keynote v2', base_revision: 1 } });
  assert.equal(updated.json.revision, 2);
  const stale = await call(base, 'POST', '/api/scripts', { key, body: { ...row, base_revision: 1 } });
  assert.deepEqual([stale.status, stale.json.script.name], [409, 'Keynote v2']);
  await call(base, 'POST', '/api/scripts', { key, body: { ...row, id: 'c2-second', name: 'Second', base_revision: 0 } });
  assert.equal((await call(base, 'DELETE', '/api/scripts?id=c2-second&base_revision=1', { key })).status, 200);
  const page1 = await call(base, 'GET', '/api/scripts?full=1&limit=1&since=0', { key });
  assert.deepEqual([page1.json.scripts.map((s) => s.id), page1.json.has_more], [['c1-keynote'], true]);
  const page2 = await call(base, 'GET', `/api/scripts?full=1&limit=100&since=${page1.json.cursor}`, { key });
  assert.deepEqual(page2.json.scripts.map((s) => [s.id, s.revision, Boolean(s.deleted)]), [['c2-second', 2, true]]);
  assert.equal(page2.json.has_more, false);

  // a restart keeps the user, the confirmation, the key and the scripts
  await svc.close();
  svc = await start(t, dir);
  const after = await call(svc.url, 'GET', '/api/scripts?full=1&limit=100&since=0', { key });
  assert.deepEqual(after.json.scripts.map((s) => [s.id, s.name, s.revision, s.folder, s.pinned]),
    [['c1-keynote', 'Keynote v2', 2, 'Talks', true], ['c2-second', 'Second', 2, 'Talks', true]]);
  assert.equal((await call(svc.url, 'GET', '/api/auth/me', { key })).json.user.emailVerified, true);
  const next = await call(svc.url, 'POST', '/api/scripts', { key, body: { ...row, id: 'c3-third', base_revision: 0 } });
  assert.ok(next.json.updated_at > updated.json.updated_at, 'revision times keep growing across a restart');

  // device logout revokes the key, for good, and the browser session of that sign-in with it
  const cookie = /ov_session=[^;]+/.exec(login.headers.get('set-cookie'))[0];
  assert.equal((await call(svc.url, 'GET', '/api/auth/me', { headers: { cookie } })).status, 200);
  assert.equal((await call(svc.url, 'POST', '/api/auth/device-logout', { key })).status, 200);
  assert.equal((await call(svc.url, 'GET', '/api/auth/me', { key })).status, 401);
  assert.equal((await call(svc.url, 'GET', '/api/auth/me', { headers: { cookie } })).status, 401);
  await svc.close();
  svc = await start(t, dir);
  assert.equal((await call(svc.url, 'GET', '/api/auth/me', { key })).status, 401);
  assert.equal((await call(svc.url, 'POST', '/api/auth/device-logout', { key })).status, 401);
});

test('the account file holds no password, device key or session id in the clear', async (t) => {
  const dir = tempFolder();
  const svc = await start(t, dir);
  const login = await signedIn(svc.url);
  const sid = /ov_session=([^;]+)/.exec(login.headers.get('set-cookie'))[1];
  // the same password twice gives two different hashes
  await call(svc.url, 'POST', '/api/auth/signup', { body: { ...NEW_USER, email: 'other@example.org' } });
  const folder = path.dirname(svc.file);
  const inTheClear = () => fs.readdirSync(folder).filter((name) => {
    const text = fs.readFileSync(path.join(folder, name), 'utf8');
    return [NEW_USER.password, login.json.key, sid].some((secret) => text.includes(secret));
  });
  assert.deepEqual(inTheClear(), [], 'while it runs, the document and its change log');
  await svc.close(); // the document alone then holds everything
  assert.deepEqual(inTheClear(), []);
  const data = JSON.parse(fs.readFileSync(svc.file, 'utf8'));
  assert.match(data.users[0].passwordHash, /^scrypt\$16384\$8\$1\$[\w-]{22}\$[\w-]{43}$/);
  assert.deepEqual(data.keys.map((k) => k.digest), [createHash('sha256').update(login.json.key).digest('hex')]);
  assert.equal(data.keys[0].installation_id, 'inst-1');
  for (const name of fs.readdirSync(folder)) assert.equal(fs.statSync(path.join(folder, name)).mode & 0o777, 0o600, name);
  assert.equal(fs.readdirSync(folder).some((n) => n.includes('.tmp-')), false);
  const hashes = data.users.map((u) => u.passwordHash);
  assert.notEqual(hashes[0], hashes[1]);
});

test('hostile and malformed requests get clear errors and change nothing', async (t) => {
  const svc = await start(t, tempFolder());
  const { key } = (await signedIn(svc.url)).json;
  const folder = path.dirname(svc.file);
  const onDisk = () => fs.readdirSync(folder).sort().map((name) => [name, fs.readFileSync(path.join(folder, name), 'utf8')]);
  const before = onDisk();
  const script = { id: 'script-1', name: 'A', body: '{}', words: 1, base_revision: 0 };
  const cases = [
    ['POST', '/api/auth/signup', 'not json', 400, 'invalid_json'],
    ['POST', '/api/scripts', { ...script, id: 's1' }, 400, 'invalid_script'],
    ['POST', '/api/auth/signup', [1, 2], 400, 'invalid_request'],
    ['POST', '/api/auth/signup', { email: 7, password: 'long enough', consent: true }, 400, 'invalid_request'],
    ['POST', '/api/auth/signup', { email: 'x@y.z', password: ['long enough'], consent: true }, 400, 'invalid_request'],
    ['POST', '/api/auth/signup', { email: 'x@y.z', password: 'long enough', name: { a: 1 }, consent: true }, 400, 'invalid_request'],
    ['POST', '/api/auth/signup', { email: `${'a'.repeat(300)}@y.z`, password: 'long enough', consent: true }, 400, 'invalid_request'],
    ['POST', '/api/auth/signup', { email: 'no-at-sign', password: 'long enough', consent: true }, 400, 'invalid_request'],
    ['POST', '/api/auth/signup', { email: 'x@y.z', password: 'p'.repeat(2000), consent: true }, 400, 'invalid_request'],
    ['POST', '/api/auth/signup', { email: 'x@y.z', password: 'long enough', consent: 'yes' }, 400, 'consent_required'],
    ['POST', '/api/auth/device-login', { email: NEW_USER.email, password: 12345678 }, 400, 'invalid_request'],
    ['POST', '/api/auth/device-login', { email: NEW_USER.email, password: NEW_USER.password, installation_id: {} }, 400, 'invalid_request'],
    ['POST', '/api/scripts', { ...script, words: 'two' }, 400, 'invalid_script'],
    ['POST', '/api/scripts', { ...script, pinned: 'yes' }, 400, 'invalid_script'],
    ['POST', '/api/scripts', { ...script, base_revision: '0' }, 400, 'invalid_script'],
    ['POST', '/api/scripts', { ...script, body: { text: 'x' } }, 400, 'invalid_script'],
    ['POST', '/api/scripts', { ...script, folder: 5 }, 400, 'invalid_script'],
    ['POST', '/api/scripts', { ...script, id: 'i'.repeat(201) }, 400, 'invalid_script'],
    ['POST', '/api/scripts', { ...script, body: 'b'.repeat(8 * 1024 * 1024 + 1) }, 413, 'too_large'],
    ['POST', '/api/scripts', 'x'.repeat(17 * 1024 * 1024), 413, 'too_large'],
    ['GET', '/api/nothing', undefined, 404, 'not_found'],
    ['POST', '/api/remote/%E0%A4%A', {}, 404, 'not_found'],
  ];
  for (const [method, p, body, status, error] of cases) {
    const r = await call(svc.url, method, p, { key, body });
    assert.deepEqual([r.status, r.json?.error], [status, error], `${method} ${p} ${JSON.stringify(body)?.slice(0, 80)}`);
    assert.equal(typeof r.json.message, 'string');
  }
  assert.deepEqual(onDisk(), before);
  assert.equal((await call(svc.url, 'GET', '/health')).json.ok, true);
});

test('it listens on loopback only and answers only to its own host name', async (t) => {
  const svc = await start(t, tempFolder());
  const outside = Object.values(os.networkInterfaces()).flat().find((a) => a.family === 'IPv4' && !a.internal);
  if (outside) {
    const refused = await new Promise((resolve) => {
      const s = net.connect({ host: outside.address, port: svc.port });
      s.once('connect', () => (s.destroy(), resolve(false)));
      s.once('error', () => resolve(true));
    });
    assert.equal(refused, true, `connected through ${outside.address}`);
  }
  // a page elsewhere whose name was pointed at 127.0.0.1 sends its own name as the host
  const rebound = await new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port: svc.port, path: '/api/auth/me', headers: { host: `evil.example:${svc.port}` } }, (res) => {
      let text = '';
      res.on('data', (c) => (text += c));
      res.on('end', () => resolve({ status: res.statusCode, json: JSON.parse(text) }));
    }).on('error', reject);
  });
  assert.deepEqual([rebound.status, rebound.json.error], [403, 'wrong_host']);
  assert.equal((await call(`http://localhost:${svc.port}`, 'GET', '/health')).status, 200);
});

test('voice tokens: signed with the shared secret file, 120 seconds, a new id each time', async (t) => {
  const dir = tempFolder();
  const svc = await start(t, dir);
  assert.equal((await call(svc.url, 'POST', '/api/voice-token')).status, 401);
  const { key, id } = (await signedIn(svc.url)).json;
  await call(svc.url, 'POST', '/api/auth/resend-verification', { key, body: {} });

  assert.match(fs.readFileSync(svc.keyFile, 'utf8'), /^[0-9a-f]{64}\n$/);
  assert.equal(fs.statSync(svc.keyFile).mode & 0o777, 0o600);
  const secret = readSecret(svc.keyFile);
  const from = Math.floor(Date.now() / 1000);
  const a = (await call(svc.url, 'POST', '/api/voice-token', { key })).json.token;
  const b = (await call(svc.url, 'POST', '/api/voice-token', { key })).json.token;
  const to = Math.floor(Date.now() / 1000);
  const claims = verifyVoiceToken(a, secret);
  assert.deepEqual(Object.keys(claims), ['v', 'sub', 'exp', 'jti']);
  assert.equal(claims.v, 1);
  assert.equal(claims.sub, id);
  assert.ok(claims.exp >= from + 120 && claims.exp <= to + 120, `exp ${claims.exp} not now+120`);
  assert.equal(Buffer.from(claims.jti, 'base64url').length, 16);
  assert.notEqual(claims.jti, verifyVoiceToken(b, secret).jti);
  assert.equal(a.includes('='), false);
  assert.equal(verifyVoiceToken(a, Buffer.alloc(32)), null, 'another secret must not verify');
  const [head, sig] = a.split('.');
  const forged = Buffer.from(JSON.stringify({ ...claims, exp: claims.exp + 3600 })).toString('base64url');
  assert.equal(verifyVoiceToken(`${forged}.${sig}`, secret), null);
  assert.ok(head);

  // a secret file that already exists (the relay made it first) is used as it is
  const dir2 = tempFolder();
  const given = path.join(dir2, 'services/voice-token.key');
  fs.mkdirSync(path.dirname(given), { recursive: true });
  fs.writeFileSync(given, 'ab'.repeat(32) + '\n', { mode: 0o600 });
  const svc2 = await start(t, dir2, { keyFile: given });
  const login2 = await signedIn(svc2.url);
  await call(svc2.url, 'POST', '/api/auth/resend-verification', { key: login2.json.key, body: {} });
  const t2 = (await call(svc2.url, 'POST', '/api/voice-token', { key: login2.json.key })).json.token;
  assert.equal(verifyVoiceToken(t2, Buffer.from('ab'.repeat(32), 'hex')).sub, login2.json.id);
  assert.equal(fs.readFileSync(given, 'utf8'), 'ab'.repeat(32) + '\n');
});

test('voice tokens: an account mints a dozen a minute, then waits; another account is not held', async (t) => {
  let clock = Date.parse('2026-03-01T10:00:00Z');
  const svc = await start(t, tempFolder(), { now: () => clock });
  const mint = (key) => call(svc.url, 'POST', '/api/voice-token', { key });
  const confirmed = async (user) => {
    const { key } = (await signedIn(svc.url, user)).json;
    await call(svc.url, 'POST', '/api/auth/resend-verification', { key, body: {} });
    return key;
  };
  const key = await confirmed(NEW_USER);
  const other = await confirmed({ ...NEW_USER, email: 'other@example.org' });

  const first = await Promise.all(Array.from({ length: 20 }, () => mint(key)));
  assert.deepEqual(first.map((r) => r.status), [...Array(12).fill(200), ...Array(8).fill(429)]);
  const held = first.at(-1);
  assert.equal(held.json.error, 'rate_limited');
  assert.equal(held.json.retry_after, 60);
  assert.equal(held.headers.get('retry-after'), '60');
  assert.equal(held.json.token, undefined);
  assert.equal((await mint(other)).status, 200, 'another account mints meanwhile');

  clock += 30_000;
  assert.equal((await mint(key)).status, 429);
  clock += 30_001;
  assert.equal((await mint(key)).status, 200, 'a minute after the first, a place is free again');
});

test('a change that cannot be saved is refused and undone; the next one is saved', async (t) => {
  const dir = tempFolder();
  const svc = await start(t, dir);
  const { key } = (await signedIn(svc.url)).json;
  const folder = path.dirname(svc.file);
  const kept = fs.readFileSync(svc.file);
  fs.rmSync(folder, { recursive: true });
  const lost = await call(svc.url, 'POST', '/api/scripts', { key, body: { id: 'lost-script', name: 'L', body: '{}', base_revision: 0 } });
  assert.deepEqual([lost.status, lost.json.error], [503, 'not_saved']);
  assert.deepEqual((await call(svc.url, 'GET', '/api/scripts?full=1&since=0', { key })).json.scripts, []);

  fs.mkdirSync(folder);
  fs.writeFileSync(svc.file, kept);
  const saved = await call(svc.url, 'POST', '/api/scripts', { key, body: { id: 'kept-script', name: 'K', body: '{}', base_revision: 0 } });
  assert.equal(saved.status, 200);
  const onDisk = JSON.parse(fs.readFileSync(svc.file, 'utf8'));
  assert.deepEqual(Object.values(onDisk.scripts).flat().map((r) => r.id), ['kept-script']);
});

test('a damaged account file stops the start and is left as it is', async (t) => {
  const dir = tempFolder();
  const file = path.join(dir, 'services/account.json');
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, '{"v":1,"users":[');
  await assert.rejects(start(t, dir), /cannot be read .* left as it is/);
  assert.equal(fs.readFileSync(file, 'utf8'), '{"v":1,"users":[');
});
