// How many tokens of a hypothesis are ready for the follower: by stability in thinking mode,
// all of them in the quick and instant modes, held back at the first unsure word before a
// final (not in instant mode), and in quick mode the last word only when the script expects
// it. DOM-free.

import { DISFLUENCY, alignFollowerEnd, followerContinuation } from '../follower/alignment.js';
import { TAIL } from '../follower/speech-follower.js';
import { acceptedBoundary, checkpointValid } from './checkpoint.js';

/** Below this confidence an interim result or word is unsure. */
export const CONFIDENCE_MIN = 0.6;

/** The stored tracking mode as one of instant, quick or thinking (the default). */
export function trackingMode(value) {
  return value === 'instant' || value === 'quick' ? value : 'thinking';
}

/** The tokens without fillers ("um", "uh", …). */
export const noFillers = (tokens) => tokens.filter((t) => !DISFLUENCY.has(t));

/**
 * How far `tokens` agrees with the hypothesis before (common), and how many are stable: a
 * changed hypothesis all but its last agreeing tokens, an unchanged one as many as before.
 */
export function stability(previous, stableReady, tokens) {
  const n = tokens.length;
  let common = 0;
  while (common < n && common < previous.length && previous[common] === tokens[common]) common++;
  const changed = n !== previous.length || common < n;
  return { common, stable: changed ? Math.min(common, Math.max(0, n - 1)) : stableReady };
}

/**
 * An interim result's readiness held back for confidence: none ready when the result is unsure,
 * else up to its first unsure word at or after `boundary` (the words' own confidences are not
 * asked when the words run exactly on from the reader).
 */
export function confidentReadiness(alt, n, boundary, readiness, exactRun) {
  let ready = Number(alt.confidence) < CONFIDENCE_MIN ? 0 : readiness;
  if (exactRun || !Array.isArray(alt.words) || alt.words.length !== n) return ready;
  for (let i = boundary; i < n; i++) {
    if (Number(alt.words[i] && alt.words[i].confidence) < CONFIDENCE_MIN) return Math.min(ready, i);
  }
  return ready;
}

// Words of an untracked probe that the follower would take from pos: exactly, or by a bounded alignment.
export function probeExpected(f, pos, probe) {
  const spoken = f.spoken();
  if (followerContinuation(spoken, pos, probe, false)) return true;
  const last = Math.min(spoken.length, pos + probe.length + 1);
  for (let end = pos + 1; end < last; end++) {
    const c = alignFollowerEnd(spoken, probe, end, pos, 0, pos);
    if (c && c.start <= pos + 1 && c.edits <= 1 && c.unreadMatched >= 2 && c.exact === c.matched &&
        c.pos - pos + 1 - c.unreadCovered <= 1 && c.matched >= probe.length - 1) return true;
  }
  return false;
}

/** Whether the take's unconsumed tokens start inside the accepted ones (or nothing is consumed). */
export function withinCheckpoint(ts, take) {
  return take.boundary === 0 || (!!ts.checkpoint && take.boundary <= ts.checkpointBoundary);
}

/**
 * Quick mode with every token ready: the last one goes only when the follower expects the
 * pending words from the reader (or, from the accepted tokens on, a short probe of them, which
 * sets the follower back on the checkpoint). Changes take.boundary and take.readiness; answers
 * whether the words go early (before the result is stable), so a delivery that moves nothing
 * takes the last word back.
 */
export function quickRelease(ix, ts, take) {
  const { tokens, n, pos } = take;
  const pending = noFillers(tokens.slice(take.boundary));
  const prefixAccepted = withinCheckpoint(ts, take);
  let expected = prefixAccepted && pending.length > 0 && ix.f.followerExpects(pos, pending);
  if (!expected) {
    const stillValid = checkpointValid(ix, ts.checkpoint);
    const retry = stillValid ? Math.min(take.boundary, acceptedBoundary(ts, tokens)) : take.boundary;
    const probe = noFillers(tokens.slice(retry));
    if ((prefixAccepted || stillValid) && probe.length >= 2 && probe.length <= TAIL && probeExpected(ix.f, pos, probe)) {
      expected = true;
      if (retry < take.boundary && ix.f.restoreRejectedFollowerEvidence(ts.checkpoint)) take.boundary = retry;
    }
  }
  if (!expected) {
    take.readiness = Math.min(take.readiness, Math.max(0, n - 1));
    return false;
  }
  return take.readiness >= n && n > take.boundary;
}
