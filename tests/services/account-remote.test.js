// Phone-remote pairings in the account service: the reader's and the phone's halves, on a
// fake clock, and the phone page as the real service serves it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { createStore } from '../../services/account/store.js';
import { createRoutes } from '../../services/account/routes/routes.js';
import { KEPT_COMMANDS, PAIRING_MS, PAIRINGS_PER_ACCOUNT, READER_SILENT_MS } from '../../services/account/remote.js';
import { startAccountServer } from '../../services/account/server.js';
import { call, tempFolder } from './lib.js';

function service() {
  let t = 1_800_000_000_000;
  const store = createStore({ now: () => t, passwordCost: 1 << 10 });
  const route = createRoutes(store, {}, { mail: null, mintVoiceToken: () => 'x' });
  store.addUser({ email: 'ada@example.org', password: 'pw' });
  const key = store.issueKey('ada@example.org');
  const ask = async (method, p, { bearer, body } = {}) => {
    const url = new URL(p, 'http://127.0.0.1');
    const headers = bearer ? { authorization: `Bearer ${bearer}` } : {};
    const user = bearer ? store.userForKey(bearer) : null;
    const out = await route({ req: { method, headers }, url, body, text: body ? JSON.stringify(body) : '', auth: { key: bearer, user } });
    return { status: out.status, json: out.json };
  };
  return { ask, key, store, tick: (ms) => (t += ms) };
}

const STATUS = { active: true, running: false, mode: 'voice', progress: 12 };

async function paired(s) {
  const made = await s.ask('POST', '/api/remote', { bearer: s.key, body: {} });
  assert.equal(made.status, 200);
  const p = made.json;
  assert.match(p.id, /^rm_[A-Za-z0-9_-]{8,64}$/);
  return { p, reader: `OV-${p.host}`, phone: `OV-${p.controller}`, path: `/api/remote/${encodeURIComponent(p.id)}` };
}

test('the phone reads the reader\'s state and its commands reach the reader in order', async () => {
  const s = service();
  const { p, reader, phone, path: at } = await paired(s);
  assert.equal(p.expires, s.store.now() + PAIRING_MS);

  // before the reader has said anything it is not connected, and commands are refused
  assert.deepEqual((await s.ask('GET', `${at}/reader`, { bearer: phone })).json, { connected: false, status: null, expires: p.expires });
  const early = await s.ask('POST', `${at}/commands`, { bearer: phone, body: { command: 'play' } });
  assert.deepEqual([early.status, early.json.error], [409, 'reader_offline']);

  assert.equal((await s.ask('POST', at, { bearer: reader, body: STATUS })).status, 200);
  assert.deepEqual((await s.ask('GET', `${at}/reader`, { bearer: phone })).json, { connected: true, status: STATUS, expires: p.expires });
  for (const command of ['play', 'down', 'up', 'pause', 'restart']) {
    assert.equal((await s.ask('POST', `${at}/commands`, { bearer: phone, body: { command } })).status, 200, command);
  }
  assert.deepEqual((await s.ask('GET', `${at}?after=2`, { bearer: reader })).json.commands,
    [{ id: 3, command: 'up' }, { id: 4, command: 'pause' }, { id: 5, command: 'restart' }]);

  // a reader silent for more than ten seconds is gone for the phone
  s.tick(READER_SILENT_MS + 1);
  assert.equal((await s.ask('GET', `${at}/reader`, { bearer: phone })).json.connected, false);
  assert.equal((await s.ask('POST', `${at}/commands`, { bearer: phone, body: { command: 'play' } })).status, 409);

  // ending it from the reader ends it for the phone too
  assert.equal((await s.ask('DELETE', at, { bearer: reader })).status, 200);
  const gone = await s.ask('GET', `${at}/reader`, { bearer: phone });
  assert.deepEqual([gone.status, gone.json.message], [404, 'This pairing has ended.']);
});

