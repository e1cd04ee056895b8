// The follower's record: the reading position (the state: words, currentIdx, wpsEst, lastAdvTs),
// the heard words kept as evidence, the finish mark, the pace, the alignment track and the
// recovery, with the operations that place the current word (a step, or a place found again),
// begin the evidence anew and save and restore it around a delivery.
// DOM-free; every operation takes the record it changes.

import { createRecovery } from '../recovery/recovery.js';
import { createSpokenView } from './script.js';
import { createTrackFollow } from './track.js';
import { createEyePace } from './eye-pace.js';
import { sameParagraph } from '../words/matcher-words.js';

export const RECENT_WORDS = 24;
// A loose resync looks this far ahead at most (the alignment track reads as far).
export const RESYNC_REACH = 160;
// A reader this few words before the end of a paragraph has read it to its end (see entersParagraph).
const PROVEN_NEAR_END = 2;

/**
 * options: state (a test may pass its own), now(), readerOpen(), lastVisibleIdx(),
 * chipAllowed(), onMove(move), onHint(hint), diag(kind, detail), jumpToCurrent(),
 * setCurrent(idx) (the page's choice of a position; the follower's own when absent),
 * matcherIdx() (the spoken-index list of the current script record, else derived from the words).
 */
export function createFollowerRecord(options = {}) {
  const state = options.state || { words: [], currentIdx: 0, wpsEst: 2.8, lastAdvTs: 0 };
  const view = createSpokenView(state, options.matcherIdx || null);
  const f = {
    state,
    now: options.now || (() => Date.now()),
    readerOpen: options.readerOpen || (() => true),
    lastVisibleIdx: options.lastVisibleIdx || (() => state.words.length - 1),
    chipAllowed: options.chipAllowed || (() => true),
    onMove: options.onMove || (() => {}),
    onHint: options.onHint || (() => {}),
    diag: options.diag || (() => {}),
    jumpToCurrent: options.jumpToCurrent || (() => {}),
    pageSetCurrent: options.setCurrent || null,
    spoken: view.spoken,
    matcherIdx: view.matcherIdx,
    pos0: view.pos0,
    wordAfter: view.wordAfter,
    normsBetween: view.normsBetween,
    // Heard tokens kept as evidence and the norms of the words they most recently confirmed.
    heardBuf: [],
    recentMatched: [],
    consumedPrefix: 0,
    lastHeardTs: 0,
    finish: null,
    evidenceEpoch: 0,
    // The loose resync's candidate: { pos, deliveries }.
    looseCand: null,
    // The skipped-paragraph landing's candidate: { start, pos, deliveries }.
    landingCand: null,
    // Where the voice is between the words heard (see eye-pace.js).
    pace: createEyePace(),
    // While the current word rests on unproven steps (see holdShown): { shown (the word index
    // shown before the first of them, which nothing shown goes past), pos (the spoken position
    // the last proven move left) }; else null.
    held: null,
    // The alignment track of the current script (see track.js).
    track: null,
    recovery: null,
  };
  f.recovery = createRecovery(recoveryCore(f));
  return f;
}

/** The state and move primitives the recovery works with. */
function recoveryCore(f) {
  return {
    state: f.state,
    now: f.now,
    spoken: f.spoken,
    isEcho: (norms) => isEcho(f, norms),
    normsBetween: f.normsBetween,
    rememberMatched: (from, to) => rememberMatched(f, from, to),
    placeAfter: (pos) => placeAfter(f, pos),
    wordAfter: f.wordAfter,
    emptyHeard: () => emptyHeard(f),
    showMove: (reason) => showMove(f, reason),
    diag: f.diag,
    chipAllowed: f.chipAllowed,
    hint: (h) => f.onHint(h),
    setCurrent: (idx) => (f.pageSetCurrent ? f.pageSetCurrent(idx) : choosePosition(f, idx)),
    jumpToCurrent: f.jumpToCurrent,
  };
}

export function resetTrack(f) {
  f.track = createTrackFollow(f.spoken(), RESYNC_REACH);
  f.track.reset(f.pos0());
}

export function rememberMatched(f, from, to) {
  const rm = f.recentMatched.concat(f.normsBetween(from, to));
  f.recentMatched = rm.length > RECENT_WORDS ? rm.slice(rm.length - RECENT_WORDS) : rm;
}

/** Whether the norms were among the words most recently confirmed (an echo of them). */
export function isEcho(f, norms) {
  const rm = f.recentMatched;
  const n = norms.length;
  if (n > rm.length) return false;
  outer: for (let s = 0; s + n <= rm.length; s++) {
    for (let j = 0; j < n; j++) if (rm[s + j] !== norms[j]) continue outer;
    return true;
  }
  return false;
}

export function markFinished(f) {
  f.finish = { words: f.state.words, idx: f.state.currentIdx };
}
export function isFinished(f) {
  return f.finish !== null && f.finish.words === f.state.words && f.finish.idx === f.state.currentIdx;
}
export function clearFinish(f) {
  f.finish = null;
}
export function highlightIdx(f) {
  return isFinished(f) ? f.state.words.length : f.state.currentIdx;
}
/**
 * The word the voice is on by the speaking rate: the current word, or up to two words on; while
 * the current word rests on unproven steps, no further than the word shown before them.
 */
