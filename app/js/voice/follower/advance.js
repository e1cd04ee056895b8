// One delivery of heard words, top to bottom: the follower moves the current word forward only
// when the words prove it (a strong run near the reader, else the expected word, else a loose
// run), or finds the reader again through the recovery, a paragraph landing or a loose resync.
// The helpers it asks answer values; the moves themselves are the record's (see record.js).
// DOM-free; each function takes the follower's record.

import { DISFLUENCY, commonOnly, followerContinuation } from './alignment.js';
import { anchoredHead, deliveryPieces, evidenceTail, runAlignments, trailingMarkers, weakMatch } from './search.js';
import { acceptRun, chooseRun, trackVerdict } from './accept.js';
import { nextWps, placement } from './place.js';
import { looseContinuation, looseResyncEnd } from './loose-follow.js';
import { spkPosAtOrAfter } from '../words/matcher-words.js';
import { paragraphLanding } from './paragraph-landing.js';
import {
  RESYNC_REACH, entersParagraph, evidenceState, holdShown, isEcho, landAt, placeAfter, provenPos, rememberMatched,
  restoreEvidenceState, showMove,
} from './record.js';
import { followerUnfinished } from './evidence.js';

export const TAIL = 12;
export const HEARD_SILENCE_MS = 10000;
export const CONTEXT_REACH = 8;
export const LONG_DELIVERY = 12;
export const KEPT_CONTEXT = 8;
export const MAX_AUTO_ADVANCE = 24;
// A loose resync needs this many consistent deliveries.
const RESYNC_DELIVERIES = 2;
// A landing in a later paragraph is taken once this many deliveries in a row agree on it.
const LANDING_DELIVERIES = 2;
const HEAD_TOKENS = 8;
const PIECE_TOKENS = 6;
// The loose path moves at most this many words per second since the last move (plus three) ...
const LOOSE_WPS = 5;
// ... and never further than a strong run could start: one starting further on cannot gather
// the five matched pieces it needs before the automatic limit, so such a skip is left to the
// recovery, whatever the time since the last move.
const LOOSE_MOVE_MAX = MAX_AUTO_ADVANCE - 5;

/** The delivery's tokens: {accepted} (how many of them the reader took) when it moved, else undefined. */
export function advanceWith(f, tokens, quick = false) {
  if (!f.readerOpen() || !f.state.words.length || !Array.isArray(tokens)) return undefined;
  if (!f.spoken().length) return undefined;
  tokens = tokens.filter((t) => typeof t === 'string' && t.length > 0);
  if (!tokens.length) return undefined;
  const spoken = tokens.filter((t) => !DISFLUENCY.has(t));
  if (spoken.length > LONG_DELIVERY) {
    const whole = advanceLong(f, tokens, spoken, quick);
    if (whole) return whole;
  }

  const t0 = f.now();
  const ev = takeEvidence(f, tokens, t0);
  if (ev === null) return undefined;
  const p0 = f.pos0();
  if (p0 >= f.spoken().length) return undefined;
  const found = findRuns(f, ev, p0, t0, quick);

  // Recovery hook.
  const recovery = f.recovery;
  if (recovery.anchorTs() === 0) recovery.setAnchorTs(t0);
  const fresh = recovery.recoverPush(tokens);
  // A move on common words only moves the current word; the place stays the one last proven,
  // where a skipped paragraph is looked for and from which the recovery goes on looking.
  let unproven = movesUnproven(f, found, p0);
  if (found.strong === null || unproven) {
    const skip = paragraphSkip(f, provenPos(f), t0);
    if (skip === 'moved') return { accepted: tokens.length };
    if (skip === 'held') {
      if (unproven) found.strong = null;
      found.weak = null;
      found.loose = null;
      unproven = false;
    }
  }
  const { strong, weak, loose } = found;
  const best = strong !== null ? strong : weak !== null ? weak : loose ? loose.pos : null;
  const verdict = trackVerdict({ strong: strong !== null && !unproven, weak: weak !== null && !unproven, followingFarRun: recovery.hasCandidate() });
  if (verdict === 'on-track') {
    recovery.clearLost(t0);
  } else if (recovery.recoverStep(p0, found.autoLimit, fresh)) {
    f.looseCand = null;
    return { accepted: tokens.length };
  } else if (best === null && looseResync(f, p0, t0, fresh.length)) {
    return { accepted: tokens.length };
  }
  if (strong !== null) f.looseCand = null;

  if (best === null) return undefined;
  return moveTo(f, { tokens, ev, found, best, p0, t0, unproven });
}

