// The speech follower: decides from the words a speech engine heard where the reader
// is, and moves the current word forward only when the heard words prove it.
//
// DOM-free. The follower keeps its record (see record.js): the state object (words,
// currentIdx, wpsEst, lastAdvTs; a test may pass its own) and its own heard words; the page
// supplies the spoken-word list of the current script record, a clock, the last visible word
// and the callbacks that show a move, the resync chip and diagnostics. The page's follower,
// wired to the reader, is reader/page-follower.js.

import {
  choosePosition, clearFinish, createFollowerRecord, emptyHeard, highlightIdx, isEcho, isFinished, markFinished,
  paceIdx, progressPct, resetRecovery, scriptBuilt, shownIdx,
} from './record.js';
import {
  followerAcceptedOverlap, followerExactRun, followerExpects, followerUnfinished, restoreRejectedEvidence, snapshotEvidence,
} from './evidence.js';
import { advanceWith } from './advance.js';
import { followHypothesis } from './landing.js';

export { TAIL, HEARD_SILENCE_MS, CONTEXT_REACH, LONG_DELIVERY, KEPT_CONTEXT, MAX_AUTO_ADVANCE } from './advance.js';
export { RECENT_WORDS } from './record.js';

/** The follower's operations over a record made from the options (see createFollowerRecord). */
export function createFollower(options = {}) {
  const f = createFollowerRecord(options);
  const recovery = f.recovery;
  return {
    state: f.state,
    advanceWith: (tokens, quick = false) => advanceWith(f, tokens, quick),
    followHypothesis: (tokens, isFinal, lastOpen = false) => followHypothesis(f, tokens, isFinal, lastOpen),
    followerUnfinished: (p, tokens) => followerUnfinished(f, p, tokens),
    followerExpects: (pos, pending) => followerExpects(f, pos, pending),
    followerAcceptedOverlap: (pos, tokens) => followerAcceptedOverlap(f, pos, tokens),
    followerExactRun: (pos, tokens) => followerExactRun(f, pos, tokens),
    snapshotFollowerEvidence: () => snapshotEvidence(f),
    restoreRejectedFollowerEvidence: (cp) => restoreRejectedEvidence(f, cp),
    followerFinished: () => isFinished(f),
    markFollowerFinished: () => markFinished(f),
    clearFollowerFinish: () => clearFinish(f),
    highlightIdx: () => highlightIdx(f),
    paceIdx: () => paceIdx(f),
    shownIdx: () => shownIdx(f),
    /** Heard words moved the current word from spoken position from to to; the last ended ageMs ago. */
    paceHeard: (from, to, ageMs) => f.pace.heard(from, to, f.now(), ageMs),
    /** One result of the speech engine with its word times, for the eye line's pace (see eye-pace.js). */
    paceResult: (r) => f.pace.result({ ...r, t: f.now(), spoken: f.spoken() }),
    progressPct: () => progressPct(f),
    isEcho: (norms) => isEcho(f, norms),
    resetFollowerRecovery: (anchorTs = f.now()) => resetRecovery(f, anchorTs),
    followerCandidate: recovery.followerCandidate,
    acceptFollowerCandidate: recovery.acceptFollowerCandidate,
    followerHint: recovery.followerHint,
    recoverPush: recovery.recoverPush,
    choosePosition: (idx) => choosePosition(f, idx),
    scriptBuilt: (words) => scriptBuilt(f, words),
    spoken: f.spoken,
    matcherIdx: f.matcherIdx,
    pos0: f.pos0,
    consumedPrefix: () => f.consumedPrefix,
    heardBuf: () => f.heardBuf.slice(),
    heardLength: () => f.heardBuf.length,
    recentMatched: () => f.recentMatched.slice(),
    /** A new engine session starts without heard context. */
    clearHeard: () => {
      emptyHeard(f);
      f.pace.clear();
    },
    lastHeardTs: () => f.lastHeardTs,
    evidenceEpoch: () => f.evidenceEpoch,
    recoveryState: recovery.view,
    /** Builds the whole-script recovery index now (after a build) rather than at the first lost delivery. */
    prepareRecoveryIndex: () => {
      recovery.scriptIndex();
    },
  };
}