test('each key opens only its own half, and bad ids, commands and statuses are refused', async () => {
  const s = service();
  const { p, reader, phone, path: at } = await paired(s);
  await s.ask('POST', at, { bearer: reader, body: STATUS });
  // a wrong key answers as an unknown pairing does
  const cases = [
    ['GET', `${at}/reader`, reader, undefined, 404],
    ['POST', `${at}/commands`, reader, { command: 'play' }, 404],
    ['GET', `${at}?after=0`, phone, undefined, 404],
    ['POST', at, phone, STATUS, 404],
    ['DELETE', at, phone, undefined, 404],
    ['GET', `${at}?after=0`, p.host, undefined, 404], // without the prefix
    ['GET', `${at}?after=0`, `OV-${p.host}x`, undefined, 404],
    ['GET', `${at}?after=0`, s.key, undefined, 404], // the device key is not the pairing's
    ['GET', `${at}?after=-1`, reader, undefined, 400],
    ['GET', `${at}?after=1e3`, reader, undefined, 400],
    ['GET', `${at}?after=../x`, reader, undefined, 400],
    ['POST', `${at}/commands`, phone, { command: 'eject' }, 400],
    ['POST', `${at}/commands`, phone, { command: ['play'] }, 400],
    ['POST', at, reader, { ...STATUS, progress: 101 }, 400],
    ['POST', at, reader, { ...STATUS, mode: 'fast' }, 400],
    ['POST', at, reader, { ...STATUS, running: 'no' }, 400],
    ['POST', at, reader, [STATUS], 400],
    ['GET', '/api/remote/rm_..%2F..%2Fscripts?after=0', reader, undefined, 404],
    ['GET', `/api/remote/${p.id}x?after=0`, reader, undefined, 404],
    ['GET', '/api/remote/other?after=0', reader, undefined, 404],
    ['PUT', at, reader, STATUS, 405],
  ];
  for (const [method, where, bearer, body, status] of cases) {
    const r = await s.ask(method, where, { bearer, body });
    assert.equal(r.status, status, `${method} ${where} ${bearer === phone ? 'phone' : 'reader'} ${JSON.stringify(body)}`);
    assert.equal(typeof r.json.message, 'string');
  }
  // nothing of that reached the reader's queue
  assert.deepEqual((await s.ask('GET', `${at}?after=0`, { bearer: reader })).json.commands, []);
});

test('pairings expire, old commands are let go, and one account holds a bounded number', async () => {
  const s = service();
  const { reader, phone, path: at } = await paired(s);
  await s.ask('POST', at, { bearer: reader, body: STATUS });
  for (let i = 0; i < KEPT_COMMANDS + 5; i++) await s.ask('POST', `${at}/commands`, { bearer: phone, body: { command: 'down' } });
  const kept = (await s.ask('GET', `${at}?after=0`, { bearer: reader })).json.commands;
  assert.equal(kept.length, KEPT_COMMANDS);
  assert.equal(kept.at(-1).id, KEPT_COMMANDS + 5);

  for (let i = 1; i < PAIRINGS_PER_ACCOUNT; i++) assert.equal((await s.ask('POST', '/api/remote', { bearer: s.key, body: {} })).status, 200);
  assert.equal((await s.ask('POST', '/api/remote', { bearer: s.key, body: {} })).status, 429);
  s.tick(PAIRING_MS + 1);
  assert.equal((await s.ask('GET', `${at}?after=0`, { bearer: reader })).status, 404);
  assert.equal((await s.ask('POST', '/api/remote', { bearer: s.key, body: {} })).status, 200, 'expired pairings no longer count');
  assert.equal(s.store.endExpiredPairings(), 1);
});

test('the service serves the phone page under a strict policy', async (t) => {
  const dir = tempFolder();
  const svc = await startAccountServer({ port: 0, file: path.join(dir, 'a.json'), keyFile: path.join(dir, 'k.key') });
  t.after(() => svc.close());
  const page = await call(svc.url, 'GET', '/remote');
  assert.equal(page.status, 200);
  assert.match(page.headers.get('content-type'), /^text\/html/);
  assert.match(page.headers.get('content-security-policy'), /default-src 'none'; script-src 'self'/);
  assert.equal(page.headers.get('referrer-policy'), 'no-referrer');
  assert.match(page.text, /<script src="\/remote\/remote\.js"/);
  const script = await call(svc.url, 'GET', '/remote/remote.js');
  assert.deepEqual([script.status, script.headers.get('content-type')], [200, 'text/javascript; charset=utf-8']);
  assert.equal((await call(svc.url, 'GET', '/remote/../server.js')).status, 404);
  assert.equal((await call(svc.url, 'GET', '/remote/index.html')).status, 404);
  assert.equal((await call(svc.url, 'POST', '/remote', { body: {} })).status, 404);
});
