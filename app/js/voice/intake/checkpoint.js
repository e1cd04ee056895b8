// The checkpoint of the accepted words in the intake's record: the follower's evidence from
// before the turn's accepted tokens, with those tokens and their word times, so a revised or
// re-sent hypothesis can be set back on it. Operations over the intake (`ix`: follower,
// reader) and the stream's record (`ts`, see state.js). DOM-free.

import { TAIL } from '../follower/speech-follower.js';
import { revisedBoundary } from './boundary.js';
import { endTurn } from './state.js';
import { orderedTimes, samePrefix, sameTimes } from './times.js';

/** Whether checkpoint cp still describes the follower: the same evidence, script and reader word. */
export function checkpointValid(ix, cp) {
  return !!cp && cp.epoch === ix.f.evidenceEpoch() && cp.words === ix.reader.words() && cp.currentIdx === ix.reader.currentIdx();
}

/**
 * A short final that only re-covers words already accepted at the same spans ends the turn and
 * keeps the accepted span for the result after it (ts.partialFinal). True when it was one.
 * result: { isFinal, tokens, times, timedEnd }.
 */
export function keepPartialFinal(ix, ts, { isFinal, tokens, times, timedEnd }) {
  const cb = ts.checkpointBoundary;
  if (!isFinal || !times || !checkpointValid(ix, ts.checkpoint) || !ts.checkpointTimes || ts.checkpointTimes.length !== cb ||
      tokens.length >= cb || !samePrefix(tokens, ts.checkpointTokens, tokens.length) || !sameTimes(times, ts.checkpointTimes, tokens.length)) {
    return false;
  }
  ts.partialFinal = { checkpoint: ts.checkpoint, tokens: ts.checkpointTokens.slice(0, cb), times: ts.checkpointTimes.slice() };
  endTurn(ts);
  ts.finalEnd = timedEnd;
  return true;
}

/**
 * The result after such a final: when it starts with the kept span at the same times and its
 * next few words are the script's next ones, each after the one before, the turn goes on from
 * the kept checkpoint with the span consumed.
 */
export function resumePartialFinal(ix, ts, { tokens, times }, partial) {
  if (!partial || !times || !checkpointValid(ix, partial.checkpoint) || tokens.length < partial.tokens.length ||
      !samePrefix(tokens, partial.tokens, partial.tokens.length) || !sameTimes(times, partial.times, partial.tokens.length)) {
    return;
  }
  const k = partial.tokens.length;
  if (!continuesReader(ix.f, tokens.slice(k), times, k)) return;
  ts.previous = partial.tokens.slice();
  ts.consumed = ts.stableReady = ts.checkpointBoundary = k;
  ts.checkpoint = partial.checkpoint;
  ts.checkpointTokens = partial.tokens.slice();
  ts.checkpointTimes = partial.times.slice();
}

// Whether the tokens after the first k (at most TAIL of them) are the script's words from the
// follower's position on, each starting after the word before ended.
function continuesReader(f, rest, times, k) {
  if (rest.length > TAIL) return false;
  const spoken = f.spoken();
  const pos = f.pos0();
  for (let i = 0; i < rest.length; i++) {
    if (!(pos + i < spoken.length && spoken[pos + i].norm === rest[i] && times[k + i].start >= times[k + i - 1].end)) return false;
  }
  return true;
}

/** Fresh words are about to go to the follower: without a checkpoint, its evidence now is one, over `tokens` up to `boundary`. */
export function openCheckpoint(ix, ts, tokens, boundary) {
  if (ts.checkpoint) return;
  ts.checkpoint = ix.f.snapshotFollowerEvidence();
  ts.checkpointBoundary = boundary;
  ts.checkpointTokens = tokens.slice();
}

/** The reader moved: the checkpoint is the follower's evidence now, over the first `accepted` tokens with their times when in order. */
export function moveCheckpoint(ix, ts, tokens, times, accepted) {
  ts.checkpoint = ix.f.snapshotFollowerEvidence();
  ts.checkpointBoundary = accepted;
  ts.checkpointTokens = tokens.slice();
  ts.checkpointTimes = orderedTimes(times, accepted);
}

/** Where the checkpoint's accepted tokens end in `tokens`. */
export function acceptedBoundary(ts, tokens) {
  return revisedBoundary(ts.checkpointTokens, tokens, ts.checkpointBoundary, true);
}
