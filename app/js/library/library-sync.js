// The outbox: keeps the shown account partition in step with the account service.
// It pulls the account's rows page by page from a cursor (sync-pull.js), pushes waiting
// deletes (sync-deletes.js) and then changes (sync-changes.js), keeps both versions when a
// script changed on two sides, and retries with a doubling back-off when the service cannot
// be reached or answers oddly (sync-outcomes.js).
//
// One runner at a time. A runner belongs to the generation and partition it started
// with and checks after every await that both still hold (sync-call.js), so a late answer
// for one account never lands in another's partition.
//
// The outbox's state is one record (`s` below), made by createLibSync and handed to the
// module-level steps. Clock, timers and fetch are passed in; storage is the library's.

import { createSyncRequester, REQUEST_DEADLINE_MS } from './sync-request.js';
import { live } from './sync-call.js';
import { pull } from './sync-pull.js';
import { pushDeletes } from './sync-deletes.js';
import { pushChanges } from './sync-changes.js';
import { OK, RETRY, STALE, nextBackoff } from './sync-outcomes.js';

export { BACKOFF_MAX_MS, RETRY_AFTER_MAX_MS, ODD_ANSWER_TRIES } from './sync-outcomes.js';

const KICK_MS = 400;
const PULL_FRESH_MS = 10_000;

function syncRecord(options) {
  const setT = options.setTimeout || ((fn, ms) => setTimeout(fn, ms));
  const clearT = options.clearTimeout || ((h) => clearTimeout(h));
  return {
    lib: options.lib,
    now: options.now || (() => Date.now()),
    setT,
    clearT,
    isHeld: options.isHeld || (() => false),
    render: options.render || (() => {}),
    say: options.say || (() => {}),
    refreshAppBar: options.refreshAppBar || (() => {}),
    requester: createSyncRequester({
      fetch: options.fetch || ((...a) => globalThis.fetch(...a)),
      setTimeout: setT,
      clearTimeout: clearT,
      deadlineMs: options.deadlineMs || REQUEST_DEADLINE_MS,
    }),
    gen: 0,
    timer: null,
    running: null, // the promise of the runner in flight
    again: false,
    needPull: false,
    backoff: 0,
    lastPull: -Infinity,
    refusedAt: -Infinity,
    // Deletes the service refused for a reason that needs the user, by id, with its
    // words: left out of the passes until the next start, so the rest can go on.
    refusedDeletes: new Map(),
    // Answers about a script the outbox could not act on, in a row, by the script's cid.
    oddAnswers: new Map(),
  };
}

const shown = (s) => !!s.lib.acct && s.lib.libAuth === 'account';

function cancelTimer(s) {
  if (s.timer !== null) s.clearT(s.timer);
  s.timer = null;
}

function schedule(s, ms) {
  cancelTimer(s);
  s.timer = s.setT(() => {
    s.timer = null;
    run(s);
  }, ms);
}

async function loop(s, ctx) {
  let result = OK;
  do {
    s.again = false;
    if (s.needPull) {
      s.needPull = false;
      result = await pull(s, ctx);
      if (result.end !== 'ok') {
        if (result.end === 'retry') s.needPull = true;
        return result;
      }
    }
    result = await pushDeletes(s, ctx);
    if (result.end === 'ok') result = await pushChanges(s, ctx);
    if (result.end !== 'ok') return result;
  } while (s.again && live(s, ctx));
  return live(s, ctx) ? result : STALE;
}

function run(s) {
  if (s.running) {
    s.again = true;
    return s.running;
  }
  if (!shown(s)) return Promise.resolve();
  cancelTimer(s);
  const ctx = { gen: s.gen, part: s.lib.acct };
  s.running = (async () => {
    let result;
    try {
      result = await loop(s, ctx);
    } catch (err) {
      // A fault of our own must not stop the outbox for good: it keeps its partition
      // and tries again later.
      console.error('library sync', err);
      result = RETRY;
    }
    s.running = null;
    finish(s, ctx, result);
  })();
  return s.running;
}

function finish(s, ctx, result) {
  if (!live(s, ctx)) {
    if (shown(s) && (s.needPull || s.again)) schedule(s, 0);
    return;
  }
  if (result.end === 'retry') {
    s.backoff = nextBackoff(s.backoff);
    schedule(s, Math.max(s.backoff, result.after || 0));
  } else if (result.end === 'ok') {
    s.backoff = 0;
  }
  s.lib.rebuildLibrary();
  s.render();
}

// ---- the seams -----------------------------------------------------------------------

function start(s) {
  s.needPull = true;
  s.backoff = 0;
  s.refusedDeletes.clear();
  s.oddAnswers.clear();
  return run(s);
}

function stop(s) {
  s.gen++;
  cancelTimer(s);
  s.needPull = false;
  s.requester.abortAll();
}

function kick(s) {
  if (shown(s)) schedule(s, KICK_MS);
}

function pullSoon(s) {
  if (s.now() - s.lastPull > PULL_FRESH_MS) s.needPull = true;
  kick(s);
}

function wake(s) {
  s.backoff = 0;
  s.needPull = true;
  kick(s);
}

export function createLibSync(options) {
  const s = syncRecord(options);
  return {
    start: () => start(s),
    stop: () => stop(s),
    kick: () => kick(s),
    pullSoon: () => pullSoon(s),
    wake: () => wake(s),
    // The app bar's signed-in re-check, asked for after a 401 or an account mismatch.
    connect(parts = {}) {
      if (parts.refreshAppBar) s.refreshAppBar = parts.refreshAppBar;
    },
    // For tests and the sync fault run.
    get running() { return !!s.running; },
    get backoff() { return s.backoff; },
    whenIdle: () => s.running || Promise.resolve(),
  };
}
