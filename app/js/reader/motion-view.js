// Smooth-follow motion in the reader: choosing a position, placing it at the eye
// line, the per-frame follower on the reader's animation clock, the preview that
// tracks the reader, manual scrolling with its pauses and re-anchoring, and the
// progress figure. The arithmetic lives in motion.js.

import { $ } from '../dom/page-elements.js';
import { settings } from '../settings/live-settings.js';
import {
  EYE_PROBES, FOLLOW_SUPPRESS_MS, FRAME_MS, JUMP_SUPPRESS_MS, MANUAL_PAUSE_MS, PREVIEW_HOLD_MS, REANCHOR_DELAY_MS,
  displayPosition, displaySpan, followDelta, followStep, followTarget, frameScaleFor, lastVisibleWord, previewNext,
  previewWordNext,
} from './motion.js';
import { progressPct } from './cues.js';
import { isRunning, runMode } from './run-state.js';
import { isInOverlay, popupAlive, readerDocument, readerScroller, readerWindow } from './window-view.js';
import { builtWords, currentScript, ensureBuilt, renderHighlight } from './script-view.js';
import { viewportMoved } from '../voice/cloud/latency-store.js';

const now = () => Date.now();
// The page's follower and its reading (the current word, the speaking rate), given once by
// initMotion. The follower is built on this motion's moves (see createPageFollower), so it is
// made after this module and handed in as the reader section starts.
let follower = null;
let currentIndex = null;
let speakingRate = null;

/** Takes the page's follower ({ follower, currentIndex, speakingRate }) the motion moves with. */
export function initMotion(page) {
  ({ follower, currentIndex, speakingRate } = page);
}
let pvUserUntil = 0;
let folPrevT = null;
// The reader offset the page itself last wrote: its scroll event is no hand.
let ownTop = null;
// The fractional read position the smooth follow eases toward the current word plus the lead.
let followReadPos = 0;
let suppressReanchorUntil = 0;
let followPausedUntil = 0;
// The preview offset the tracker last wrote: its scroll event is no hand either.
let pvAppliedTop = null;
// Until when (ms) a preview scroll is a person's: a gesture on it just happened or a pointer is down.
const PREVIEW_HAND_MS = 500;
let pvHandUntil = 0;
let pvPointerHeld = false;
let scrollDebounce = null;
let folRaf = null;
let folWin = null;
// The follower runs on the reader's frames while something moves; after this many frames with
// nothing glided they stop until something that may move it wakes them: a new current word or
// anything the voice delivers, a scroll, a resize, a run or mode change, a settings change. While
// a run listens, the pace carries the eye line on for a while after the last word heard, so it
// waits longer; a loop that never stopped while listening in silence kept the page busy.
const FOLLOW_IDLE_FRAMES = 30;
const FOLLOW_IDLE_RUNNING_FRAMES = 300;
let followIdleFrames = 0;
let lastShownIdx = -1;
let syncRaf = null;
// The preview follows the reader only while one of them moves: after this many frames with
// nothing to do, the loop sleeps until a scroll, a resize or a new current word wakes it (a loop
// that never slept kept the workspace busy at rest with the prompter open).
const SYNC_IDLE_FRAMES = 30;
let syncArmed = false;
let syncIdleFrames = 0;
// The preview tracker's previous frame time (null: the first frame since it woke) and when it woke.
let syncPrevT = null;
let syncWokeAt = 0;

const words = () => currentScript().words;

/** Remembers the reader's offset after a page-driven move. */
export function markOwnScroll() {
  const el = readerScroller();
  ownTop = el ? el.scrollTop : null;
}

const lead = () => (Number.isFinite(settings.lead) ? settings.lead : 3);
const lastIdx = () => words().length - 1;

export function eyeY() {
  const win = readerWindow();
  const h = win ? win.innerHeight : 0;
  const eye = Number.isFinite(settings.eye) ? settings.eye : 38;
  return (h * eye) / 100;
}

/** The top of a word's reader span in the reader's viewport (its part of the script built first). */
export function wordTop(i) {
  ensureBuilt(i);
  const w = words()[i];
  const el = w && w.els[0];
  return el ? el.getBoundingClientRect().top : 0;
}

// A word whose spans are not in yet lies below everything shown.
function shownTop(i) {
  return i < builtWords() ? wordTop(i) : Infinity;
}

