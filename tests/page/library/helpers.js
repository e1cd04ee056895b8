// Shared doubles for the library tests: a local storage with a quota, a recording
// outbox, a manual timer queue, and happy-dom's HTML parser as the page's DOMParser.
import { Window } from 'happy-dom';
import { createStore } from '../../../app/js/store.js';
import { createLibrary } from '../../../app/js/library/library-store.js';

export function installDomParser() {
  if (!globalThis.DOMParser) {
    const win = new Window();
    globalThis.DOMParser = win.DOMParser;
  }
}

// Web-storage-like: throws QuotaExceededError past `quota` characters (keys and
// values, as browsers count them), or on every write while `refuse` is set.
export function memoryStorage(quota = Infinity) {
  const data = new Map();
  const used = () => {
    let n = 0;
    for (const [k, v] of data) n += k.length + v.length;
    return n;
  };
  const s = {
    refuse: false,
    quota,
    data,
    get length() { return data.size; },
    key: (i) => [...data.keys()][i] ?? null,
    getItem: (k) => (data.has(String(k)) ? data.get(String(k)) : null),
    setItem(k, v) {
      k = String(k);
      v = String(v);
      const old = data.has(k) ? k.length + data.get(k).length : 0;
      if (s.refuse || used() - old + k.length + v.length > s.quota) {
        const err = new Error('The quota has been exceeded.');
        err.name = 'QuotaExceededError';
        throw err;
      }
      data.set(k, v);
    },
    removeItem: (k) => { data.delete(String(k)); },
    clear: () => data.clear(),
    raw: (k) => (data.has(k) ? JSON.parse(data.get(k)) : undefined),
  };
  return s;
}

export function recordingSync() {
  const calls = [];
  const sync = {};
  for (const name of ['start', 'stop', 'kick', 'pullSoon']) sync[name] = () => calls.push(name);
  return { sync, calls };
}

export function manualTimers() {
  let t = 0;
  let seq = 0;
  const q = new Map();
  return {
    setTimeout: (fn, ms) => { const id = ++seq; q.set(id, { fn, at: t + ms }); return id; },
    clearTimeout: (id) => { q.delete(id); },
    advance(ms) {
      t += ms;
      for (const [id, e] of [...q]) if (e.at <= t) { q.delete(id); e.fn(); }
    },
    pending: () => q.size,
  };
}

// A library over a fresh storage; `seed` entries are written as JSON before load.
export function makeLibrary({ seed = {}, quota, crypto, load = true, ...rest } = {}) {
  installDomParser();
  const storage = memoryStorage(quota);
  for (const [k, v] of Object.entries(seed)) storage.data.set(k, typeof v === 'string' ? v : JSON.stringify(v));
  const store = createStore(storage);
  const { sync, calls } = recordingSync();
  const timers = manualTimers();
  let clock = 1_700_000_000_000;
  const messages = [];
  let renders = 0;
  const lib = createLibrary({
    store,
    sync,
    now: () => clock,
    crypto: crypto === undefined ? globalThis.crypto : crypto,
    setTimeout: timers.setTimeout,
    clearTimeout: timers.clearTimeout,
    render: () => { renders++; },
    say: (text, bad) => messages.push({ text, bad: !!bad }),
    ...rest,
  });
  if (load) lib.load();
  return {
    lib, storage, store, calls, timers, messages,
    renders: () => renders,
    tick: (ms = 1) => { clock += ms; },
  };
}
