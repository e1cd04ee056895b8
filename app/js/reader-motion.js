// Smooth-follow motion in the reader: choosing a position, placing it at the eye
// line, the per-frame follower on the reader's animation clock, the preview that
// tracks the reader, manual scrolling with its pauses and re-anchoring, and the
// progress figure. The arithmetic lives in reader/motion.js.

import { $, settings, state } from './page-state.js';
import {
  EYE_PROBES, FOLLOW_SUPPRESS_MS, JUMP_SUPPRESS_MS, MANUAL_PAUSE_MS, PREVIEW_HOLD_MS, REANCHOR_DELAY_MS,
  displayPosition, displaySpan, followDelta, followStep, followTarget, frameScaleFor, lastVisibleWord, previewNext,
} from './reader/motion.js';
import { progressPct } from './reader/cues.js';
import { popupAlive } from './reader-window.js';
import { renderHighlight } from './reader-script.js';
import { follower } from './reader-follower.js';

const now = () => Date.now();
let pvUserUntil = 0;
let folPrevT = null;
// The reader offset the page itself last wrote: its scroll event is no hand.
let ownTop = null;

/** Remembers the reader's offset after a page-driven move. */
export function markOwnScroll() {
  ownTop = state.scrollEl ? state.scrollEl.scrollTop : null;
}

const lead = () => (Number.isFinite(settings.lead) ? settings.lead : 3);
const lastIdx = () => state.words.length - 1;

export function eyeY() {
  const h = state.pwin ? state.pwin.innerHeight : 0;
  const eye = Number.isFinite(settings.eye) ? settings.eye : 38;
  return (h * eye) / 100;
}

/** The top of a word's reader span in the reader's viewport. */
export function wordTop(i) {
  const w = state.words[i];
  const el = w && w.els[0];
  return el ? el.getBoundingClientRect().top : 0;
}

export function readerProgressPct() {
  return progressPct(state.currentIdx, state.words.length, state.words.length > 0 && follower.followerFinished());
}

export function updateProgress() {
  const pct = readerProgressPct();
  const fill = $('progressFill');
  const label = $('progressPct');
  const bar = $('progressBar');
  if (fill) fill.style.width = `${pct}%`;
  if (label) label.textContent = `${pct}%`;
  if (bar) bar.setAttribute('aria-valuenow', String(pct));
}

/** The read position back at the current word plus the lead (after a build or a jump). */
export function resetFollowPosition() {
  state.followReadPos = Math.max(0, followTarget(state.currentIdx, lead(), lastIdx()));
}

export function rememberPreviewTop() {
  const pv = $('preview');
  state.pvAppliedTop = pv ? pv.scrollTop : null;
}

export function setCurrent(index) {
  const n = state.words.length;
  if (!n) return;
  const i = Math.max(0, Math.min(n - 1, Math.trunc(Number(index) || 0)));
  renderHighlight(i);
  follower.choosePosition(i);
  state.currentIdx = i;
  resetFollowPosition();
  updateProgress();
}

export function restoreReaderPosition(index, finished) {
  setCurrent(index);
  if (finished && state.words.length) {
    follower.markFollowerFinished();
    renderHighlight(state.words.length);
    updateProgress();
  }
}

function cancelReanchor() {
  if (state.scrollDebounce) clearTimeout(state.scrollDebounce);
  state.scrollDebounce = null;
}

export function jumpToCurrent(instant) {
  cancelReanchor();
  if (!popupAlive() || !state.words.length) return;
  const delta = wordTop(Math.min(state.currentIdx, lastIdx())) - eyeY();
  state.suppressReanchorUntil = now() + JUMP_SUPPRESS_MS;
  resetFollowPosition();
  state.scrollEl.scrollBy({ top: delta, behavior: instant ? 'instant' : 'smooth' });
  if (instant) markOwnScroll();
}

export function lastVisibleIdx() {
  const n = state.words.length;
  if (!popupAlive() || !n) return n - 1;
  return lastVisibleWord(state.currentIdx, n, wordTop, state.pwin.innerHeight);
}

export function wordAtEyeline() {
  const n = state.words.length;
  if (!popupAlive() || !n) return 0;
  const y = eyeY();
  const w = state.pwin.innerWidth;
  for (const f of EYE_PROBES) {
    const hit = state.pdoc.elementFromPoint(w * f, y);
    const span = hit && hit.closest ? hit.closest('[data-i]') : null;
    if (span) {
      const i = Number(span.dataset.i);
      if (Number.isInteger(i) && i >= 0 && i < n) return i;
    }
  }
  // Word tops rise in reading order: search for the first at or below the eye line.
  let lo = 0;
  let hi = n - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (wordTop(mid) < y) lo = mid + 1;
    else hi = mid;
  }
  let best = lo;
  let bestTop = Math.abs(wordTop(lo) - y);
  // The nearest may be the line above; the first of equal tops wins.
  for (let i = lo - 1; i >= 0; i--) {
    const d = Math.abs(wordTop(i) - y);
    if (d <= bestTop) {
      best = i;
      bestTop = d;
    } else if (d > bestTop) {
      break;
    }
  }
  return best;
}

export function reanchorToEyeline() {
  setCurrent(wordAtEyeline());
}

