// Killing the service while it is read and written, again and again, never costs an
// acknowledged change nor one a reader was shown, and what a kill leaves half-written never
// stops the next start.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { call, spawnService, start, tempFolder } from './lib.js';
import { IDENTIFIER } from '../lib/app-facts.mjs';

const ROUNDS = 6;
const WRITERS = 6;
const READERS = 3;

async function allScripts(base, key) {
  const rows = new Map();
  let since = 0;
  for (;;) {
    const r = await call(base, 'GET', `/api/scripts?full=1&limit=500&since=${since}`, { key });
    for (const s of r.json.scripts) rows.set(s.id, s);
    since = r.json.cursor;
    if (!r.json.has_more) return rows;
  }
}

// Every script at least at the revision given.
function assertKept(known, wanted, what) {
  for (const [id, rev] of wanted) assert.ok(known.get(id)?.revision >= rev, `${what}: ${id} at ${rev}, found ${known.get(id)?.revision}`);
}

const raise = (map, id, rev) => map.set(id, Math.max(map.get(id) ?? 0, rev));

test('kill -9 under reads and writes, six times: the files stay readable and nothing acknowledged or shown is lost', async (t) => {
  const home = tempFolder();
  const file = path.join(home, IDENTIFIER, 'services/account.json');
  let svc = await spawnService(t, home);
  const user = { email: 'crash@example.org', password: 'survive this', consent: true };
  await call(svc.url, 'POST', '/api/auth/signup', { body: user });
  const { key } = (await call(svc.url, 'POST', '/api/auth/device-login', { body: user })).json;
  await call(svc.url, 'POST', '/api/auth/resend-verification', { key, body: {} });

  const acked = new Map(); // script id -> highest acknowledged revision
  const shown = new Map(); // script id -> highest revision a reader was answered
  for (let round = 0; round < ROUNDS; round++) {
    const known = await allScripts(svc.url, key);
    assertKept(known, acked, `round ${round}, acknowledged`);
    assertKept(known, shown, `round ${round}, shown to a reader`);
    const target = 5 + Math.floor(Math.random() * 60);
    let count = 0;
    let killed = false;
    const { child, url, exited } = svc;
    const writer = async (w) => {
      let rev = known.get(`worker-${w}`)?.revision ?? 0;
      for (let n = 0; !killed; n++) {
        const id = n % 2 ? `round${round}-w${w}-${n}` : `worker-${w}`;
        const base = n % 2 ? 0 : rev;
        let r;
        try {
          r = await call(url, 'POST', '/api/scripts', { key, body: { id, name: `${id} ${n}`, body: '{"text":"x"}', words: n, base_revision: base } });
        } catch {
          return; // the service is gone
        }
        if (killed) return; // an answer that raced the kill is not counted
        assert.equal(r.status, 200, JSON.stringify(r.json));
        raise(acked, id, r.json.revision);
        if (!(n % 2)) rev = r.json.revision;
        if (++count >= target) {
          killed = true;
          child.kill('SIGKILL');
        }
      }
    };
    const reader = async () => {
      while (!killed) {
        let r;
        try {
          r = await call(url, 'GET', '/api/scripts?full=1&limit=500&since=0', { key });
        } catch {
          return;
        }
        if (killed) return;
        assert.equal(r.status, 200, JSON.stringify(r.json));
        for (const s of r.json.scripts) raise(shown, s.id, s.revision);
      }
    };
    await Promise.all([...Array.from({ length: WRITERS }, (_, w) => writer(w)), ...Array.from({ length: READERS }, reader)]);
    await exited;
    assert.doesNotThrow(() => JSON.parse(fs.readFileSync(file, 'utf8')), `round ${round}: file unreadable`);
    svc = await spawnService(t, home);
  }
  const final = await allScripts(svc.url, key);
  assertKept(final, acked, 'at the end, acknowledged');
  assertKept(final, shown, 'at the end, shown to a reader');
  assert.ok(shown.size > 0, 'the readers were answered');
  assert.equal(fs.readdirSync(path.dirname(file)).some((n) => n.includes('.tmp-')), false);
  svc.child.kill('SIGTERM');
  assert.equal((await svc.exited).code, 0);
  assert.deepEqual(fs.readdirSync(path.dirname(file)).filter((n) => n.includes('.log-')), [], 'a clean stop leaves the document alone');
});

// The log with its last save changed by `edit`.
function lastLine(log, edit) {
  const lines = log.replace(/\0+$/, '').trimEnd().split('\n');
  const save = JSON.parse(lines.pop());
  edit(save);
  return [...lines, JSON.stringify(save)].join('\n') + '\n';
}