export function paceIdx(f) {
  const p = f.pos0();
  const q = f.pace.at(p, f.now(), f.state.wpsEst, f.spoken());
  const idx = q === p ? f.state.currentIdx : f.matcherIdx()[q];
  return f.held === null ? idx : Math.min(idx, f.held.shown);
}
/** The word the reader shows as current: all words once finished (by a proven move), else where the voice is. */
export function shownIdx(f) {
  return isFinished(f) && f.held === null ? f.state.words.length : paceIdx(f);
}

/**
 * Before a step the heard words do not prove (common words only, such as "in the", which open
 * a skipped paragraph as often as the next sentence): what is shown stays where it is, the
 * words past it neither shown as read nor carried on by the pace, until a proven move.
 */
export function holdShown(f) {
  if (f.held === null) f.held = { shown: paceIdx(f), pos: f.pos0() };
}
/** The spoken position the last proven move left the reader at. */
export function provenPos(f) {
  return f.held === null ? f.pos0() : f.held.pos;
}
/**
 * Whether spoken position pos lies in the paragraph after the one the reader was last proven
 * to read to its end (or to within PROVEN_NEAR_END words of it): where a skip leaves the words
 * a reader goes on with as likely as not.
 */
export function entersParagraph(f, pos) {
  const spoken = f.spoken();
  const from = provenPos(f);
  for (let q = Math.max(1, from); q <= from + PROVEN_NEAR_END && q < spoken.length; q++) {
    if (!sameParagraph(spoken, q - 1, q)) return pos >= q;
  }
  return false;
}
export function progressPct(f) {
  const n = f.state.words.length;
  return n ? Math.round((100 * highlightIdx(f)) / n) : 0;
}

/** Puts the current word after spoken position pos and sets or clears the finish mark. */
export function placeAfter(f, pos) {
  f.state.currentIdx = f.wordAfter(pos);
  if (pos === f.spoken().length - 1) markFinished(f);
  else clearFinish(f);
}

/** Shows a move of the current word; one that proves the place ends a hold (see holdShown). */
export function showMove(f, reason, proven = true) {
  if (proven) f.held = null;
  f.onMove({ reason, currentIdx: f.state.currentIdx, highlight: shownIdx(f), progress: progressPct(f), finished: isFinished(f) });
}

export function emptyHeard(f) {
  f.heardBuf = [];
  f.consumedPrefix = 0;
}

/** Empties the recovery state, sets the anchor time and starts a new evidence epoch. */
export function resetRecovery(f, anchorTs = f.now()) {
  f.recovery.clearLost(anchorTs);
  f.looseCand = null;
  f.landingCand = null;
  f.evidenceEpoch++;
}

/** The follower's part of choosing a position (a click, a cue, the transport, a resync). */
export function choosePosition(f, idx) {
  const n = f.state.words.length;
  if (!n) return;
  f.state.currentIdx = Math.max(0, Math.min(n - 1, Math.trunc(Number(idx) || 0)));
  f.heardBuf = [];
  f.recentMatched = [];
  f.consumedPrefix = 0;
  resetRecovery(f, f.now());
  clearFinish(f);
  resetTrack(f);
  f.pace.clear();
  f.held = null;
}

/** A new script (its words, when given) read from the first word with nothing heard. */
export function scriptBuilt(f, words) {
  if (words) f.state.words = words;
  f.state.currentIdx = 0;
  f.heardBuf = [];
  f.recentMatched = [];
  f.consumedPrefix = 0;
  resetRecovery(f, f.now());
  resetTrack(f);
  f.pace.clear();
  f.held = null;
}

/** Puts the reader after spoken position pos, read from start on, with the evidence begun anew. */
export function placeFound(f, start, pos, t) {
  rememberMatched(f, Math.max(start, pos - RECENT_WORDS + 1), pos);
  placeAfter(f, pos);
  emptyHeard(f);
  f.state.lastAdvTs = t;
  resetRecovery(f, t);
}

/** Puts the reader after spoken position pos, found again from the heard run that began at start. */
export function landAt(f, start, pos, t, found, move) {
  const from = f.state.currentIdx;
  placeFound(f, start, pos, t);
  f.diag('follower-recovered', { from, to: f.state.currentIdx, ...found });
  showMove(f, move);
}

/** Everything one delivery may change before it is known to move the reader. */
export function evidenceState(f) {
  return {
    heardBuf: f.heardBuf.slice(),
    consumedPrefix: f.consumedPrefix,
    lastHeardTs: f.lastHeardTs,
    recovery: f.recovery.snapshot(),
  };
}
export function restoreEvidenceState(f, s) {
  f.heardBuf = s.heardBuf;
  f.consumedPrefix = s.consumedPrefix;
  f.lastHeardTs = s.lastHeardTs;
  f.recovery.restore(s.recovery);
}
