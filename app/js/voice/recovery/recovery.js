// Lost-position recovery: when no strong run matches near the reader, the
// recent heard words are aligned against the whole script ahead. A run that
// keeps growing over several deliveries is taken once it is long enough and
// plausibly reachable; until then it is offered for a manual resync.
//
// The recovery record (the buffer of heard words with the delivery each came in, the
// candidate run, the offer a dropped one leaves, the anchor time) and its steps. The script
// index is in script-index.js, the best run in run.js, the offer and the resync
// chip in hint.js.

import { DISFLUENCY } from '../follower/alignment.js';
import { scriptIndexFor } from './script-index.js';
import { recoverBest } from './run.js';
import { RECOVER_OFFER_MS, acceptFollowerCandidate, followerCandidate, followerHint } from './hint.js';

export { ScriptIndex, followerEndpoints } from './script-index.js';

const RECOVER_CONFIRM = 12;
export const RECOVER_DELIVERIES = 3;
const RECOVER_MAX_WPS = 5;
const RECOVER_MAX_MISSES = 2;
const RECOVER_BUF = 24;
// Beyond the plausible reading distance, a candidate needs one more matched
// piece per so many words of excess, up to RECOVER_CONFIRM + RECOVER_EXTRA_MAX.
const RECOVER_EXCESS_WORDS = 5;
const RECOVER_EXTRA_MAX = 8;
// A run ending this close behind the reader is no step back: reading on catches up with it.
const BACK_REACH = 24;
const AUTO_LIMIT = 24;

/** The record of one follower's recovery; `core` its follower (see follower/record.js). */
export function recoveryRecord(core) {
  return {
    core,
    recoverBuf: [],
    // Per buffered token, the number of the delivery it came in.
    recoverDel: [],
    deliverySeq: 0,
    recoverCand: null,
    recoverOffer: null,
    followAnchorTs: 0,
  };
}

/** Appends the delivery (fillers removed) and answers that fresh part. */
export function recoverPush(r, tokens) {
  const fresh = tokens.filter((t) => !DISFLUENCY.has(t));
  if (fresh.length) {
    r.deliverySeq++;
    r.recoverBuf = r.recoverBuf.concat(fresh);
    r.recoverDel = r.recoverDel.concat(fresh.map(() => r.deliverySeq));
    if (r.recoverBuf.length > RECOVER_BUF) {
      r.recoverBuf = r.recoverBuf.slice(r.recoverBuf.length - RECOVER_BUF);
      r.recoverDel = r.recoverDel.slice(r.recoverDel.length - RECOVER_BUF);
    }
  }
  return fresh;
}

function dropCandidate(r, now) {
  if (r.recoverCand === null) return;
  r.recoverOffer = { pos: r.recoverCand.pos, at: now };
  r.recoverCand = null;
}

/** Whether the run `best` grows the candidate: on past it, from within it, by about the delivery's words. */
export function growsCandidate(cand, best, freshLength) {
  return best.pos > cand.pos && best.start <= cand.pos + 1 && best.pos - cand.pos <= freshLength + 2;
}

/** How many words past the plausible reading distance (AUTO_LIMIT plus RECOVER_MAX_WPS a second) a run ends. */
export function excessWords(runPos, pos0, elapsedSec) {
  return runPos - pos0 + 1 - (AUTO_LIMIT + RECOVER_MAX_WPS * elapsedSec);
}

/** The matched pieces a run needs to be taken with that excess. */
export function piecesNeeded(excess) {
  return RECOVER_CONFIRM + Math.min(RECOVER_EXTRA_MAX, Math.ceil(Math.max(0, excess) / RECOVER_EXCESS_WORDS));
}

// The delivery's best run (or none) against the candidate: a miss, a growth, or a new candidate.
function followBest(r, best, freshLength, now) {
  const cand = r.recoverCand;
  if (best === null) {
    if (cand !== null) {
      cand.misses++;
      if (cand.misses >= RECOVER_MAX_MISSES) dropCandidate(r, now);
    }
  } else if (cand !== null && growsCandidate(cand, best, freshLength)) {
    cand.start = best.start;
    cand.pos = best.pos;
    cand.matched = best.matched;
    cand.ambiguous = best.ambiguous;
    cand.misses = 0;
    cand.at = now;
    // Each delivery that extends the run counts once: words of earlier deliveries the run takes
    // in are no later delivery fitting it.
    cand.deliveries += 1;
  } else if (cand === null || best.pos !== cand.pos) {
    const { spans, ...run } = best;
    r.recoverCand = { ...run, deliveries: 1, misses: 0, at: now };
    r.recoverOffer = null;
  }
}

