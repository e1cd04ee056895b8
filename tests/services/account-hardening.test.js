// The local account service against hostile and careless requests: addresses in other
// spellings, other sites' pages, bodies that end the connection, hand-off destinations,
// refused writes, quotas, password guessing, and the folder and id rules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { call, start, spawnService, tempFolder } from './lib.js';

const VICTIM = { email: 'victim@example.org', password: 'victim password', name: 'V', consent: true };

async function signUp(base, user) {
  return call(base, 'POST', '/api/auth/signup', { body: user });
}

async function login(base, email, password) {
  return call(base, 'POST', '/api/auth/device-login', { body: { email, password, label: 'Desktop' } });
}

test('a sign-up in another spelling of a known address is refused and the account stays its owner\'s', async (t) => {
  const svc = await start(t, tempFolder());
  assert.equal((await signUp(svc.url, VICTIM)).status, 200);
  const { key } = (await login(svc.url, VICTIM.email, VICTIM.password)).json;
  await call(svc.url, 'POST', '/api/scripts', { key, body: { id: 'victim-script-1', name: 'Mine', body: '{}', base_revision: 0 } });

  const spellings = [
    ' victim@example.org', 'victim@example.org ', '\tvictim@example.org', 'victim@example.org\n',
    'VICTIM@example.org', 'victim@EXAMPLE.ORG', ' Victim@Example.Org\r\n', '\u00a0victim@example.org',
  ];
  for (const [i, email] of spellings.entries()) {
    const r = await signUp(svc.url, { ...VICTIM, email, password: 'attacker password' });
    assert.deepEqual([r.status, r.json.error], [409, 'exists'], JSON.stringify(email));
    // (a few only: more wrong passwords would hold the address, as they should)
    if (i < 3) assert.equal((await login(svc.url, email, 'attacker password')).status, 401, JSON.stringify(email));
  }
  assert.equal((await login(svc.url, VICTIM.email, VICTIM.password)).status, 200);
  assert.equal((await login(svc.url, ' Victim@EXAMPLE.org ', VICTIM.password)).status, 200, 'any spelling signs the owner in');
  const me = await call(svc.url, 'GET', '/api/auth/me', { key });
  assert.equal(me.json.user.email, 'victim@example.org');
  const mine = await call(svc.url, 'GET', '/api/scripts?since=0', { key });
  assert.deepEqual(mine.json.scripts.map((s) => s.id), ['victim-script-1']);

  // a new address is stored as typed, without the blanks around it
  const fresh = await signUp(svc.url, { ...VICTIM, email: '  New.Person@Example.ORG\t' });
  assert.deepEqual([fresh.status, fresh.json.email], [200, 'New.Person@Example.ORG']);
});

test('addresses with control characters, NUL or broken Unicode are refused', async (t) => {
  const svc = await start(t, tempFolder());
  for (const email of ['a\u0000b@example.org', 'ab@exa\u0007mple.org', 'a\ud800b@example.org', 'ab@example.org\udfff', 'a\u0085@x.org']) {
    const r = await signUp(svc.url, { ...VICTIM, email });
    assert.equal(r.status, 400, JSON.stringify(email));
    assert.match(r.json.message, /control characters or broken Unicode/);
  }
});

test('an older file is read under the one spelling, and two accounts that now collide are not merged', async (t) => {
  const dir = tempFolder();
  const file = path.join(dir, 'services/account.json');
  const first = await start(t, tempFolder());
  await signUp(first.url, { ...VICTIM, email: 'Zoe@example.org' });
  await signUp(first.url, { ...VICTIM, email: 'other@example.org' });
  const zoeKey = (await login(first.url, 'Zoe@example.org', VICTIM.password)).json.key;
  const otherKey = (await login(first.url, 'other@example.org', VICTIM.password)).json.key;
  await first.close(); // its document then holds everything
  const data = JSON.parse(fs.readFileSync(first.file, 'utf8'));
  // as an older version could have stored them: the second address decomposed ("e" and a mark)
  const oldSpelling = 'chlo\u0065\u0301@example.org';
  const chloe = data.users.find((u) => u.email === 'other@example.org');
  data.users.push({ ...chloe, id: 'u_composed', email: 'chlo\u00e9@example.org' });
  chloe.email = oldSpelling;
  for (const k of data.keys) if (k.email === 'other@example.org') k.email = oldSpelling;
  data.scripts = { 'zoe@example.org': [{ id: 'zoe-script-1', name: 'Z', body: '{}', word_count: 0, folder: '', pinned: false, revision: 1, updated_at: 1, deleted: false, seq: 1 }] };
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify(data));

  const svc = await start(t, dir);
  assert.equal((await login(svc.url, 'zoe@EXAMPLE.org', VICTIM.password)).status, 200);
  assert.deepEqual((await call(svc.url, 'GET', '/api/scripts?since=0', { key: zoeKey })).json.scripts.map((s) => s.id), ['zoe-script-1']);
  // the first of the two keeps the address and its key; the second is set aside, not merged
  assert.equal((await call(svc.url, 'GET', '/api/auth/me', { key: otherKey })).json.user.email, 'chlo\u00e9@example.org');
  await call(svc.url, 'POST', '/api/scripts', { key: zoeKey, body: { id: 'zoe-script-2', name: 'Z2', body: '{}', base_revision: 0 } });
  const saved = JSON.parse(fs.readFileSync(file, 'utf8'));
  assert.deepEqual(saved.setAside.map((a) => a.user.id), ['u_composed']);
});