export function readerProgressPct() {
  const n = words().length;
  return progressPct(currentIndex(), n, n > 0 && follower.followerFinished());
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
  followReadPos = Math.max(0, followTarget(currentIndex(), lead(), lastIdx()));
}

function rememberPreviewTop() {
  const pv = $('preview');
  pvAppliedTop = pv ? pv.scrollTop : null;
}

export function setCurrent(index) {
  const n = words().length;
  if (!n) return;
  const i = Math.max(0, Math.min(n - 1, Math.trunc(Number(index) || 0)));
  renderHighlight(i);
  follower.choosePosition(i);
  resetFollowPosition();
  updateProgress();
  wakeSyncLoop();
  wakeFollower();
}

export function restoreReaderPosition(index, finished) {
  setCurrent(index);
  if (finished && words().length) {
    follower.markFollowerFinished();
    renderHighlight(words().length);
    updateProgress();
  }
}

/** Drops a pending re-anchor (the reader closes, or the page moves it). */
export function cancelReanchor() {
  if (scrollDebounce) clearTimeout(scrollDebounce);
  scrollDebounce = null;
}

/**
 * The next scroll is one the reader asked for (a hand, a nudge): it re-anchors where it stops,
 * even while the page's own last move still holds re-anchoring.
 */
export function takeHandMove() {
  suppressReanchorUntil = 0;
  ownTop = null;
}

/** Scroll events in the next ms are the page's own move, not a hand. */
export function holdReanchor(ms) {
  suppressReanchorUntil = now() + ms;
}

export function jumpToCurrent(instant) {
  cancelReanchor();
  if (!popupAlive() || !words().length) return;
  const delta = wordTop(Math.min(currentIndex(), lastIdx())) - eyeY();
  holdReanchor(JUMP_SUPPRESS_MS);
  resetFollowPosition();
  readerScroller().scrollBy({ top: delta, behavior: instant ? 'instant' : 'smooth' });
  if (instant) markOwnScroll();
}

/**
 * The layout changed under the reader (text size, width, window): the current word goes back to
 * the eye line at once. Its scroll is marked as the page's own, but no hold on re-anchoring
 * follows, so a hand scroll right after still re-anchors where it stops.
 */
export function keepCurrentAtEyeline() {
  if (!popupAlive() || !words().length) return;
  cancelReanchor();
  const delta = wordTop(Math.min(currentIndex(), lastIdx())) - eyeY();
  resetFollowPosition();
  readerScroller().scrollBy({ top: delta, behavior: 'instant' });
  markOwnScroll();
}

export function lastVisibleIdx() {
  const n = words().length;
  if (!popupAlive() || !n) return n - 1;
  return lastVisibleWord(currentIndex(), n, shownTop, readerWindow().innerHeight);
}