/** Runs for a delivery in which no run matched near the reader; true when it relocated. */
export function recoverStep(r, pos0, autoLimit, fresh) {
  const now = r.core.now();
  const cand = r.recoverCand;
  const caughtUp = cand !== null && cand.pos >= pos0 - BACK_REACH && cand.pos < autoLimit;
  if (cand !== null && (caughtUp || now - cand.at > RECOVER_OFFER_MS)) {
    dropCandidate(r, now);
  }
  // Ahead of the reader, or behind by more than BACK_REACH words: a reader who went back to
  // read a passage again is found there too.
  if (fresh.length > 0) followBest(r, recoverBest(r, autoLimit, pos0, pos0 - BACK_REACH), fresh.length, now);
  if (takeCandidate(r, pos0, now)) return true;
  followerHint(r, followerCandidate(r));
  return false;
}

// A confirmed candidate (unambiguous, long, over enough deliveries) is taken when it has the
// pieces its distance asks for: the reader moves to it and recovery starts over.
function takeCandidate(r, pos0, now) {
  const c = r.recoverCand;
  if (c === null || c.ambiguous || c.matched < RECOVER_CONFIRM || c.deliveries < RECOVER_DELIVERIES) return false;
  const elapsed = Math.max(0, (now - r.followAnchorTs) / 1000);
  // Nobody reads further than the plausible distance: a run past it is only offered, however
  // many pieces it has.
  const excess = excessWords(c.pos, pos0, elapsed);
  if (excess <= 0 && c.matched >= piecesNeeded(excess)) {
    const { core } = r;
    const from = core.state.currentIdx;
    core.rememberMatched(Math.max(c.start, c.pos - 23), c.pos);
    core.placeAfter(c.pos);
    core.emptyHeard();
    r.recoverBuf = [];
    r.recoverDel = [];
    r.recoverCand = null;
    r.recoverOffer = null;
    core.state.lastAdvTs = now;
    r.followAnchorTs = now;
    core.diag('follower-recovered', {
      from, to: core.state.currentIdx, words: c.matched, afterSec: Math.round(elapsed),
    });
    core.hint(null);
    core.showMove('recovered');
    return true;
  }
  return false;
}

/** Empties the recovery buffer, drops candidate and offer, sets the anchor time. */
export function clearLost(r, anchorTs) {
  r.recoverBuf = [];
  r.recoverDel = [];
  r.recoverCand = null;
  r.recoverOffer = null;
  r.followAnchorTs = anchorTs;
  r.core.hint(null);
}

function snapshot(r) {
  return {
    recoverBuf: r.recoverBuf.slice(),
    recoverDel: r.recoverDel.slice(),
    recoverCand: r.recoverCand && { ...r.recoverCand },
    recoverOffer: r.recoverOffer && { ...r.recoverOffer },
    followAnchorTs: r.followAnchorTs,
  };
}

function restore(r, s) {
  r.recoverBuf = s.recoverBuf.slice();
  r.recoverDel = s.recoverDel ? s.recoverDel.slice() : r.recoverBuf.map(() => 0);
  r.recoverCand = s.recoverCand && { ...s.recoverCand };
  r.recoverOffer = s.recoverOffer && { ...s.recoverOffer };
  r.followAnchorTs = s.followAnchorTs;
}

/**
 * The recovery half of the follower. `core` gives access to the follower's
 * state and its move primitives (see follower/record.js).
 */
export function createRecovery(core) {
  const r = recoveryRecord(core);
  return {
    recoverPush: (tokens) => recoverPush(r, tokens),
    recoverBest: (fromPos, minStartAhead, backBefore) => recoverBest(r, fromPos, minStartAhead, backBefore),
    recoverStep: (pos0, autoLimit, fresh) => recoverStep(r, pos0, autoLimit, fresh),
    followerCandidate: () => followerCandidate(r),
    followerHint: (target) => followerHint(r, target),
    acceptFollowerCandidate: () => acceptFollowerCandidate(r),
    clearLost: (anchorTs) => clearLost(r, anchorTs),
    anchorTs: () => r.followAnchorTs,
    buffer: () => r.recoverBuf,
    hasCandidate: () => r.recoverCand !== null,
    setAnchorTs: (t) => {
      r.followAnchorTs = t;
    },
    snapshot: () => snapshot(r),
    restore: (s) => restore(r, s),
    view: () => ({
      recoverBuf: r.recoverBuf.slice(),
      recoverCand: r.recoverCand && { ...r.recoverCand },
      recoverOffer: r.recoverOffer && { ...r.recoverOffer },
      followAnchorTs: r.followAnchorTs,
    }),
    scriptIndex: () => scriptIndexFor(core.spoken()),
  };
}
