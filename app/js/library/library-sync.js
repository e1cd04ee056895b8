// The outbox: keeps the shown account partition in step with the account service.
// It pulls the account's rows page by page from a cursor, pushes waiting deletes and
// then changes, keeps both versions when a script changed on two sides, and retries
// with a doubling back-off when the service cannot be reached or answers oddly.
//
// One runner at a time. A runner belongs to the generation and partition it started
// with and checks after every await that both still hold, so a late answer for one
// account never lands in another's partition.
//
// Clock, timers and fetch are injected; storage is the library's.

import { contentOfRow, deviceCopy, detach, postBody, syncTexts, takeContent, takeVersion,
  SYNC_ERROR_DEFAULT, SYNC_ERROR_MAX } from './sync-rows.js';
import { sameContent } from './library-items.js';
import { createSyncRequester, REQUEST_DEADLINE_MS } from './sync-request.js';

const KICK_MS = 400;
const BACKOFF_START_MS = 2_000;
export const BACKOFF_MAX_MS = 300_000;
export const RETRY_AFTER_MAX_MS = 3_600_000;
const RECHECK_MS = 10_000;
const PULL_FRESH_MS = 10_000;
const MAX_PAGES = 2_000;
const PAGE_LIMIT = 100;

// An answer about a script that the outbox cannot act on (a conflict naming another script,
// a create confirmed without an id) goes again with the back-off until the back-off has
// climbed to its ceiling; the next one like it marks the script as not synced, words kept.
function backoffSteps() {
  let n = 1;
  for (let b = BACKOFF_START_MS; b < BACKOFF_MAX_MS; b = Math.min(b * 2, BACKOFF_MAX_MS)) n++;
  return n;
}
export const ODD_ANSWER_TRIES = backoffSteps() + 1;

const OK = { end: 'ok' };
const STOP = { end: 'stop' };
const STALE = { end: 'stale' };
const RETRY = { end: 'retry', after: 0 };

const is2xx = (s) => s >= 200 && s < 300;
const isBusy = (s) => s === 429 || s >= 500;

function retryAfterMs(json) {
  const s = Number(json.retry_after);
  return Number.isFinite(s) && s > 0 ? Math.min(s * 1000, RETRY_AFTER_MAX_MS) : 0;
}

