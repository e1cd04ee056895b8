// A library with a real outbox over a fake clock and a scripted fetch.
//
//   const f = syncFixture({ scripts: [...], answer: (req) => ({status, json}) });
//   await f.show();                  // the account partition is shown: the outbox starts
//   await f.advance(400);            // runs what falls due, waits for the runner
//
// `answer(req)` gets {method, path, url (URL), body (parsed)} and answers
// {status, json} | {status, text} | 'net' (a network failure) | 'hang' (never answers)
// | a promise of {status, json | text}.
import { fakeClock as sharedFakeClock } from '../../lib/fake-clock.mjs';
import { makeLibrary } from './helpers.js';
import { LIB_ACCT, LIB_ACTIVE } from '../../../app/js/library/library-store.js';
import { createLibSync } from '../../../app/js/library/library-sync.js';

export const KEY = 'acct_alice_01';
export const USER = { accountKey: KEY, email: 'alice@example.com' };

export const fakeClock = (start = 1_700_000_000_000) => sharedFakeClock(start);

const turn = () => new Promise((r) => setImmediate(r));

export function item(fields) {
  return { name: 'Script', text: 'words here', count: 2, edits: 0, ...fields };
}

export function row(fields) {
  const { text = 'words here', rich = null, ...rest } = fields;
  return { name: 'Script', body: JSON.stringify({ rich, text }), word_count: 2, folder: '', pinned: false, revision: 1, updated_at: 100, ...rest };
}

export function syncFixture({ scripts = [], tombstones = [], cursor = 0, mode = 'v2', answer = () => ({ status: 200, json: { scripts: [], cursor: 0, has_more: false } }), held = [] } = {}) {
  const clock = fakeClock();
  const seed = {
    [LIB_ACTIVE]: KEY,
    [LIB_ACCT + KEY]: { v: 1, cursor, mode, scripts, tombstones },
  };
  const h = makeLibrary({ seed, now: clock.now, setTimeout: clock.setTimeout, clearTimeout: clock.clearTimeout });
  const requests = [];
  const appBarChecks = [];
  let script = answer;
  const fetch = (path, init) => {
    const url = new URL(path, 'http://service.test');
    const req = { method: init.method, path, url, headers: init.headers, body: init.body ? JSON.parse(init.body) : undefined };
    requests.push(req);
    const a = script(req, requests.length - 1);
    // A promise: the answer arrives when the test resolves it.
    if (a && typeof a.then === 'function') {
      return a.then((v) => ({ status: v.status, text: async () => ('text' in v ? v.text : JSON.stringify(v.json ?? {})) }));
    }
    if (a === 'hang') {
      return new Promise((_, reject) => init.signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))));
    }
    if (a === 'net') return Promise.reject(new TypeError('Network request failed: connection refused'));
    const text = 'text' in a ? a.text : JSON.stringify(a.json ?? {});
    return Promise.resolve({ status: a.status, text: async () => text });
  };
  const heldSet = new Set();
  const sync = createLibSync({
    lib: h.lib,
    fetch,
    now: clock.now,
    setTimeout: clock.setTimeout,
    clearTimeout: clock.clearTimeout,
    isHeld: (t) => heldSet.has(t) || held.includes(t.serverId),
    render: () => {},
    say: (text, bad) => h.messages.push({ text, bad: !!bad }),
    refreshAppBar: () => appBarChecks.push(clock.now()),
  });
  h.lib.connect({ sync });

  const settle = async () => {
    // A hanging request keeps the runner busy until the clock moves: never wait on it alone.
    for (let i = 0; i < 20; i++) await Promise.race([sync.whenIdle(), turn()]);
  };

  return {
    ...h,
    clock,
    sync,
    requests,
    appBarChecks,
    heldSet,
    get part() { return h.lib.acct; },
    get stored() { return h.storage.raw(LIB_ACCT + KEY); },
    answer(fn) { script = fn; },
    async show() {
      h.lib.show(KEY, 'account');
      await settle();
    },
    async advance(ms) {
      clock.step(ms);
      await settle();
    },
    settle,
    find: (name) => h.lib.acct.scripts.find((s) => s.name === name),
    said: () => h.messages.map((m) => m.text),
  };
}

// A scripted service: one pull page of `rows`, then answers by method.
export function service({ rows = [], post, del, pull } = {}) {
  return (req, i) => {
    if (req.method === 'GET') return pull ? pull(req, i) : { status: 200, json: { scripts: rows, cursor: 1, has_more: false } };
    if (req.method === 'POST') {
      return post ? post(req, i) : { status: 200, json: { id: req.body.id, revision: (req.body.base_revision || 0) + 1, updated_at: 500 } };
    }
    if (req.method === 'DELETE') return del ? del(req, i) : { status: 204, text: '' };
    return { status: 404, json: {} };
  };
}