test('requests from other sites\' pages and bodies that are not JSON are refused', async (t) => {
  const svc = await start(t, tempFolder());
  const own = `http://127.0.0.1:${svc.port}`;
  const cases = [
    [{ origin: 'https://evil.example', 'content-type': 'application/json' }, 403, 'wrong_origin'],
    [{ origin: 'null', 'content-type': 'application/json' }, 403, 'wrong_origin'],
    [{ origin: `http://127.0.0.1:${svc.port + 1}`, 'content-type': 'application/json' }, 403, 'wrong_origin'],
    [{ 'content-type': 'text/plain' }, 415, 'json_required'],
    [{ 'content-type': 'application/x-www-form-urlencoded' }, 415, 'json_required'],
    [{}, 415, 'json_required'],
  ];
  for (const [headers, status, error] of cases) {
    const r = await fetch(`${svc.url}/api/auth/signup`, { method: 'POST', headers, body: JSON.stringify(VICTIM) });
    const json = await r.json();
    assert.deepEqual([r.status, json.error], [status, error], JSON.stringify(headers));
  }
  assert.equal((await call(svc.url, 'POST', '/api/auth/device-login', { body: VICTIM })).status, 401, 'no account was made');
  for (const [i, origin] of [undefined, own, `http://localhost:${svc.port}`].entries()) {
    const headers = { 'content-type': 'application/json; charset=utf-8', ...(origin ? { origin } : {}) };
    const r = await fetch(`${svc.url}/api/auth/signup`, { method: 'POST', headers, body: JSON.stringify({ ...VICTIM, email: `v${i}@x.org` }) });
    assert.equal(r.status, 200, String(origin));
  }
  // a request without a body needs no type; another site still cannot send it
  const { key } = (await login(svc.url, 'v0@x.org', VICTIM.password)).json;
  assert.equal((await call(svc.url, 'POST', '/api/auth/device-logout', { key, headers: { origin: 'https://evil.example' } })).status, 403);
  assert.equal((await call(svc.url, 'GET', '/api/auth/me', { key })).status, 200);
  assert.equal((await call(svc.url, 'POST', '/api/auth/device-logout', { key })).status, 200);
});

function rawRequest(port, text) {
  return new Promise((resolve) => {
    const s = net.connect({ host: '127.0.0.1', port });
    let got = '';
    s.on('data', (c) => (got += c));
    s.on('error', () => resolve(got));
    s.on('close', () => resolve(got));
    s.write(text);
    s.end();
  });
}

// Sends a request whose chunked body is `chunks` MiB on a bare socket, all of it before reading
// anything (as a client that sends the whole request first); answers what came back once the
// connection ended, or what had come by an error.
function chunkedRequest(port, head, chunks) {
  return new Promise((resolve) => {
    const s = net.connect({ host: '127.0.0.1', port });
    s.pause();
    let got = '';
    s.on('error', () => resolve(got));
    s.on('close', () => resolve(got));
    s.write(`${head}Transfer-Encoding: chunked\r\n\r\n`);
    const chunk = Buffer.alloc(1024 * 1024, 'x');
    let sent = 0;
    const pump = () => {
      while (sent < chunks && !s.destroyed) {
        sent++;
        s.write(`${chunk.length.toString(16)}\r\n`);
        s.write(chunk);
        if (!s.write('\r\n')) return s.once('drain', pump);
      }
      if (s.destroyed) return;
      s.end('0\r\n\r\n', () => {
        s.on('data', (c) => (got += c));
        s.resume();
      });
    };
    pump();
  });
}