export function createLibSync(options) {
  const lib = options.lib;
  const now = options.now || (() => Date.now());
  const setT = options.setTimeout || ((fn, ms) => setTimeout(fn, ms));
  const clearT = options.clearTimeout || ((h) => clearTimeout(h));
  const isHeld = options.isHeld || (() => false);
  const render = options.render || (() => {});
  const say = options.say || (() => {});
  let refreshAppBar = options.refreshAppBar || (() => {});
  const requester = createSyncRequester({
    fetch: options.fetch || ((...a) => globalThis.fetch(...a)),
    setTimeout: setT,
    clearTimeout: clearT,
    deadlineMs: options.deadlineMs || REQUEST_DEADLINE_MS,
  });

  let gen = 0;
  let timer = null;
  let running = null; // the promise of the runner in flight
  let again = false;
  let needPull = false;
  let backoff = 0;
  let lastPull = -Infinity;
  let refusedAt = -Infinity;
  // Deletes the service refused for a reason that needs the user, by id, with its
  // words: left out of the passes until the next start, so the rest can go on.
  const refusedDeletes = new Map();
  // Answers about a script the outbox could not act on, in a row, by the script's cid.
  const oddAnswers = new Map();

  const shown = () => !!lib.acct && lib.libAuth === 'account';

  function cancelTimer() {
    if (timer !== null) clearT(timer);
    timer = null;
  }

  function schedule(ms) {
    cancelTimer();
    timer = setT(() => {
      timer = null;
      run();
    }, ms);
  }

  function repaint() {
    lib.rebuildLibrary();
    render();
  }

  // ---- one request, with the account checks every answer gets ----------------------

  function mismatch() {
    gen++;
    setT(() => refreshAppBar(), 0);
    return STOP;
  }

  function refused(a) {
    if (a.status === 401) {
      if (now() - refusedAt < RECHECK_MS) return STOP;
      refusedAt = now();
      return mismatch();
    }
    say(syncTexts.notSyncing(typeof a.json.message === 'string' ? a.json.message : ''), true);
    return STOP;
  }

  async function call(ctx, method, path, body) {
    const a = await requester.send({ method, path, body, accountKey: ctx.part.key, live: () => live(ctx) });
    if (a.stale || a.net) return a;
    const acct = a.json.account;
    if (a.json.accountMismatch || (typeof acct === 'string' && acct !== ctx.part.key)) return { end: mismatch().end };
    return a;
  }

  function live(ctx) {
    return gen === ctx.gen && lib.acct === ctx.part && lib.libAuth === 'account';
  }

  // ---- pull --------------------------------------------------------------------------

  const sayKept = (text) => say(text, false);

  function pullFailed(ctx, result) {
    if (live(ctx)) {
      lib.setLoadState('error');
      repaint();
    }
    return result;
  }

  async function pull(ctx) {
    const p = ctx.part;
    let since = p.cursor || 0;
    for (let page = 0; page < MAX_PAGES; page++) {
      const a = await call(ctx, 'GET', `/api/scripts?full=1&limit=${PAGE_LIMIT}&since=${encodeURIComponent(since)}`);
      if (a.stale) return STALE;
      if (a.end) return a;
      // A pull backs off only: its retry_after is not waited for.
      if (a.net) return pullFailed(ctx, RETRY);
      if (a.status === 401 || a.status === 403) return pullFailed(ctx, refused(a));
      if (!is2xx(a.status)) return pullFailed(ctx, isBusy(a.status) ? RETRY : STOP);
      // A 2xx that is not the list (a portal page, a cut-off body) proves nothing about
      // what the service holds: a failed pull, never an empty one.
      if (a.garbled || !Array.isArray(a.json.scripts)) return pullFailed(ctx, RETRY);
      const rows = a.json.scripts;
      const cursor = a.json.cursor;
      if (cursor === null || cursor === undefined) {
        lib.applyServerRows(p, rows, { cursor: null, complete: !a.json.truncated, say: sayKept });
        break;
      }
      lib.applyServerRows(p, rows, { cursor, say: sayKept });
      since = cursor;
      if (!a.json.has_more) break;
    }
    lib.setLoadState('ready');
    lastPull = now();
    return OK;
  }

  // ---- push: deletes, then changes ---------------------------------------------------

  async function pushDeletes(ctx) {
    const p = ctx.part;
    for (const tomb of p.tombstones.slice()) {
      if (isHeld(tomb) || refusedDeletes.has(tomb.serverId) || !p.tombstones.includes(tomb)) continue;
      let path = `/api/scripts?id=${encodeURIComponent(tomb.serverId)}`;
      if (tomb.base != null && p.mode === 'v2') path += `&base_revision=${encodeURIComponent(tomb.base)}`;
      const a = await call(ctx, 'DELETE', path);
      if (a.stale) return STALE;
      if (a.end) return a;
      if (a.net) return RETRY;
      const settle = () => lib.dropTombstone(p, tomb);
      // An empty 2xx is a done delete; a body that is not JSON is not an answer.
      if ((is2xx(a.status) && !a.garbled) || a.status === 404) {
        settle();
        lib.writePartition(p);
        continue;
      }
      if (is2xx(a.status)) return RETRY;
      if (a.status === 409 && a.json.script && typeof a.json.script === 'object') {
        settle();
        const row = a.json.script;
        const item = lib.prepItem({ cid: lib.newCid(), ...contentOfRow(row) });
        takeVersion(item, row);
        lib.addScript(p, item);
        lib.writePartition(p);
        say(syncTexts.keptAfterDelete(item.name), false);
        continue;
      }
      if (isBusy(a.status)) return { end: 'retry', after: retryAfterMs(a.json) };
      if (a.status === 401 || a.status === 403) return refused(a);
      // Needs the user: shown, and the rest of the outbox goes on.
      const message = typeof a.json.message === 'string' ? a.json.message : '';
      refusedDeletes.set(tomb.serverId, message);
      say(syncTexts.refusedDelete(tomb.name || 'Untitled script', message), true);
    }
    return OK;
  }

  function conflict(ctx, item, a, sentEdits, wasNew) {
    const p = ctx.part;
    const j = a.json;
    if (j.deleted) {
      if (item.metaOnly) {
        lib.dropScript(p, item);
        say(syncTexts.deletedElsewhere(item.name), false);
        lib.writePartition(p);
        return;
      }
      detach(item, lib.newCid);
      say(syncTexts.deletedKeptChanges(item.name), false);
      lib.writePartition(p);
      again = true;
      return;
    }
    const row = j.script;
    const content = contentOfRow(row);
    if (sameContent(item, content)) {
      takeVersion(item, row);
      if (item.edits === sentEdits) {
        item.dirty = false;
        delete item.metaOnly;
      }
      lib.writePartition(p);
      return;
    }
    if (item.metaOnly && !wasNew) {
      takeContent(item, content, true);
      takeVersion(item, row);
      lib.writePartition(p);
      again = true;
      return;
    }
    // Changed here and elsewhere, or a create under this id that holds other words
    // (another device may have edited it since): keep both.
    const copy = deviceCopy(item, lib, now());
    takeContent(item, content);
    takeVersion(item, row);
    item.dirty = false;
    item.sent = true;
    item.syncError = null;
    delete item.metaOnly;
    lib.addScript(p, copy);
    lib.writePartition(p);
    again = true;
    say(syncTexts.bothKept(item.name, copy.name), false);
  }

  // One more odd answer for the item: true while it should go again later; at the end of
  // the tries it carries the reason instead, like a script the service refused.
  function oddAnswer(ctx, item, still, reason) {
    const n = (oddAnswers.get(item.cid) || 0) + 1;
    if (n < ODD_ANSWER_TRIES) {
      oddAnswers.set(item.cid, n);
      return true;
    }
    oddAnswers.delete(item.cid);
    if (still) {
      item.syncError = reason.slice(0, SYNC_ERROR_MAX);
      lib.writePartition(ctx.part);
    }
    say(syncTexts.refusedScript(item.name, `${reason}.`), true);
    return false;
  }

  async function pushChanges(ctx) {
    const p = ctx.part;
    let retryLater = false;
    for (const item of p.scripts.slice()) {
      if (!item.dirty || item.syncError || !p.scripts.includes(item)) continue;
      const sentEdits = item.edits || 0;
      const wasNew = !item.serverId;
      const body = postBody(item);
      if (!item.sent) {
        item.sent = true;
        lib.writePartition(p);
      }
      const a = await call(ctx, 'POST', '/api/scripts', body);
      if (a.stale) return STALE;
      if (a.end) return a;
      if (a.net) return RETRY;
      const still = p.scripts.includes(item);
      const j = a.json;
      if (is2xx(a.status)) {
        // Not the service's answer (a portal page, a proxy's body): nothing is known to
        // have landed, so the item stays dirty and goes again.
        const id = typeof j.id === 'string' || typeof j.id === 'number' ? String(j.id) : null;
        if (a.garbled) return RETRY;
        if (!id) {
          if (oddAnswer(ctx, item, still, syncTexts.noIdReason)) retryLater = true;
          continue;
        }
        oddAnswers.delete(item.cid);
        const revision = typeof j.revision === 'number' ? j.revision : null;
        if (!still) {
          const tomb = p.tombstones.find((t) => t.serverId === id);
          if (!tomb) {
            lib.addTombstone(p, { serverId: id, base: revision, name: item.name });
            again = true;
          } else if (revision !== null) {
            // The delete was made after this write: it is based on what just landed.
            tomb.base = revision;
          }
          lib.writePartition(p);
          continue;
        }
        item.serverId = id;
        item.rev = revision;
        if (j.updated_at === undefined) delete item.updated;
        else item.updated = j.updated_at;
        item.syncError = null;
        if ((item.edits || 0) === sentEdits) {
          item.dirty = false;
          delete item.metaOnly;
        }
        lib.writePartition(p);
        continue;
      }
      // A conflict that names another script is not about this one: the item is left as it
      // is and the scripts after it go on.
      if (a.status === 409 && j.script && typeof j.script === 'object' && String(j.script.id) !== body.id) {
        if (oddAnswer(ctx, item, still, syncTexts.otherScriptReason)) retryLater = true;
        continue;
      }
      if (a.status === 409 && j.conflict && still && (j.deleted || (j.script && typeof j.script === 'object'))) {
        oddAnswers.delete(item.cid);
        conflict(ctx, item, a, sentEdits, wasNew);
        continue;
      }
      if (isBusy(a.status)) return { end: 'retry', after: retryAfterMs(j) };
      if (a.status === 401 || a.status === 403) return refused(a);
      const message = typeof j.message === 'string' ? j.message : '';
      if (still) {
        item.syncError = (message || SYNC_ERROR_DEFAULT).slice(0, SYNC_ERROR_MAX);
        lib.writePartition(p);
      }
      say(syncTexts.refusedScript(item.name, message), true);
    }
    return retryLater ? RETRY : OK;
  }

  async function flush(ctx) {
    const d = await pushDeletes(ctx);
    if (d.end !== 'ok') return d;
    return pushChanges(ctx);
  }

  // ---- the runner --------------------------------------------------------------------

  async function loop(ctx) {
    let result = OK;
    do {
      again = false;
      if (needPull) {
        needPull = false;
        result = await pull(ctx);
        if (result.end !== 'ok') {
          if (result.end === 'retry') needPull = true;
          return result;
        }
      }
      result = await flush(ctx);
      if (result.end !== 'ok') return result;
    } while (again && live(ctx));
    return live(ctx) ? result : STALE;
  }

  function run() {
    if (running) {
      again = true;
      return running;
    }
    if (!shown()) return Promise.resolve();
    cancelTimer();
    const ctx = { gen, part: lib.acct };
    running = (async () => {
      let result;
      try {
        result = await loop(ctx);
      } catch (err) {
        // A fault of our own must not stop the outbox for good: it keeps its partition
        // and tries again later.
        console.error('library sync', err);
        result = RETRY;
      }
      running = null;
      finish(ctx, result);
    })();
    return running;
  }

  function finish(ctx, result) {
    if (!live(ctx)) {
      if (shown() && (needPull || again)) schedule(0);
      return;
    }
    if (result.end === 'retry') {
      backoff = backoff ? Math.min(backoff * 2, BACKOFF_MAX_MS) : BACKOFF_START_MS;
      schedule(Math.max(backoff, result.after || 0));
    } else if (result.end === 'ok') {
      backoff = 0;
    }
    repaint();
  }

  // ---- the seams ---------------------------------------------------------------------

  function start() {
    needPull = true;
    backoff = 0;
    refusedDeletes.clear();
    oddAnswers.clear();
    return run();
  }

  function stop() {
    gen++;
    cancelTimer();
    needPull = false;
    requester.abortAll();
  }

  function kick() {
    if (!shown()) return;
    schedule(KICK_MS);
  }

  function pullSoon() {
    if (now() - lastPull > PULL_FRESH_MS) needPull = true;
    kick();
  }

  function wake() {
    backoff = 0;
    needPull = true;
    kick();
  }

  return {
    start, stop, kick, pullSoon, wake,
    // The app bar's signed-in re-check, asked for after a 401 or an account mismatch.
    connect(parts = {}) {
      if (parts.refreshAppBar) refreshAppBar = parts.refreshAppBar;
    },
    // For tests and the fault-injection run.
    get running() { return !!running; },
    get backoff() { return backoff; },
    whenIdle: () => running || Promise.resolve(),
  };
}