// The first word whose top is at or below y (word tops rise in reading order), or the word count.
function firstWordBelow(y) {
  let lo = 0;
  let hi = words().length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (shownTop(mid) < y) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// The word the probes hit at height y across the reader, or -1.
function probeWordAt(y) {
  const n = words().length;
  const w = readerWindow().innerWidth;
  const doc = readerDocument();
  for (const f of EYE_PROBES) {
    const hit = doc.elementFromPoint(w * f, y);
    const span = hit && hit.closest ? hit.closest('[data-i]') : null;
    if (span) {
      const i = Number(span.dataset.i);
      if (Number.isInteger(i) && i >= 0 && i < n) return i;
    }
  }
  return -1;
}

function wordAtEyeline() {
  const n = words().length;
  if (!popupAlive() || !n) return 0;
  const y = eyeY();
  const probed = probeWordAt(y);
  if (probed >= 0) return probed;
  const lo = Math.min(n - 1, firstWordBelow(y));
  let best = lo;
  let bestTop = Math.abs(shownTop(lo) - y);
  // The nearest may be the line above; the first of equal tops wins.
  for (let i = lo - 1; i >= 0; i--) {
    const d = Math.abs(shownTop(i) - y);
    if (d <= bestTop) {
      best = i;
      bestTop = d;
    } else if (d > bestTop) {
      break;
    }
  }
  return best;
}

// The word on the line whose top is nearest the eye line (where the motion puts the line being
// read): a probe across that line, else its first word. The plain eye-line probe picks the line
// the eye line crosses, whose top is up to a line above it.
function wordOnEyeline() {
  const n = words().length;
  const y = eyeY();
  const below = firstWordBelow(y);
  const above = below - 1;
  const topBelow = below < n ? shownTop(below) : Infinity;
  const topAbove = above >= 0 ? shownTop(above) : -Infinity;
  const i = y - topAbove <= topBelow - y ? above : below;
  if (i < 0 || i >= n) return Math.max(0, Math.min(n - 1, i));
  const el = words()[i].els[0];
  const probed = el ? probeWordAt(shownTop(i) + el.getBoundingClientRect().height / 2) : -1;
  if (probed >= 0) return probed;
  let first = i;
  while (first > 0 && shownTop(first - 1) === shownTop(i)) first--;
  return first;
}

function reanchorToEyeline() {
  setCurrent(wordAtEyeline());
}

/**
 * Auto-scroll's re-anchor: the word on the line at the eye line, or the last word once the whole
 * script has scrolled above the eye line (the highlight then stays with the last line, not on its
 * first word).
 */
export function reanchorRolling() {
  const n = words().length;
  if (!n || !popupAlive()) return;
  // A word whose spans are not in yet lies below everything shown.
  const last = n <= builtWords() ? words()[n - 1].els[0] : null;
  if (last && last.getBoundingClientRect().bottom <= eyeY()) setCurrent(n - 1);
  else setCurrent(wordOnEyeline());
}

/**
 * Whether auto-scroll has carried the current word's line more than half a line from the eye
 * line: it re-anchors then rather than wait for its next turn, so a fast roll keeps the
 * highlight on the line being read.
 */
export function rollingDrifted() {
  const n = words().length;
  if (!n || !popupAlive()) return false;
  const i = Math.min(currentIndex(), n - 1);
  const el = i < builtWords() ? words()[i].els[0] : null;
  if (!el) return false;
  const r = el.getBoundingClientRect();
  return Math.abs(r.top - eyeY()) > r.height / 2;
}

/**
 * The scroll offset where auto-scroll ends: the last line at the eye line, or the end of the
 * reader's range when that comes first (the runway below the script is taller than the part of
 * the reader under its eye line, so the range's end would carry the last line above it).
 */
export function rollingEndTop() {
  const el = readerScroller();
  const range = el.scrollHeight - el.clientHeight;
  const n = words().length;
  if (!n || n > builtWords()) return range;
  return Math.max(0, Math.min(range, el.scrollTop + wordTop(n - 1) - eyeY()));
}

/** The script has been read to its end: the last word is the current one. */
export function chooseLastWord() {
  setCurrent(words().length - 1);
}

/** The follower's frame: eases the read position and glides the scroll; true when anything moved or waits to. */
function followFrame(t) {
  const frameScale = frameScaleFor(t, folPrevT);
  folPrevT = t;
  const n = words().length;
  if (runMode() !== 'voice' || !n) return false;
  // A hand's pause holds the glide, not the frames: it goes on where the pause ends.
  if (now() < followPausedUntil) return true;
  const readPosBefore = followReadPos;
  const last = n - 1;
  const ld = lead();
  // The eye line goes where the voice is by the speaking rate, a word or two past the last heard.
  const voiceIdx = follower.paceIdx();
  const target = followTarget(voiceIdx, ld, last);
  followReadPos = followStep({
    readPos: followReadPos, target, glide: settings.glide, wpsEst: speakingRate(), frameScale, lastIdx: last,
  });
  let pos;
  if (settings.smoothFollow !== false) {
    pos = displayPosition(followReadPos, ld, last);
  } else {
    pos = Math.min(voiceIdx, last);
    followReadPos = target;
  }
  const shown = follower.shownIdx();
  const shownBefore = lastShownIdx;
  lastShownIdx = shown;
  renderHighlight(shown);
  const { i0, i1, f } = displaySpan(pos, last);
  const top0 = wordTop(i0);
  const top1 = i1 === i0 ? top0 : wordTop(i1);
  const d = followDelta(top0, top1, f, eyeY());
  let scrolled = false;
  if (d !== 0) {
    holdReanchor(FOLLOW_SUPPRESS_MS);
    const el = readerScroller();
    const before = el.scrollTop;
    el.scrollTop += d;
    scrolled = el.scrollTop !== before;
    markOwnScroll();
    viewportMoved();
  }
  return scrolled || shown !== shownBefore || Math.abs(followReadPos - readPosBefore) > 1e-3;
}

function followTick(t) {
  folRaf = null;
  if (!popupAlive()) return;
  const moved = followFrame(t);
  followIdleFrames = moved ? 0 : followIdleFrames + 1;
  // At rest the frames stop: 60 frames a second with nothing to move kept the page busy.
  const idleLimit = isRunning() && runMode() === 'voice' ? FOLLOW_IDLE_RUNNING_FRAMES : FOLLOW_IDLE_FRAMES;
  if (followIdleFrames < idleLimit) folRaf = folWin.requestAnimationFrame(followTick);
}

/** Something may have moved: the follower runs on frames again (no-op while it is stopped). */
export function wakeFollower() {
  followIdleFrames = 0;
  if (!folWin || folRaf) return;
  folPrevT = null;
  folRaf = folWin.requestAnimationFrame(followTick);
}

export function startFollower() {
  stopFollower();
  const win = readerWindow();
  if (!win) return;
  folPrevT = null;
  folWin = win;
  // A window of another size moves the eye line.
  win.addEventListener('resize', wakeFollower);
  wakeFollower();
}

export function stopFollower() {
  if (folRaf && folWin) {
    try {
      folWin.cancelAnimationFrame(folRaf);
    } catch {
      // window gone
    }
  }
  try {
    if (folWin) folWin.removeEventListener('resize', wakeFollower);
  } catch {
    // window gone
  }
  folRaf = null;
  folWin = null;
}

// With the overlay open, the workspace copy is read beside the reader: it shows the reader's current
// word at its own eye line, as far from it as the reader shows it (scaled to its size).
function previewWordTarget(el, pv, ms) {
  const n = words().length;
  if (!n) return undefined;
  const i = Math.min(currentIndex(), n - 1);
  const readerTop = wordTop(i);
  const w = words()[i];
  const rs = w.els[0];
  const ps = w.els[1];
  if (!ps || !ps.isConnected) return undefined;
  const pvBox = pv.getBoundingClientRect();
  const line = $('pvEyeline');
  // Where the line is placed, not where it is drawn (a little above, clear of the letters).
  const eye = line ? line.offsetTop : (pv.clientHeight * (Number(settings.eye) || 38)) / 100;
  const scale = rs && rs.offsetHeight > 0 ? ps.offsetHeight / rs.offsetHeight : 1;
  return previewWordNext({
    previewTop: pv.scrollTop,
    previewRange: pv.scrollHeight - pv.clientHeight,
    wordY: ps.getBoundingClientRect().top - pvBox.top + pv.scrollTop,
    readerOff: readerTop - eyeY(),
    scale,
    eyeY: eye,
    ms,
  });
}

/** One frame of the preview tracking the reader, ms after its previous one; false when there was nothing to do. */
function syncFrame(ms) {
  const el = readerScroller();
  const pv = $('preview');
  if (!el || !pv) return false;
  if (now() < pvUserUntil) return true;
  const byWord = isInOverlay() ? previewWordTarget(el, pv, ms) : undefined;
  const next = byWord !== undefined ? byWord : previewNext(el.scrollTop, el.scrollHeight - el.clientHeight, pv.scrollTop, pv.scrollHeight - pv.clientHeight, ms);
  if (next === null) return false;
  const before = pv.scrollTop;
  pv.scrollTo({ top: next, behavior: 'instant' });
  pvAppliedTop = pv.scrollTop;
  // A preview that cannot move (clamped at an end) has nothing more to do either.
  return pv.scrollTop !== before;
}

function syncTick(t) {
  if (!popupAlive()) {
    syncRaf = null;
    syncArmed = false;
    return;
  }
  const ms = syncPrevT === null ? Math.max(FRAME_MS, t - syncWokeAt) : Math.max(0, t - syncPrevT);
  syncPrevT = t;
  syncIdleFrames = syncFrame(ms) ? 0 : syncIdleFrames + 1;
  syncRaf = syncIdleFrames < SYNC_IDLE_FRAMES ? requestAnimationFrame(syncTick) : null;
}

/** Something moved: the preview tracks the reader again for a while (no-op while the loop is off). */
export function wakeSyncLoop() {
  syncIdleFrames = 0;
  if (syncArmed && !syncRaf) {
    syncPrevT = null;
    syncWokeAt = performance.now();
    syncRaf = requestAnimationFrame(syncTick);
  }
}

export function startSyncLoop() {
  stopSyncLoop();
  syncArmed = true;
  wakeSyncLoop();
}

export function stopSyncLoop() {
  if (syncRaf) cancelAnimationFrame(syncRaf);
  syncRaf = null;
  syncArmed = false;
}

/** Pauses the voice follower for ms (manual input, a nudge). */
export function pauseFollower(ms) {
  followPausedUntil = now() + ms;
}

/** Lifts a manual pause of the voice follower. */
export function resumeFollower() {
  followPausedUntil = 0;
}

/** Lifts the manual pause and takes the follower's lost-position candidate; true when it moved. */
export function resyncToCandidate() {
  resumeFollower();
  return follower.acceptFollowerCandidate();
}

function readerScrolled() {
  wakeSyncLoop();
  if (now() < suppressReanchorUntil) return;
  // A late event for the page's own move (a long frame can outlast the suppression).
  const el = readerScroller();
  if (ownTop !== null && el && Math.abs(el.scrollTop - ownTop) < 1) return;
  // Someone else's scroll: the follower waits for the re-anchor and then moves from there.
  wakeFollower();
  cancelReanchor();
  // The follower waits for the re-anchor, however long a slow machine draws the scroll out.
  followPausedUntil = Math.max(followPausedUntil, now() + REANCHOR_DELAY_MS + 50);
  scrollDebounce = setTimeout(() => {
    scrollDebounce = null;
    if (now() < suppressReanchorUntil) return;
    reanchorToEyeline();
  }, REANCHOR_DELAY_MS);
}

/** Manual scrolling in the reader document: pauses, then re-anchors where it stops. */
export function attachReaderInput(doc, scrollEl) {
  const gesture = (ev) => {
    pauseFollower(MANUAL_PAUSE_MS);
    if (ev.type !== 'pointerdown') takeHandMove();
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
    pvHandUntil = now() + PREVIEW_HAND_MS;
    pauseFollower(MANUAL_PAUSE_MS);
    wakeSyncLoop();
  };
  for (const type of ['wheel', 'touchmove', 'pointerdown', 'keydown']) pv.addEventListener(type, gesture, { passive: true });
  // A scroll bar dragged for longer than the hand window is still a person's.
  pv.addEventListener('pointerdown', () => { pvPointerHeld = true; }, { passive: true });
  for (const type of ['pointerup', 'pointercancel']) window.addEventListener(type, () => { pvPointerHeld = false; }, { passive: true });
  window.addEventListener('resize', wakeSyncLoop, { passive: true });
  pv.addEventListener('scroll', () => {
    if (!popupAlive()) return;
    // The tracker's own write moves nothing it has to follow.
    if (pvAppliedTop !== null && Math.abs(pv.scrollTop - pvAppliedTop) < 1) return;
    wakeSyncLoop();
    // A scroll nobody made (a resize rewrapping the copy, the browser keeping its place) is no scrub.
    if (!pvPointerHeld && now() >= pvHandUntil) {
      pvAppliedTop = pv.scrollTop;
      return;
    }
    pvAppliedTop = null;
    takeHandMove();
    const P = pv.scrollHeight - pv.clientHeight;
    const el = readerScroller();
    const R = el.scrollHeight - el.clientHeight;
    if (P > 0 && R > 0) el.scrollTop = (pv.scrollTop / P) * R;
  }, { passive: true });
}

/** What the test hook reports of the motion. */
export function motionState() {
  const el = readerScroller();
  return {
    top: el ? el.scrollTop : 0,
    currentIdx: currentIndex(),
    followReadPos,
    wordTop: (i) => wordTop(i),
    eyeY: eyeY(),
    running: isRunning(),
    mode: runMode(),
  };
}

/** A new script record is in the reader: the read position, the reader's and the preview's offsets start over. */
export function scriptPlaced() {
  resetFollowPosition();
  markOwnScroll();
  rememberPreviewTop();
  updateProgress();
}
