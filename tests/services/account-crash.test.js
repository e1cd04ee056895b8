// Killing the service while it writes, again and again, never costs an acknowledged change and
// never leaves a file it cannot read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { call, spawnService, tempFolder } from './lib.js';
import { IDENTIFIER } from '../lib/app-facts.mjs';

const ROUNDS = 6;
const WORKERS = 6;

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

test('kill -9 during writes: the file stays valid and nothing acknowledged is lost', async (t) => {
  const home = tempFolder(t);
  const file = path.join(home, IDENTIFIER, 'services/account.json');
  let svc = await spawnService(t, home);
  const user = { email: 'crash@example.org', password: 'survive this', consent: true };
  await call(svc.url, 'POST', '/api/auth/signup', { body: user });
  const { key } = (await call(svc.url, 'POST', '/api/auth/device-login', { body: user })).json;
  await call(svc.url, 'POST', '/api/auth/resend-verification', { key, body: {} });

  const acked = new Map(); // script id -> highest acknowledged revision
  for (let round = 0; round < ROUNDS; round++) {
    const known = await allScripts(svc.url, key);
    for (const [id, rev] of acked) {
      assert.ok(known.get(id)?.revision >= rev, `round ${round}: ${id} acknowledged at ${rev}, found ${known.get(id)?.revision}`);
    }
    const target = 5 + Math.floor(Math.random() * 60);
    let count = 0;
    let killed = false;
    const { child, url, exited } = svc;
    const worker = async (w) => {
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
        acked.set(id, Math.max(acked.get(id) ?? 0, r.json.revision));
        if (!(n % 2)) rev = r.json.revision;
        if (++count >= target) {
          killed = true;
          child.kill('SIGKILL');
        }
      }
    };
    await Promise.all(Array.from({ length: WORKERS }, (_, w) => worker(w)));
    await exited;
    assert.doesNotThrow(() => JSON.parse(fs.readFileSync(file, 'utf8')), `round ${round}: file unreadable`);
    svc = await spawnService(t, home);
  }
  const final = await allScripts(svc.url, key);
  for (const [id, rev] of acked) assert.ok(final.get(id)?.revision >= rev, `${id} acknowledged at ${rev}`);
  assert.equal(fs.readdirSync(path.dirname(file)).some((n) => n.includes('.tmp-')), false);
  svc.child.kill('SIGTERM');
  assert.equal((await svc.exited).code, 0);
});
