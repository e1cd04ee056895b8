// Shared doubles for the library tests: a local storage with a quota (the shared one), a recording
// outbox, a manual timer queue, and happy-dom's HTML parser as the page's DOMParser.
import { Window } from 'happy-dom';
import { createStore } from '../../../app/js/shell/store.js';
import { createLibrary } from '../../../app/js/library/library-store.js';
import { memoryStorage } from '../lib/memory-storage.mjs';
import { fakeClock } from '../../lib/fake-clock.mjs';

export function installDomParser() {
  if (!globalThis.DOMParser) {
    const win = new Window();
    globalThis.DOMParser = win.DOMParser;
  }
}

export function recordingSync() {
  const calls = [];
  const sync = {};
  for (const name of ['start', 'stop', 'kick', 'pullSoon']) sync[name] = () => calls.push(name);
  return { sync, calls };
}

// Timers only, from time 0; `pending` counts them.
export function manualTimers() {
  const clock = fakeClock(0);
  return { setTimeout: clock.setTimeout, clearTimeout: clock.clearTimeout, advance: clock.step, pending: () => clock.pending().length };
}

// A library over a fresh storage; `seed` entries are written as JSON before load.
export function makeLibrary({ seed = {}, quota, crypto, load = true, ...rest } = {}) {
  installDomParser();
  const storage = memoryStorage({}, { quota });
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
