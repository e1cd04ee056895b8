// The follower: decides from the words a speech engine heard where the reader
// is, and moves the current word forward only when the heard words prove it.
//
// DOM-free. The follower keeps its state object (words, currentIdx, wpsEst, lastAdvTs; a
// test may pass its own) and its own heard words (heardBuf, recentMatched), the page supplies the
// spoken-word list of the current script record, a clock,
// the last visible word and the callbacks that show a move, the resync chip
// and diagnostics.

import { DISFLUENCY, followerContinuation, followerEqual, formsOf } from './alignment.js';
import { anchoredHead, deliveryPieces, evidenceTail, runAlignments, trailingMarkers, weakMatch } from './follower-search.js';
import { acceptRun, chooseRun, trackVerdict } from './follower-accept.js';
import { nextWps, placement } from './follower-place.js';
import { looseContinuation, looseResyncEnd } from './loose-follow.js';
import { createRecovery } from './recovery.js';
import { paragraphLanding } from './paragraph-landing.js';
import { spkPosAtOrAfter } from './matcher-words.js';
import { createSpokenView } from './follower-script.js';
import { createTrackFollow } from './follower-track.js';
import { createVoicePace } from './voice-pace.js';

export const TAIL = 12;
export const MAX_AUTO_ADVANCE = 24;
export const HEARD_SILENCE_MS = 10000;
export const CONTEXT_REACH = 8;
export const LONG_DELIVERY = 12;
export const KEPT_CONTEXT = 8;
export const RECENT_WORDS = 24;
const HEAD_TOKENS = 8;
const PIECE_TOKENS = 6;
// The loose path moves at most this many words per second since the last move (plus three).
const LOOSE_WPS = 5;
// A loose resync looks this far ahead at most, and needs this many consistent deliveries.
const RESYNC_REACH = 160;
const RESYNC_DELIVERIES = 2;
// A landing in a later paragraph is taken once this many deliveries in a row agree on it.
const LANDING_DELIVERIES = 2;

