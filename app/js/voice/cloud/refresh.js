// The cloud engine's keyterm refresh: once the reader has moved on, a replacement stream with
// the keyterms of the passage ahead is opened beside the live one, admitted, and swapped in; the
// previous stream stays for a grace period and takes the audio back if the new one fails. DOM-free.

import { OPEN_MS, closeLink, detach, openRelaySocket, parseRelayMessage } from './relay-socket.js';
import { KT_ADMIT_MS, KT_MAX_FAILED, KT_MIN_INTERVAL_MS, KT_PREV_GRACE_MS, KT_RATE_WAIT_MS, refreshDue } from './keyterms.js';
import { buildTarget, closeSide, isOpen, owns, voiceRuns, wire } from './link.js';

const refreshLive = (eng, r) => owns(eng, r) && voiceRuns(eng) && eng.dgLive && !r.denied && !r.reconnecting;

function refreshFailed(eng, r, reason) {
  r.lastOpenAt = eng.now();
  eng.proStats.refreshRejected++;
  eng.diag('pro-rotate-rejected', reason);
  if (++r.failed >= KT_MAX_FAILED) {
    r.refreshOff = true;
    eng.diag('pro-rotate-off', r.failed);
  }
}

/** Answers true once the relay admits the link, else the words of why not. */
function admission(eng, link) {
  return new Promise((resolve) => {
    let done = false;
    let timer = null;
    const finish = (v) => {
      if (done) return;
      done = true;
      eng.cancel(timer);
      link.ws.onmessage = (ev) => link.early.push(ev);
      link.ws.onclose = (ev) => { link.closedEarly = { code: ev.code, reason: String(ev.reason || '') }; };
      resolve(v);
    };
    const look = (ev) => {
      const msg = parseRelayMessage(ev);
      if (msg && msg.type === 'kv_denied') finish('denied ' + msg.code);
      else if (msg && msg.type === 'kv_status') finish(true);
    };
    for (const ev of link.early) {
      look(ev);
      if (done) return;
    }
    if (link.closedEarly) return finish('closed ' + link.closedEarly.code);
    link.ws.onmessage = (ev) => {
      link.early.push(ev);
      look(ev);
    };
    link.ws.onclose = (ev) => {
      link.closedEarly = { code: ev.code, reason: String(ev.reason || '') };
      finish('closed ' + ev.code);
    };
    timer = eng.later(() => finish('no admission'), KT_ADMIT_MS);
  });
}

/** Starts a refresh of the run's keyterms when one is due. */
export function refreshCheck(eng, r) {
  if (r.refreshing || r.refreshOff || !refreshLive(eng, r)) return;
  if (!refreshDue({ position: eng.deps.keyterms.position(), anchor: r.anchor, lastOpenAt: r.lastOpenAt, now: eng.now() })) return;
  r.refreshing = true;
  let held = null;
  refresh(eng, r, (link) => { held = link; }).finally(() => {
    r.refreshing = false;
    if (held && eng.side.has(held)) closeSide(eng, held);
  });
}

async function refresh(eng, r, hold) {
  const auth = await eng.mint();
  if (!refreshLive(eng, r)) return;
  if (auth.fatal) {
    if (auth.rateLimited) {
      r.lastOpenAt = eng.now() + KT_RATE_WAIT_MS - KT_MIN_INTERVAL_MS;
      eng.proStats.refreshRejected++;
      eng.diag('pro-rotate-rejected', 'mint 429');
      return;
    }
    refreshFailed(eng, r, 'mint refused');
    if (!auth.transient && !r.refreshOff) {
      r.refreshOff = true;
      eng.diag('pro-rotate-off', 'mint');
    }
    return;
  }
  const at = eng.deps.keyterms.position();
  const target = buildTarget(eng, auth.token);
  const link = target ? await openRelaySocket(target, OPEN_MS, eng.sockDeps) : null;
  if (!link) {
    if (refreshLive(eng, r)) refreshFailed(eng, r, 'unreachable');
    return;
  }
  eng.side.add(link);
  hold(link);
  const verdict = await admission(eng, link);
  if (!refreshLive(eng, r) || !eng.side.has(link)) return;
  if (verdict !== true) {
    refreshFailed(eng, r, verdict);
    return;
  }
  swapIn(eng, r, link, at);
}

/** The admitted replacement becomes the live link; the old one is kept for the grace period. */
function swapIn(eng, r, link, at) {
  r.failed = 0;
  eng.side.delete(link);
  r.previousAnchor = r.anchor;
  r.anchor = at;
  r.lastOpenAt = eng.now();
  const old = eng.waSocket;
  eng.waSocket = link;
  wire(eng, link, r);
  eng.proStats.opens++;
  eng.proStats.rotations++;
  eng.proStats.lastRotationAt = eng.now();
  eng.diag('pro-rotate', { at });
  if (eng.latency) eng.latency.rotated();
  if (eng.previous) {
    eng.cancel(eng.previous.timer);
    closeSide(eng, eng.previous.link);
  }
  if (old) {
    detach(old);
    eng.side.add(old);
    eng.previous = {
      link: old,
      timer: eng.later(() => {
        if (eng.previous && eng.previous.link === old) eng.previous = null;
        closeSide(eng, old);
      }, KT_PREV_GRACE_MS),
    };
  }
}

/** Hands the audio back to the previous stream when a fresh replacement fails in its grace period. */
export function revert(eng, r, reason) {
  const prev = eng.previous;
  if (!prev || !isOpen(prev.link)) return false;
  const { link, timer } = prev;
  eng.previous = null;
  eng.cancel(timer);
  eng.side.delete(link);
  const failed = eng.waSocket;
  eng.waSocket = link;
  wire(eng, link, r);
  if (failed && failed !== link) closeLink(failed);
  eng.proStats.refreshReverted++;
  eng.diag('pro-rotate-reverted', reason);
  r.anchor = r.previousAnchor;
  r.lastOpenAt = eng.now();
  r.denied = false;
  if (++r.failed >= KT_MAX_FAILED) {
    r.refreshOff = true;
    eng.diag('pro-rotate-off', r.failed);
  }
  eng.ui.setListening(true);
  eng.ui.setReconnecting(false);
  return true;
}