test('no request ends the service: oversized chunked bodies, torn connections, broken requests', async (t) => {
  const dir = tempFolder();
  const svc = await spawnService(t, dir);
  const port = Number(new URL(svc.url).port);
  await signUp(svc.url, VICTIM);
  const { key } = (await login(svc.url, VICTIM.email, VICTIM.password)).json;
  const head = `POST /api/scripts HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Type: application/json\r\n`;

  // past the most an account may send: refused while it is read, and the client still gets the answer
  const big = await chunkedRequest(port, `${head}Authorization: Bearer ${key}\r\n`, 60);
  assert.match(big, /^HTTP\/1\.1 413/);
  assert.match(big, /The request is too large\./);
  await rawRequest(port, `${head}Content-Length: 100\r\n\r\n{"id":`);
  await rawRequest(port, 'GARBAGE\r\n\r\n');
  await rawRequest(port, `GET /health HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n`);
  const health = await call(svc.url, 'GET', '/health');
  assert.equal(health.status, 200, 'the service still answers');
});

test('a hand-off goes only to a page of this service from its short list', async (t) => {
  const svc = await start(t, tempFolder());
  await signUp(svc.url, VICTIM);
  const { key } = (await login(svc.url, VICTIM.email, VICTIM.password)).json;
  const refused = ['/\t/evil.example', '/\n/evil.example', '/account\r\nSet-Cookie: x=1', '/acc\u00f6unt', '/\u2028', '//evil.example',
    '/\\evil.example', 'https://evil.example/', '/account/../../x', '/terms', '/account/settings?next=//evil', '/help#x', 7, ''];
  for (const dest of refused) {
    const r = await call(svc.url, 'POST', '/api/auth/handoff', { key, body: { dest } });
    assert.deepEqual([r.status, r.json.error], [400, 'invalid_dest'], JSON.stringify(dest));
  }
  for (const dest of ['/account/settings', '/account', '/help', '/']) {
    const r = await call(svc.url, 'POST', '/api/auth/handoff', { key, body: { dest } });
    assert.equal(r.status, 200, dest);
    const res = await fetch(svc.url + r.json.path, { redirect: 'manual' });
    assert.deepEqual([res.status, res.headers.get('location')], [303, dest]);
    // the browser's new session is saved before the redirect: it signs in at once
    const cookie = /ov_session=[^;]+/.exec(res.headers.get('set-cookie'))[0];
    assert.equal((await call(svc.url, 'GET', '/api/auth/me', { headers: { cookie } })).status, 200, dest);
  }
  assert.equal((await call(svc.url, 'GET', '/health')).status, 200);
});

// Saves held before they reach the disk until the test lets each fail or go through.
function heldWrites() {
  const held = [];
  return {
    held,
    gate() {
      return new Promise((resolve, reject) => held.push({ ok: resolve, fail: () => reject(new Error('No space left on device')) }));
    },
    async next() {
      while (!held.length) await new Promise((r) => setTimeout(r, 5));
      return held.shift();
    },
  };
}