test('a save cut short in the change log is dropped at the start; damage before a whole save stops it', async (t) => {
  const dir = tempFolder();
  const svc = await start(t, dir);
  const user = { email: 'torn@example.org', password: 'survive this', consent: true };
  await call(svc.url, 'POST', '/api/auth/signup', { body: user });
  const { key } = (await call(svc.url, 'POST', '/api/auth/device-login', { body: user })).json;
  for (const id of ['torn-script-1', 'torn-script-2']) {
    assert.equal((await call(svc.url, 'POST', '/api/scripts', { key, body: { id, name: id, body: '{}', base_revision: 0 } })).status, 200);
  }
  const folder = path.dirname(svc.file);
  const logName = fs.readdirSync(folder).find((n) => /^account\.json\.log-\d+$/.test(n));
  assert.ok(logName, 'the saves after the first are in the change log');
  const generation = Number(logName.split('-').pop());
  const log = fs.readFileSync(path.join(folder, logName), 'utf8');
  const lastSave = new RegExp(`line ${log.replace(/\0+$/, '').trimEnd().split('\n').length} `);

  const cases = [
    // what a kill can leave: the files as they are, with the log changed so
    ['a last line cut short', { [logName]: log + '{"seq":99,"lastStamp":1,"put":[[["r","torn@' }, true],
    ['a tail that is not a save', { [logName]: log + '\0'.repeat(40) + '\n' }, true],
    ['a temporary file of a document being written', { '.account.json.tmp-1-1': '{"v":1,"us' }, true],
    ['damage before whole saves', { [logName]: log.replace('"put"', '"p\u0000t"') }, false],
    ['a log newer than the document', { [logName]: null, [`account.json.log-${generation + 1}`]: log }, false],
    // whole lines, still JSON, that lost their counters: applied, they would hand numbers out again
    ['a save without its sequence', { [logName]: log.replace('"seq"', '"sequence"') }, false, /log-\d+ cannot be read \(line 1 /],
    ['a last save without its sequence', { [logName]: lastLine(log, (save) => delete save.seq) }, false, lastSave],
    ['a save whose counters are not numbers', { [logName]: lastLine(log, (save) => (save.lastStamp = '7')) }, false, lastSave],
  ];
  for (const [what, files, starts, names = /./] of cases) {
    const copy = tempFolder();
    fs.cpSync(dir, copy, { recursive: true });
    const copied = path.join(copy, 'services');
    for (const [name, text] of Object.entries(files)) {
      if (text === null) fs.rmSync(path.join(copied, name));
      else fs.writeFileSync(path.join(copied, name), text, { mode: 0o600 });
    }
    const before = fs.readdirSync(copied).sort().map((n) => [n, fs.readFileSync(path.join(copied, n), 'utf8')]);
    if (!starts) {
      await assert.rejects(start(t, copy), (e) => /cannot be read .* left as it is/.test(e.message) && names.test(e.message), what);
      assert.deepEqual(fs.readdirSync(copied).sort().map((n) => [n, fs.readFileSync(path.join(copied, n), 'utf8')]), before, what);
      continue;
    }
    const again = await start(t, copy);
    assert.deepEqual([...(await allScripts(again.url, key)).keys()].sort(), ['torn-script-1', 'torn-script-2'], what);
    assert.equal(fs.readdirSync(copied).some((n) => n.includes('.tmp-')), false, what);
    const next = await call(again.url, 'POST', '/api/scripts', { key, body: { id: 'torn-script-3', name: 'n', body: '{}', base_revision: 0 } });
    assert.equal(next.status, 200, what);
    await again.close();
    const last = await start(t, copy);
    assert.equal((await allScripts(last.url, key)).size, 3, what);
  }
});

test('a change log that outgrows its document is folded into a new document, and a copy taken at any moment loads whole', async (t) => {
  const dir = tempFolder();
  const svc = await start(t, dir);
  const user = { email: 'big@example.org', password: 'survive this', consent: true };
  await call(svc.url, 'POST', '/api/auth/signup', { body: user });
  const { key } = (await call(svc.url, 'POST', '/api/auth/device-login', { body: user })).json;
  const folder = path.dirname(svc.file);
  const logs = () => fs.readdirSync(folder).filter((n) => n.includes('.log-'));
  const first = logs();
  const body = JSON.stringify({ text: 'x'.repeat(1024 * 1024) });
  for (let i = 0; i < 6; i++) {
    const r = await call(svc.url, 'POST', '/api/scripts', { key, body: { id: `big-script-${i}`, name: 'B', body, base_revision: 0 } });
    assert.equal(r.status, 200);
    // what a kill now would leave
    const copy = tempFolder();
    fs.cpSync(dir, copy, { recursive: true });
    const again = await start(t, copy);
    const login = await call(again.url, 'POST', '/api/auth/device-login', { body: user });
    assert.equal((await allScripts(again.url, login.json.key)).size, i + 1, `after script ${i}`);
    await again.close();
  }
  assert.equal(logs().length, 1);
  assert.notDeepEqual(logs(), first, 'a new log was begun');
  assert.ok(fs.statSync(path.join(folder, logs()[0])).size < 4 * body.length, 'the old saves went into the document');
  const doc = JSON.parse(fs.readFileSync(svc.file, 'utf8'));
  assert.ok(Object.values(doc.scripts).flat().length >= 4);
});