/** The follower's frame: eases the read position and glides the scroll. */
export function followFrame(t) {
  const frameScale = frameScaleFor(t, folPrevT);
  folPrevT = t;
  const n = state.words.length;
  if (state.mode !== 'voice' || !n || now() < state.followPausedUntil) return;
  const last = n - 1;
  const ld = lead();
  const target = followTarget(state.currentIdx, ld, last);
  state.followReadPos = followStep({
    readPos: state.followReadPos, target, glide: settings.glide, wpsEst: state.wpsEst, frameScale, lastIdx: last,
  });
  let pos;
  if (settings.smoothFollow !== false) {
    pos = displayPosition(state.followReadPos, ld, last);
  } else {
    pos = Math.min(state.currentIdx, last);
    state.followReadPos = target;
  }
  renderHighlight(follower.highlightIdx());
  const { i0, i1, f } = displaySpan(pos, last);
  const top0 = wordTop(i0);
  const top1 = i1 === i0 ? top0 : wordTop(i1);
  const d = followDelta(top0, top1, f, eyeY());
  if (d !== 0) {
    state.suppressReanchorUntil = now() + FOLLOW_SUPPRESS_MS;
    state.scrollEl.scrollTop += d;
    markOwnScroll();
  }
}

export function startFollower() {
  stopFollower();
  const win = state.pwin;
  if (!win) return;
  folPrevT = null;
  const tick = (t) => {
    if (!popupAlive()) {
      state.folRaf = null;
      return;
    }
    followFrame(t);
    state.folRaf = win.requestAnimationFrame(tick);
  };
  state.folRaf = win.requestAnimationFrame(tick);
}

export function stopFollower() {
  if (state.folRaf && state.pwin) {
    try {
      state.pwin.cancelAnimationFrame(state.folRaf);
    } catch {
      // window gone
    }
  }
  state.folRaf = null;
}

function syncFrame() {
  const el = state.scrollEl;
  const pv = $('preview');
  if (!el || !pv || now() < pvUserUntil) return;
  const next = previewNext(el.scrollTop, el.scrollHeight - el.clientHeight, pv.scrollTop, pv.scrollHeight - pv.clientHeight);
  if (next === null) return;
  pv.scrollTo({ top: next, behavior: 'instant' });
  state.pvAppliedTop = pv.scrollTop;
}

export function startSyncLoop() {
  stopSyncLoop();
  const tick = () => {
    if (!popupAlive()) {
      state.syncRaf = null;
      return;
    }
    syncFrame();
    state.syncRaf = requestAnimationFrame(tick);
  };
  state.syncRaf = requestAnimationFrame(tick);
}

export function stopSyncLoop() {
  if (state.syncRaf) cancelAnimationFrame(state.syncRaf);
  state.syncRaf = null;
}

/** Pauses the voice follower for ms (manual input, a nudge). */
export function pauseFollower(ms) {
  state.followPausedUntil = now() + ms;
}

function readerScrolled() {
  if (now() < state.suppressReanchorUntil) return;
  // A late event for the page's own move (a long frame can outlast the suppression).
  if (ownTop !== null && state.scrollEl && Math.abs(state.scrollEl.scrollTop - ownTop) < 1) return;
  cancelReanchor();
  state.scrollDebounce = setTimeout(() => {
    state.scrollDebounce = null;
    if (now() < state.suppressReanchorUntil) return;
    reanchorToEyeline();
  }, REANCHOR_DELAY_MS);
}

/** Manual scrolling in the reader document: pauses, then re-anchors where it stops. */
export function attachReaderInput(doc, scrollEl) {
  const gesture = (ev) => {
    pauseFollower(MANUAL_PAUSE_MS);
    if (ev.type !== 'pointerdown') {
      state.suppressReanchorUntil = 0;
      ownTop = null;
    }
  };
  for (const type of ['wheel', 'touchmove', 'pointerdown']) doc.addEventListener(type, gesture, { passive: true, capture: true });
  scrollEl.addEventListener('scroll', readerScrolled, { passive: true });
}

/** Manual scrolling in the preview: holds the tracker and scrubs the reader. */
export function attachPreviewInput() {
  const pv = $('preview');
  if (!pv) return;
  const gesture = () => {
    pvUserUntil = now() + PREVIEW_HOLD_MS;
    pauseFollower(MANUAL_PAUSE_MS);
  };
  for (const type of ['wheel', 'touchmove', 'pointerdown']) pv.addEventListener(type, gesture, { passive: true });
  pv.addEventListener('scroll', () => {
    if (!popupAlive()) return;
    if (state.pvAppliedTop !== null && Math.abs(pv.scrollTop - state.pvAppliedTop) < 1) return;
    state.pvAppliedTop = null;
    state.suppressReanchorUntil = 0;
    ownTop = null;
    const P = pv.scrollHeight - pv.clientHeight;
    const el = state.scrollEl;
    const R = el.scrollHeight - el.clientHeight;
    if (P > 0 && R > 0) el.scrollTop = (pv.scrollTop / P) * R;
  }, { passive: true });
}

/** What the test hook reports of the motion. */
export function motionState() {
  return {
    top: state.scrollEl ? state.scrollEl.scrollTop : 0,
    currentIdx: state.currentIdx,
    followReadPos: state.followReadPos,
    wordTop: (i) => wordTop(i),
    eyeY: eyeY(),
    running: state.running,
    mode: state.mode,
  };
}