test('reads answer only what is saved; a refused write reuses no number and ends no pairing', async (t) => {
  const disk = heldWrites();
  const svc = await start(t, tempFolder(), { diskGate: disk.gate });
  const signup = signUp(svc.url, VICTIM);
  (await disk.next()).ok();
  await signup;
  const loggingIn = login(svc.url, VICTIM.email, VICTIM.password);
  (await disk.next()).ok();
  const { key } = (await loggingIn).json;
  const pair = (await call(svc.url, 'POST', '/api/remote', { key, body: {} })).json;

  const first = call(svc.url, 'POST', '/api/scripts', { key, body: { id: 'saved-script', name: 'A', body: '{}', base_revision: 0 } });
  (await disk.next()).ok();
  assert.equal((await first).status, 200);
  const cursor = (await call(svc.url, 'GET', '/api/scripts?since=0', { key })).json.cursor;

  const ghost = call(svc.url, 'POST', '/api/scripts', { key, body: { id: 'ghost-script', name: 'G', body: '{}', base_revision: 0 } });
  const failing = await disk.next();
  // readers arriving while the save is on its way are answered at once, from what is saved
  const reading = await call(svc.url, 'GET', `/api/scripts?since=${cursor}`, { key });
  assert.deepEqual(reading.json.scripts, [], 'the reader never saw the unsaved script');
  assert.equal((await call(svc.url, 'GET', '/api/auth/me', { key })).json.user.email, VICTIM.email);
  failing.fail();
  assert.equal((await ghost).status, 503);
  assert.deepEqual((await call(svc.url, 'GET', `/api/scripts?since=${cursor}`, { key })).json.scripts, [], 'nor after the save was refused');

  const next = call(svc.url, 'POST', '/api/scripts', { key, body: { id: 'later-script', name: 'L', body: '{}', base_revision: 0 } });
  (await disk.next()).ok();
  assert.equal((await next).status, 200);
  const pulled = await call(svc.url, 'GET', `/api/scripts?since=${cursor}`, { key });
  assert.deepEqual(pulled.json.scripts.map((s) => s.id), ['later-script']);
  assert.ok(pulled.json.cursor > cursor + 1, 'the refused write\'s number is not handed out again');

  const status = { active: true, running: false, mode: 'voice', progress: 1 };
  const reader = call(svc.url, 'POST', `/api/remote/${pair.id}`, { body: status, headers: { authorization: `Bearer OV-${pair.host}` } });
  const r = await reader;
  assert.equal(r.status, 200, 'the pairing outlived the refused write');
});

test('one account holds a bounded amount of scripts, with a clear message', async (t) => {
  const svc = await start(t, tempFolder(), { quota: { scripts: 3, bytes: 1000 } });
  await signUp(svc.url, VICTIM);
  const { key } = (await login(svc.url, VICTIM.email, VICTIM.password)).json;
  const put = (id, body = '{}', base = 0) => call(svc.url, 'POST', '/api/scripts', { key, body: { id, name: id, body, base_revision: base } });
  for (const id of ['quota-a1', 'quota-a2', 'quota-a3']) assert.equal((await put(id)).status, 200);
  const fourth = await put('quota-a4');
  assert.deepEqual([fourth.status, fourth.json.error], [413, 'quota_exceeded']);
  assert.match(fourth.json.message, /3 scripts/);
  assert.ok(fourth.json.message.length <= 160);
  assert.equal((await put('quota-a3', 'x'.repeat(500), 1)).status, 200, 'an update within the bytes is fine');
  const heavy = await put('quota-a2', 'y'.repeat(600), 1);
  assert.deepEqual([heavy.status, heavy.json.error], [413, 'quota_exceeded']);
  assert.match(heavy.json.message, /1 KB|1000 bytes|MB/);
  assert.equal((await call(svc.url, 'DELETE', '/api/scripts?id=quota-a1', { key })).status, 200);
  assert.equal((await put('quota-a4')).status, 200, 'a deletion makes room');
});

test('many wrong passwords throttle sign-in for that address, then it opens again', async (t) => {
  let now = 1_800_000_000_000;
  const svc = await start(t, tempFolder(), { now: () => now });
  await signUp(svc.url, VICTIM);
  await signUp(svc.url, { ...VICTIM, email: 'bystander@example.org' });
  const guesses = await Promise.all(Array.from({ length: 40 }, (_, i) => login(svc.url, ' VICTIM@example.org', `guess ${i}`)));
  const statuses = guesses.map((g) => g.status);
  assert.ok(statuses.filter((s) => s === 401).length <= 10, `${statuses.filter((s) => s === 401).length} guesses were checked`);
  const throttled = guesses.find((g) => g.status === 429);
  assert.match(throttled.json.message, /Too many sign-in attempts.*try again in \d+ minutes?/);
  assert.equal((await login(svc.url, VICTIM.email, VICTIM.password)).status, 429, 'even the right password waits');
  assert.equal((await login(svc.url, 'bystander@example.org', VICTIM.password)).status, 200, 'other addresses are not held');
  now += 16 * 60 * 1000;
  assert.equal((await login(svc.url, VICTIM.email, VICTIM.password)).status, 200);
});

