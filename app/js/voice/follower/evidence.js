// What the follower's heard words say about the script near the reader, and the evidence at a
// result the intake may later reject. DOM-free; each function takes the follower's record
// (see record.js).

import { DISFLUENCY, followerContinuation } from './alignment.js';
import { followerEqual, formsOf } from '../words/equality.js';

/** Tokens still being spoken as the start of the word at p (2026 heard so far as "twenty twenty"). */
export function followerUnfinished(f, p, tokens) {
  const spoken = f.spoken();
  if (!Number.isInteger(p) || p < 0 || p >= spoken.length || !tokens || tokens.length === 0) return false;
  const j = tokens.join('');
  if (j.length < 3) return false;
  const w = spoken[p];
  if (followerEqual(w, j)) return false;
  return formsOf(w).some((form) => form.length > j.length && form.startsWith(j));
}

/** Whether the pending tokens (after the unconsumed heard ones) continue the script at pos. */
export function followerExpects(f, pos, pending) {
  const spoken = f.spoken();
  if (followerContinuation(spoken, pos, pending, true)) return true;
  const carry = f.heardBuf.slice(f.consumedPrefix).filter((t) => !DISFLUENCY.has(t));
  return carry.length >= 1 && carry.length <= 7 && !!followerContinuation(spoken, pos, carry.concat(pending), true);
}

/** How many leading tokens repeat the (up to three) words just before pos. */
export function followerAcceptedOverlap(f, pos, tokens) {
  const spoken = f.spoken();
  for (let j = Math.min(3, pos); j >= 1; j--) {
    for (let k = Math.min(tokens.length - 1, 4 * j); k >= 1; k--) {
      const c = followerContinuation(spoken, pos - j, tokens.slice(0, k), false);
      if (c && c.covered === j) return k;
    }
  }
  return 0;
}

export function followerExactRun(f, pos, tokens) {
  const spoken = f.spoken();
  if (!tokens || tokens.length < 2 || pos < 0 || pos + tokens.length > spoken.length) return false;
  return tokens.every((t, i) => spoken[pos + i].norm === t);
}

/** The evidence at a result the intake may later reject. */
export function snapshotEvidence(f) {
  return {
    epoch: f.evidenceEpoch,
    words: f.state.words,
    currentIdx: f.state.currentIdx,
    heardBuf: f.heardBuf.slice(),
    consumedPrefix: f.consumedPrefix,
    recovery: f.recovery.snapshot(),
  };
}

/** Puts back the evidence of a rejected result, when nothing moved or began anew since. */
export function restoreRejectedEvidence(f, cp) {
  if (!cp || cp.epoch !== f.evidenceEpoch || cp.words !== f.state.words || cp.currentIdx !== f.state.currentIdx) {
    return false;
  }
  f.heardBuf = cp.heardBuf.slice();
  f.consumedPrefix = cp.consumedPrefix;
  f.recovery.restore(cp.recovery);
  f.recovery.followerHint(f.recovery.followerCandidate());
  return true;
}