/**
 * A long delivery: consumed in pieces when it continues the script exactly, or its head first
 * when the head is anchored at the reader. Null when neither moved the reader.
 */
function advanceLong(f, tokens, spoken, quick) {
  const spokenWords = f.spoken();
  const start = f.pos0();
  const cont = followerContinuation(spokenWords, start, spoken, false);
  if (cont) {
    let prev = 0;
    for (const cut of deliveryPieces(cont.cuts, spoken.length, PIECE_TOKENS)) {
      advanceWith(f, spoken.slice(prev, cut), quick);
      prev = cut;
    }
    return { accepted: tokens.length };
  }
  const head = spoken.slice(0, HEAD_TOKENS);
  if (!anchoredHead(spokenWords, head, start)) return null;
  const before = f.state.currentIdx;
  const saved = evidenceState(f);
  const r = advanceWith(f, head, quick);
  if (f.state.currentIdx > before) {
    const r2 = advanceWith(f, spoken.slice(HEAD_TOKENS), quick);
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
  restoreEvidenceState(f, saved);
  return null;
}

/** Adds the tokens to the heard words: the evidence tail, or null when nothing in it is fresh. */
function takeEvidence(f, tokens, t0) {
  if (f.lastHeardTs && t0 - f.lastHeardTs > HEARD_SILENCE_MS) f.heardBuf = [];
  f.lastHeardTs = t0;
  if (!f.heardBuf.length) f.consumedPrefix = 0;
  const before = f.heardBuf.length;
  const ev = evidenceTail(f.heardBuf, tokens, f.consumedPrefix, TAIL);
  f.heardBuf = ev.buf;
  f.consumedPrefix = ev.consumedPrefix;
  if (ev.freshFrom >= ev.tail.length) return null;
  return { ...ev, before };
}

/** Candidates near the reader, the strong one among them, else the expected word, else a loose run. */
function findRuns(f, ev, p0, t0, quick) {
  const spokenWords = f.spoken();
  const nSpoken = spokenWords.length;
  const { tail, freshFrom } = ev;
  const visIdx = Math.min(f.lastVisibleIdx() + 1, f.state.words.length);
  const visibleLimit = spkPosAtOrAfter(visIdx, f.matcherIdx());
  const autoLimit = Math.min(p0 + MAX_AUTO_ADVANCE, nSpoken);
  const markerTail = trailingMarkers(tail);
  const unfinished = (p, pending) => followerUnfinished(f, p, pending);
  const echo = (from, to) => isEcho(f, f.normsBetween(from, to));

  const runs = runAlignments({ spoken: spokenWords, tail, freshFrom, p0, autoLimit, markerTail, minStart: Math.max(0, p0 - CONTEXT_REACH) });
  const cands = runs.filter((c) => acceptRun(c, { p0, quick, unfinished, echo }));
  const choice = chooseRun(cands, p0);
  const candidate = choice && choice.candidate;
  const strong = choice && choice.strong ? candidate.pos : null;
  const weakHit = strong === null
    ? weakMatch({ spoken: spokenWords, tail, freshFrom, p0, visibleLimit, markerTail, quick, unfinished })
    : null;
  const weak = weakHit ? weakHit.pos : null;
  let loose = null;
  if (strong === null && weak === null && freshFrom < tail.length) {
    // Since the last move, or since the first delivery when nothing has moved yet.
    const since = f.state.lastAdvTs || f.recovery.anchorTs() || t0;
    const dt = Math.max(0, (t0 - since) / 1000);
    const maxMove = Math.min(LOOSE_MOVE_MAX, Math.ceil(3 + LOOSE_WPS * dt));
    loose = looseContinuation(spokenWords, p0, tail.slice(freshFrom), Math.min(visibleLimit, nSpoken), { maxMove, isEcho: echo });
  }
  return { candidate, strong, weakHit, weak, loose, autoLimit };
}

/** Moves the reader after spoken position best and keeps the heard words past it. */
function moveTo(f, { tokens, ev, found, best, p0, t0, unproven }) {
  const { strong, candidate, weak, weakHit, loose } = found;
  const { tail, tailAt, freshFrom } = ev;
  if (f.state.lastAdvTs) f.state.wpsEst = nextWps(f.state.wpsEst, (t0 - f.state.lastAdvTs) / 1000, best - p0 + 1);
  f.state.lastAdvTs = t0;
  const endpoint = strong !== null ? tail.length - 1 - candidate.trailing : weak !== null ? weakHit.end : freshFrom + loose.endTok;
  const placed = placement({
    tail, tailAt, endpoint, dropped: ev.dropped, before: ev.before, delivered: tokens.length, kept: KEPT_CONTEXT,
    unfinished: (pending) => followerUnfinished(f, best + 1, pending),
  });
  f.consumedPrefix = placed.consumedPrefix;
  f.heardBuf = placed.heardBuf;
  if (unproven) holdShown(f);
  rememberMatched(f, p0, best);
  placeAfter(f, best);
  showMove(f, strong !== null ? 'strong' : weak !== null ? 'weak' : 'loose', !unproven);
  return { accepted: placed.accepted };
}

/**
 * Whether the move the runs found goes into a later paragraph on common words only (the
 * strong run's, the expected word's or the loose run's): a reader who skipped a paragraph
 * says such words as often as one who reads on.
 */
function movesUnproven(f, found, p0) {
  const spoken = f.spoken();
  let from;
  let to;
  if (found.strong !== null) [from, to] = [found.candidate.start, found.strong];
  else if (found.weak !== null) [from, to] = [p0, found.weak];
  else if (found.loose) [from, to] = [found.loose.from, found.loose.pos];
  else return false;
  return entersParagraph(f, to) && commonOnly(spoken, from, to);
}

/**
 * Noisy speech that fits no run near the reader: the words heard since the
 * follower last had its place, read loosely against the plausible stretch
 * ahead. The same clear ending, extended by the next delivery, moves the reader.
 */
export function looseResync(f, p0, t, freshCount) {
  const elapsed = Math.max(0, (t - f.recovery.anchorTs()) / 1000);
  const reach = Math.min(RESYNC_REACH, MAX_AUTO_ADVANCE + Math.ceil(5 * elapsed));
  const e = looseResyncEnd(f.spoken(), p0, p0 + reach, f.recovery.buffer());
  if (e === null || e.pos - p0 <= 3 || isEcho(f, f.normsBetween(e.from, e.pos))) {
    f.looseCand = null;
    return false;
  }
  const cand = f.looseCand;
  if (cand !== null && e.pos >= cand.pos && e.pos - cand.pos <= freshCount + 3) {
    f.looseCand = { pos: e.pos, deliveries: cand.deliveries + 1 };
  } else {
    f.looseCand = { pos: e.pos, deliveries: 1 };
  }
  if (f.looseCand.deliveries < RESYNC_DELIVERIES) return false;
  landAt(f, e.from, e.pos, t, { words: e.matched, afterSec: Math.round(elapsed) }, 'resync');
  return true;
}

/**
 * The heard words since the follower last had its place open a later paragraph (see
 * paragraph-landing.js): 'moved' once consecutive deliveries agree on it, 'held' while one is
 * being confirmed (no small move near the reader meanwhile), else null.
 */
export function paragraphSkip(f, p0, t) {
  const land = paragraphLanding(f.spoken(), p0, f.recovery.buffer());
  if (land === null || isEcho(f, f.normsBetween(land.start, land.pos))) {
    f.landingCand = null;
    return null;
  }
  const prev = f.landingCand;
  const same = prev !== null && prev.start === land.start && land.pos >= prev.pos;
  f.landingCand = { start: land.start, pos: land.pos, deliveries: same ? prev.deliveries + 1 : 1 };
  if (f.landingCand.deliveries < LANDING_DELIVERIES) return 'held';
  landAt(f, land.start, land.pos, t, { words: land.matched, afterSec: 0, paragraph: true }, 'landing');
  return 'moved';
}