test('script ids and folders follow the library\'s rules, with its words', async (t) => {
  const svc = await start(t, tempFolder());
  await signUp(svc.url, VICTIM);
  const { key } = (await login(svc.url, VICTIM.email, VICTIM.password)).json;
  const base = { id: 'c0123456789abcdef01234567', name: 'A', body: '{}', base_revision: 0 };
  const cases = [
    [{ id: 'short' }, 'A script id is 8 to 64 characters'],
    [{ id: 'i'.repeat(65) }, 'A script id is 8 to 64 characters'],
    [{ id: 'has space1' }, 'A script id is 8 to 64 characters'],
    [{ id: 'dots.and/slash' }, 'A script id is 8 to 64 characters'],
    [{ folder: 'a/b/c/d/e/f' }, 'Folders can be nested at most 5 levels deep.'],
    [{ folder: 'x'.repeat(61) }, 'Folder names can be up to 60 characters.'],
    [{ folder: 'Talks/..' }, 'A folder cannot be named “.” or “..”.'],
    [{ folder: `${'a'.repeat(50)}/${'b'.repeat(50)}/${'c'.repeat(50)}/${'d'.repeat(50)}` }, 'That folder path is too long (200 characters at most).'],
    [{ folder: 'Talks\u0000' }, 'A folder name cannot hold control characters.'],
    [{ folder: ' Talks / 2026' }, 'A folder path has no empty names and no spaces around a “/”.'],
    [{ folder: 'Talks//2026' }, 'A folder path has no empty names and no spaces around a “/”.'],
  ];
  for (const [change, message] of cases) {
    const r = await call(svc.url, 'POST', '/api/scripts', { key, body: { ...base, ...change } });
    assert.equal(r.status, 400, JSON.stringify(change));
    assert.ok(r.json.message.startsWith(message), `${JSON.stringify(change)}: ${r.json.message}`);
  }
  for (const change of [{ id: 'abcdefgh' }, { id: 'A_b-' + 'c'.repeat(60) }, { id: 'folder-ok-1', folder: 'Talks/2026 Spring/Keynotes' }, { id: 'folder-ok-2', folder: '' }]) {
    const r = await call(svc.url, 'POST', '/api/scripts', { key, body: { ...base, ...change } });
    assert.equal(r.status, 200, JSON.stringify(change));
  }
});

const residentMB = (pid) => Number(/VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

// Sends a request with a body of `size` bytes on a bare socket, 1 MiB at a time, until the
// service answers or hangs up; answers the status line, or null after a hang-up without one.
function bigRequest(port, head, size) {
  return new Promise((resolve) => {
    const s = net.connect({ host: '127.0.0.1', port });
    let got = '';
    const done = () => resolve(/^HTTP\/1\.1 (\d{3})/.exec(got)?.[1] ?? null);
    s.on('data', (c) => (got += c));
    s.on('error', done);
    s.on('close', done);
    s.write(head);
    const chunk = Buffer.alloc(1024 * 1024, 'x');
    let sent = 0;
    const pump = () => {
      while (sent < size && !s.destroyed) {
        sent += chunk.length;
        if (!s.write(chunk)) return s.once('drain', pump);
      }
    };
    pump();
  });
}

test('bodies of requests that name no account are refused on their declared length, unread, and bounded together', async (t) => {
  const svc = await spawnService(t, tempFolder());
  const port = Number(new URL(svc.url).port);
  const pid = svc.child.pid;
  const base = residentMB(pid);
  let peak = base;
  const watch = setInterval(() => { peak = Math.max(peak, residentMB(pid)); }, 10);
  const size = 15 * 1024 * 1024;
  const head = `POST /api/auth/signup HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Type: application/json\r\nContent-Length: ${size}\r\n\r\n`;
  const answers = await Promise.all(Array.from({ length: 50 }, () => bigRequest(port, head, size)));
  clearInterval(watch);
  assert.ok(answers.every((a) => a === '413' || a === null), JSON.stringify(answers));
  assert.ok(peak - base < 48, `the service grew by ${(peak - base).toFixed(0)} MB`);

  // without a declared length: read only up to the small limit
  const chunked = await bigRequest(port, `POST /api/auth/signup HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n10000\r\n${'x'.repeat(0x10000)}\r\n10000\r\n${'x'.repeat(0x10000)}\r\n`, 0);
  assert.ok(chunked === '413' || chunked === null, String(chunked));
  assert.equal((await call(svc.url, 'POST', '/api/auth/signup', { body: VICTIM })).status, 200, 'a sign-up of its usual size goes through');
  assert.equal((await call(svc.url, 'GET', '/health')).status, 200);
});