export function createFollower(options = {}) {
  const state = options.state || { words: [], currentIdx: 0, wpsEst: 2.8, lastAdvTs: 0 };
  const now = options.now || (() => Date.now());
  const readerOpen = options.readerOpen || (() => true);
  const lastVisibleIdx = options.lastVisibleIdx || (() => state.words.length - 1);
  const chipAllowed = options.chipAllowed || (() => true);
  const onMove = options.onMove || (() => {});
  const onHint = options.onHint || (() => {});
  const diag = options.diag || (() => {});
  const jumpToCurrent = options.jumpToCurrent || (() => {});
  // The spoken-word list: the script record's, when the page passes it; otherwise derived
  // from the words' stage-direction marks.
  const matcherIdxOf = options.matcherIdx || null;

  // Heard tokens kept as evidence and the norms of the words they most recently confirmed.
  let heardBuf = [];
  let recentMatched = [];
  let followerConsumedPrefix = 0;
  let lastHeardTs = 0;
  let followerFinish = null;
  let followerEvidenceEpoch = 0;
  // The loose resync's candidate: { pos, deliveries }.
  let looseCand = null;
  // The skipped-paragraph landing's candidate: { start, pos, deliveries }.
  let landingCand = null;

  const view = createSpokenView(state, matcherIdxOf);
  const script = view.spoken;
  const { matcherIdx, pos0, wordAfter, normsBetween } = view;

  // Where the voice is between the words heard (see voice-pace.js).
  const pace = createVoicePace();

  // The alignment track of the current script (see follower-track.js).
  let track = null;
  function resetTrack() {
    track = createTrackFollow(script(), RESYNC_REACH);
    track.reset(pos0());
  }

  function rememberMatched(from, to) {
    const rm = recentMatched.concat(normsBetween(from, to));
    recentMatched = rm.length > RECENT_WORDS ? rm.slice(rm.length - RECENT_WORDS) : rm;
  }

  function isEcho(norms) {
    const rm = recentMatched;
    const n = norms.length;
    if (n > rm.length) return false;
    outer: for (let s = 0; s + n <= rm.length; s++) {
      for (let j = 0; j < n; j++) if (rm[s + j] !== norms[j]) continue outer;
      return true;
    }
    return false;
  }

  // Finish mark.
  function markFollowerFinished() {
    followerFinish = { words: state.words, idx: state.currentIdx };
  }
  function followerFinished() {
    return followerFinish !== null && followerFinish.words === state.words && followerFinish.idx === state.currentIdx;
  }
  function clearFollowerFinish() {
    followerFinish = null;
  }
  function highlightIdx() {
    return followerFinished() ? state.words.length : state.currentIdx;
  }
  /** The word the voice is on by the speaking rate: the current word, or up to two words on. */
  function paceIdx() {
    const p = pos0();
    const q = pace.at(p, now(), state.wpsEst, script());
    return q === p ? state.currentIdx : matcherIdx()[q];
  }
  /** The word the reader shows as current: all words once finished, else where the voice is. */
  function shownIdx() {
    return followerFinished() ? state.words.length : paceIdx();
  }
  /** Heard words moved the current word from spoken position from to to; the last ended ageMs ago. */
  function paceHeard(from, to, ageMs) {
    pace.heard(from, to, now(), ageMs);
  }
  function progressPct() {
    const n = state.words.length;
    return n ? Math.round((100 * highlightIdx()) / n) : 0;
  }

  /** Puts the current word after spoken position pos and sets or clears the finish mark. */
  function placeAfter(pos) {
    state.currentIdx = wordAfter(pos);
    if (pos === script().length - 1) markFollowerFinished();
    else clearFollowerFinish();
  }

  function showMove(reason) {
    onMove({ reason, currentIdx: state.currentIdx, highlight: shownIdx(), progress: progressPct(), finished: followerFinished() });
  }

  function emptyHeard() {
    heardBuf = [];
    followerConsumedPrefix = 0;
  }

  const core = {
    state,
    now,
    spoken: script,
    isEcho,
    normsBetween,
    rememberMatched,
    placeAfter,
    wordAfter,
    emptyHeard,
    showMove,
    diag,
    chipAllowed,
    hint: (h) => onHint(h),
    setCurrent: (idx) => (options.setCurrent ? options.setCurrent(idx) : choosePosition(idx)),
    jumpToCurrent,
  };
  const recovery = createRecovery(core);

  /** Empties the recovery state, sets the anchor time and starts a new evidence epoch. */
  function resetFollowerRecovery(anchorTs = now()) {
    recovery.clearLost(anchorTs);
    looseCand = null;
    landingCand = null;
    followerEvidenceEpoch++;
  }

  /** The follower's part of choosing a position (a click, a cue, the transport, a resync). */
  function choosePosition(idx) {
    const n = state.words.length;
    if (!n) return;
    state.currentIdx = Math.max(0, Math.min(n - 1, Math.trunc(Number(idx) || 0)));
    heardBuf = [];
    recentMatched = [];
    followerConsumedPrefix = 0;
    resetFollowerRecovery(now());
    clearFollowerFinish();
    resetTrack();
    pace.clear();
  }

  /** A new script (its words, when given) read from the first word with nothing heard. */
  function scriptBuilt(words) {
    if (words) state.words = words;
    state.currentIdx = 0;
    heardBuf = [];
    recentMatched = [];
    followerConsumedPrefix = 0;
    resetFollowerRecovery(now());
    resetTrack();
    pace.clear();
  }

  /** Tokens still being spoken as the start of the word at p (2026 heard so far as "twenty twenty"). */
  function followerUnfinished(p, tokens) {
    const spoken = script();
    if (!Number.isInteger(p) || p < 0 || p >= spoken.length || !tokens || tokens.length === 0) return false;
    const j = tokens.join('');
    if (j.length < 3) return false;
    const w = spoken[p];
    if (followerEqual(w, j)) return false;
    return formsOf(w).some((f) => f.length > j.length && f.startsWith(j));
  }

  function followerExpects(pos, pending) {
    const spoken = script();
    if (followerContinuation(spoken, pos, pending, true)) return true;
    const carry = heardBuf.slice(followerConsumedPrefix).filter((t) => !DISFLUENCY.has(t));
    return carry.length >= 1 && carry.length <= 7 && !!followerContinuation(spoken, pos, carry.concat(pending), true);
  }

  function followerAcceptedOverlap(pos, tokens) {
    const spoken = script();
    for (let j = Math.min(3, pos); j >= 1; j--) {
      for (let k = Math.min(tokens.length - 1, 4 * j); k >= 1; k--) {
        const c = followerContinuation(spoken, pos - j, tokens.slice(0, k), false);
        if (c && c.covered === j) return k;
      }
    }
    return 0;
  }

  function followerExactRun(pos, tokens) {
    const spoken = script();
    if (!tokens || tokens.length < 2 || pos < 0 || pos + tokens.length > spoken.length) return false;
    return tokens.every((t, i) => spoken[pos + i].norm === t);
  }

  function snapshotFollowerEvidence() {
    return {
      epoch: followerEvidenceEpoch,
      words: state.words,
      currentIdx: state.currentIdx,
      heardBuf: heardBuf.slice(),
      consumedPrefix: followerConsumedPrefix,
      recovery: recovery.snapshot(),
    };
  }

  function restoreRejectedFollowerEvidence(cp) {
    if (!cp || cp.epoch !== followerEvidenceEpoch || cp.words !== state.words || cp.currentIdx !== state.currentIdx) {
      return false;
    }
    heardBuf = cp.heardBuf.slice();
    followerConsumedPrefix = cp.consumedPrefix;
    recovery.restore(cp.recovery);
    recovery.followerHint(recovery.followerCandidate());
    return true;
  }

  // Everything one delivery may change before it is known to move the reader.
  function evidenceState() {
    return {
      heardBuf: heardBuf.slice(),
      consumedPrefix: followerConsumedPrefix,
      lastHeardTs,
      recovery: recovery.snapshot(),
    };
  }
  function restoreEvidenceState(s) {
    heardBuf = s.heardBuf;
    followerConsumedPrefix = s.consumedPrefix;
    lastHeardTs = s.lastHeardTs;
    recovery.restore(s.recovery);
  }

  /**
   * Noisy speech that fits no run near the reader: the words heard since the
   * follower last had its place, read loosely against the plausible stretch
   * ahead. The same clear ending, extended by the next delivery, moves the reader.
   */
  function looseResync(p0, t, freshCount) {
    const spokenWords = script();
    const elapsed = Math.max(0, (t - recovery.anchorTs()) / 1000);
    const reach = Math.min(RESYNC_REACH, MAX_AUTO_ADVANCE + Math.ceil(5 * elapsed));
    const e = looseResyncEnd(spokenWords, p0, p0 + reach, recovery.buffer());
    if (e === null || e.pos - p0 <= 3 || isEcho(normsBetween(e.from, e.pos))) {
      looseCand = null;
      return false;
    }
    if (looseCand !== null && e.pos >= looseCand.pos && e.pos - looseCand.pos <= freshCount + 3) {
      looseCand = { pos: e.pos, deliveries: looseCand.deliveries + 1 };
    } else {
      looseCand = { pos: e.pos, deliveries: 1 };
    }
    if (looseCand.deliveries < RESYNC_DELIVERIES) return false;
    landAt(e.from, e.pos, t, { words: e.matched, afterSec: Math.round(elapsed) }, 'resync');
    return true;
  }

  /** Puts the reader after spoken position pos, read from start on, with the evidence begun anew. */
  function placeFound(start, pos, t) {
    rememberMatched(Math.max(start, pos - RECENT_WORDS + 1), pos);
    placeAfter(pos);
    emptyHeard();
    state.lastAdvTs = t;
    resetFollowerRecovery(t);
  }

  /** Puts the reader after spoken position pos, found again from the heard run that began at start. */
  function landAt(start, pos, t, found, move) {
    const from = state.currentIdx;
    placeFound(start, pos, t);
    diag('follower-recovered', { from, to: state.currentIdx, ...found });
    showMove(move);
  }

  /**
   * The heard words since the follower last had its place open a later paragraph (see
   * paragraph-landing.js): 'moved' once consecutive deliveries agree on it, 'held' while one is
   * being confirmed (no small move near the reader meanwhile), else null.
   */
  function paragraphSkip(p0, t) {
    const land = paragraphLanding(script(), p0, recovery.buffer());
    if (land === null || isEcho(normsBetween(land.start, land.pos))) {
      landingCand = null;
      return null;
    }
    const same = landingCand !== null && landingCand.start === land.start && land.pos >= landingCand.pos;
    landingCand = { start: land.start, pos: land.pos, deliveries: same ? landingCand.deliveries + 1 : 1 };
    if (landingCand.deliveries < LANDING_DELIVERIES) return 'held';
    landAt(land.start, land.pos, t, { words: land.matched, afterSec: 0, paragraph: true }, 'landing');
    return 'moved';
  }

  /**
   * A whole hypothesis of the speech engine (every word, the unfinished last one too), after its
   * words went through advanceWith: the alignment track reads it (an interim only on top of the
   * finals before it) and moves the reader to its place when that is ahead of the reader, or
   * clearly behind (see follower-track.js for when).
   */
  function followHypothesis(tokens, isFinal) {
    if (!readerOpen() || !state.words.length || !Array.isArray(tokens)) return;
    if (!script().length) return;
    if (track === null || track.spoken !== script()) resetTrack();
    const since = state.lastAdvTs ? Math.max(0, (now() - state.lastAdvTs) / 1000) : 0;
    const to = track.hear(tokens, isFinal, pos0(), since);
    if (to !== null) alignTo(to);
  }

  /** Puts the reader at the alignment track's place (spoken words read). */
  function alignTo(place) {
    const t = now();
    const from = state.currentIdx;
    const before = pos0();
    if (state.lastAdvTs && place > before) state.wpsEst = nextWps(state.wpsEst, (t - state.lastAdvTs) / 1000, place - before);
    placeFound(0, Math.min(place, script().length) - 1, t);
    // Only the long moves: the short ones come several a second and would crowd the ring.
    if (Math.abs(place - before) > 3) diag('follower-aligned', { from, to: state.currentIdx });
    showMove('aligned');
  }

  function advanceWith(tokens, quick = false) {
    if (!readerOpen() || !state.words.length || !Array.isArray(tokens)) return undefined;
    const spokenWords = script();
    if (!spokenWords.length) return undefined;
    tokens = tokens.filter((t) => typeof t === 'string' && t.length > 0);
    if (!tokens.length) return undefined;
    const spoken = tokens.filter((t) => !DISFLUENCY.has(t));
    const start = pos0();

    // A long delivery that continues the script exactly: consume it in pieces.
    if (spoken.length > LONG_DELIVERY) {
      const cont = followerContinuation(spokenWords, start, spoken, false);
      if (cont) {
        let prev = 0;
        for (const cut of deliveryPieces(cont.cuts, spoken.length, PIECE_TOKENS)) {
          advanceWith(spoken.slice(prev, cut), quick);
          prev = cut;
        }
        return { accepted: tokens.length };
      }
      // A long delivery whose head is anchored at the reader.
      const head = spoken.slice(0, HEAD_TOKENS);
      if (anchoredHead(spokenWords, head, start)) {
        const before = state.currentIdx;
        const saved = evidenceState();
        const r = advanceWith(head, quick);
        if (state.currentIdx > before) {
          const r2 = advanceWith(spoken.slice(HEAD_TOKENS), quick);
          const a = (r ? r.accepted : HEAD_TOKENS) + (r2 ? r2.accepted : 0);
          let seen = 0;
          for (let i = 0; i < tokens.length; i++) {
            if (DISFLUENCY.has(tokens[i])) continue;
            if (seen === a) return { accepted: i };
            seen++;
          }
          return { accepted: tokens.length };
        }
        // The head moved nothing: forget what it added, so the whole delivery enters once.
        restoreEvidenceState(saved);
      }
    }

    // Evidence buffer.
    const t0 = now();
    if (lastHeardTs && t0 - lastHeardTs > HEARD_SILENCE_MS) heardBuf = [];
    lastHeardTs = t0;
    if (!heardBuf.length) followerConsumedPrefix = 0;
    const L = heardBuf.length;
    const ev = evidenceTail(heardBuf, tokens, followerConsumedPrefix, TAIL);
    heardBuf = ev.buf;
    followerConsumedPrefix = ev.consumedPrefix;
    const { tail, tailAt, freshFrom } = ev;
    if (freshFrom >= tail.length) return undefined;

    // Limits.
    const p0 = pos0();
    const nSpoken = spokenWords.length;
    if (p0 >= nSpoken) return undefined;
    const visIdx = Math.min(lastVisibleIdx() + 1, state.words.length);
    const visibleLimit = spkPosAtOrAfter(visIdx, matcherIdx());
    const autoLimit = Math.min(p0 + MAX_AUTO_ADVANCE, nSpoken);
    const markerTail = trailingMarkers(tail);
    const unfinished = followerUnfinished;
    const echo = (from, to) => isEcho(normsBetween(from, to));

    // Candidates near the reader, the strong one among them, else the expected word, else a loose run.
    const runs = runAlignments({ spoken: spokenWords, tail, freshFrom, p0, autoLimit, markerTail, minStart: Math.max(0, p0 - CONTEXT_REACH) });
    const cands = runs.filter((c) => acceptRun(c, { p0, quick, unfinished, echo }));
    const choice = chooseRun(cands, p0);
    const candidate = choice && choice.candidate;
    const strong = choice && choice.strong ? candidate.pos : null;
    const weakHit = strong === null
      ? weakMatch({ spoken: spokenWords, tail, freshFrom, p0, visibleLimit, markerTail, quick, unfinished })
      : null;
    let weak = weakHit ? weakHit.pos : null;
    let loose = null;
    if (strong === null && weak === null && freshFrom < tail.length) {
      // Since the last move, or since the first delivery when nothing has moved yet.
      const since = state.lastAdvTs || recovery.anchorTs() || t0;
      const dt = Math.max(0, (t0 - since) / 1000);
      const maxMove = Math.min(MAX_AUTO_ADVANCE - 1, Math.ceil(3 + LOOSE_WPS * dt));
      loose = looseContinuation(spokenWords, p0, tail.slice(freshFrom), Math.min(visibleLimit, nSpoken), { maxMove, isEcho: echo });
    }

    // Recovery hook.
    if (recovery.anchorTs() === 0) recovery.setAnchorTs(t0);
    const fresh = recovery.recoverPush(tokens);
    if (strong === null) {
      const skip = paragraphSkip(p0, t0);
      if (skip === 'moved') return { accepted: tokens.length };
      if (skip === 'held') {
        weak = null;
        loose = null;
      }
    }
    const best = strong !== null ? strong : weak !== null ? weak : loose ? loose.pos : null;
    if (trackVerdict({ strong: strong !== null, weak: weak !== null, followingFarRun: recovery.hasCandidate() }) === 'on-track') {
      recovery.clearLost(t0);
    } else if (recovery.recoverStep(p0, autoLimit, fresh)) {
      looseCand = null;
      return { accepted: tokens.length };
    } else if (best === null && looseResync(p0, t0, fresh.length)) {
      return { accepted: tokens.length };
    }
    if (strong !== null) looseCand = null;

    if (best === null) return undefined;

    // Move.
    if (state.lastAdvTs) state.wpsEst = nextWps(state.wpsEst, (t0 - state.lastAdvTs) / 1000, best - p0 + 1);
    state.lastAdvTs = t0;
    const endpoint = strong !== null ? tail.length - 1 - candidate.trailing : weak !== null ? weakHit.end : freshFrom + loose.endTok;
    const placed = placement({
      tail, tailAt, endpoint, dropped: ev.dropped, before: L, delivered: tokens.length, kept: KEPT_CONTEXT,
      unfinished: (pending) => followerUnfinished(best + 1, pending),
    });
    followerConsumedPrefix = placed.consumedPrefix;
    heardBuf = placed.heardBuf;
    rememberMatched(p0, best);
    placeAfter(best);
    showMove(strong !== null ? 'strong' : weak !== null ? 'weak' : 'loose');
    return { accepted: placed.accepted };
  }

  return {
    state,
    advanceWith,
    followHypothesis,
    followerUnfinished,
    followerExpects,
    followerAcceptedOverlap,
    followerExactRun,
    snapshotFollowerEvidence,
    restoreRejectedFollowerEvidence,
    followerFinished,
    markFollowerFinished,
    clearFollowerFinish,
    highlightIdx,
    paceIdx,
    shownIdx,
    paceHeard,
    progressPct,
    isEcho,
    resetFollowerRecovery,
    followerCandidate: recovery.followerCandidate,
    acceptFollowerCandidate: recovery.acceptFollowerCandidate,
    followerHint: recovery.followerHint,
    recoverPush: recovery.recoverPush,
    choosePosition,
    scriptBuilt,
    spoken: script,
    matcherIdx,
    pos0,
    consumedPrefix: () => followerConsumedPrefix,
    heardBuf: () => heardBuf.slice(),
    heardLength: () => heardBuf.length,
    recentMatched: () => recentMatched.slice(),
    /** A new engine session starts without heard context. */
    clearHeard: () => {
      emptyHeard();
      pace.clear();
    },
    lastHeardTs: () => lastHeardTs,
    evidenceEpoch: () => followerEvidenceEpoch,
    recoveryState: recovery.view,
    /** Builds the whole-script recovery index now (after a build) rather than at the first lost delivery. */
    prepareRecoveryIndex: () => {
      recovery.scriptIndex();
    },
  };
}
