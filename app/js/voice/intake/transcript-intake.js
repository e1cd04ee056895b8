// Transcript intake of the cloud engine: turns the provider's revisable hypotheses into fresh
// words for the follower, each exactly once, by tracking mode and confidence. DOM-free.
// The stream's record is in state.js, the boundary of what was consumed in
// boundary.js, word times in times.js, the checkpoint of accepted words
// in checkpoint.js and the readiness rules in readiness.js.

import { followerContinuation } from '../follower/alignment.js';
import { endTurn } from './state.js';
import { revisedBoundary } from './boundary.js';
import { TIME_TOLERANCE, coveredByFinal, heardAge, samePrefix, wordTimes } from './times.js';
import {
  acceptedBoundary, checkpointValid, keepPartialFinal, moveCheckpoint, openCheckpoint, resumePartialFinal,
} from './checkpoint.js';
import {
  confidentReadiness, noFillers, quickRelease, stability, trackingMode, withinCheckpoint,
} from './readiness.js';

export { newTranscriptState, resetAfterRelayReconnect } from './state.js';
export { revisedBoundary } from './boundary.js';
export { trackingMode } from './readiness.js';

/**
 * deps: follower (advanceWith, followerAcceptedOverlap, followerExactRun, followerExpects,
 * snapshotFollowerEvidence, restoreRejectedFollowerEvidence, followHypothesis, paceResult or paceHeard, spoken(), pos0(), evidenceEpoch(),
 * heardLength(), consumedPrefix()), reader {words(), currentIdx()}, norm, mode() (the stored
 * tracking mode), stats() (the engine counters or null), now(), refresh() (keyterm check).
 */
export function createTranscriptIntake(deps) {
  const ix = {
    f: deps.follower,
    reader: deps.reader,
    norm: deps.norm,
    mode: deps.mode,
    now: deps.now || (() => Date.now()),
    stats: deps.stats || (() => null),
    refresh: deps.refresh || (() => {}),
  };
  return { handleResult: (msg, ts) => handleResult(ix, msg, ts) };
}

function count(ix, key) {
  const s = ix.stats();
  if (s) s[key] = (s[key] || 0) + 1;
}

function handleResult(ix, msg, ts) {
  const alt = msg && msg.channel && Array.isArray(msg.channel.alternatives) ? msg.channel.alternatives[0] : null;
  const isFinal = !!(msg && msg.is_final);
  const text = alt && typeof alt.transcript === 'string' ? alt.transcript : '';
  if (!text.trim()) {
    if (isFinal) {
      endTurn(ts);
      ts.partialFinal = null;
    }
    return;
  }
  const s = ix.stats();
  if (s) {
    s.results = (s.results || 0) + 1;
    s.lastResultAt = ix.now();
  }
  const tokens = text.split(/\s+/).map((w) => ix.norm(w)).filter(Boolean);
  const times = wordTimes(alt.words, tokens, ix.norm);
  const timedEnd = times ? times[times.length - 1].end : null;
  const partial = ts.partialFinal;
  ts.partialFinal = null;
  if (times && timedEnd <= ts.finalEnd + TIME_TOLERANCE) return;
  const from = ix.f.pos0();
  const ready = takeTokens(ix, ts, { alt, isFinal, tokens, times, timedEnd }, partial);
  // The words this result made ready, from the start of its hypothesis, for the follower's
  // alignment track, which reads them all again on top of the finals before; an interim's last
  // word among them may still be being said.
  if (ix.f.followHypothesis) ix.f.followHypothesis(tokens.slice(0, ready), isFinal, !isFinal && ready >= tokens.length);
  const to = ix.f.pos0();
  tellPace(ix.f, msg, { tokens, times, ready, from, to });
}

/** The eye line's pace hears of every result, moved or not: its word times and the audio it covers say where the voice is. */
function tellPace(f, msg, { tokens, times, ready, from, to }) {
  const ageMs = heardAge(msg, times, ready);
  if (f.paceResult) {
    const words = times ? tokens.map((t, i) => ({ norm: t, start: times[i].start, end: times[i].end })) : [];
    f.paceResult({ final: !!msg.is_final, audioEnd: Number(msg.start) + Number(msg.duration), words, ready, from, to, ageMs });
  } else if (to !== from && f.paceHeard) {
    f.paceHeard(from, to, ageMs);
  }
}

/**
 * Hands the follower this result's fresh words; answers how many of its tokens are ready.
 * result: { alt, isFinal, tokens, times, timedEnd }; partial: the span a short final kept.
 */
function takeTokens(ix, ts, result, partial) {
  if (keepPartialFinal(ix, ts, result)) return result.tokens.length;
  resumePartialFinal(ix, ts, result, partial);
  const { alt, isFinal, tokens, times } = result;
  const n = tokens.length;
  const { common, stable } = stability(ts.previous, ts.stableReady, tokens);
  ts.stableReady = stable;
  const mode = trackingMode(ix.mode());
  const fast = mode !== 'thinking';
  const s = ix.stats();
  if (s) s.trackingMode = mode;
  // The take: its tokens, where the consumed ones end (boundary) and how many are ready.
  const take = { tokens, n, fast, pos: 0, boundary: 0, readiness: isFinal || fast ? n : stable };
  startBoundary(ix, ts, take);
  const exactRun = fast && !isFinal && withinCheckpoint(ts, take) && (() => {
    const after = noFillers(tokens.slice(take.boundary));
    return after.length >= 2 && ix.f.followerExactRun(take.pos, after);
  })();
  if (!isFinal && mode !== 'instant') take.readiness = confidentReadiness(alt, n, take.boundary, take.readiness, exactRun);
  if (common < ts.consumed && ts.checkpoint && ix.f.restoreRejectedFollowerEvidence(ts.checkpoint)) {
    take.boundary = acceptedBoundary(ts, tokens);
    ts.consumed = take.boundary;
    count(ix, 'correctedRetries');
  }
  if (times && ts.finalEnd >= 0) take.boundary = Math.max(take.boundary, coveredByFinal(times, ts.finalEnd));
  const releasedEarly = mode === 'quick' && !isFinal && take.readiness >= n && quickRelease(ix, ts, take);
  deliver(ix, ts, take, releasedEarly, times);
  if (isFinal) {
    endTurn(ts);
    if (times) ts.finalEnd = result.timedEnd;
  }
  ix.refresh();
  return take.readiness;
}

// Where the take's consumed tokens end: the hypothesis before's consumed ones or the accepted
// ones mapped onto this one, and in the fast modes what the follower already accepted of a
// revised hypothesis (cut back to it when the rest after it does not continue the script).
function startBoundary(ix, ts, take) {
  const { tokens } = take;
  const valid = checkpointValid(ix, ts.checkpoint);
  let boundary = Math.max(revisedBoundary(ts.previous, tokens, ts.consumed), valid ? acceptedBoundary(ts, tokens) : 0);
  const pos = ix.f.pos0();
  if (take.fast && take.n) {
    const revised = !!ts.checkpoint && ts.checkpointBoundary > 0 && !samePrefix(tokens, ts.checkpointTokens, ts.checkpointBoundary);
    const overlap = revised ? ix.f.followerAcceptedOverlap(pos, tokens) : 0;
    if (revised && overlap > 0 && overlap < boundary && followerContinuation(ix.f.spoken(), pos, tokens.slice(overlap, boundary), false)) {
      boundary = overlap;
    } else {
      boundary = Math.max(boundary, overlap);
    }
  }
  take.boundary = boundary;
  take.pos = pos;
}

// The fresh tokens go to the follower (an early release that moves nothing is taken back a
// word); a move sets the checkpoint on what was accepted.
function deliver(ix, ts, take, releasedEarly, times) {
  const { tokens, boundary, fast } = take;
  const fresh = take.readiness > boundary ? tokens.slice(boundary, take.readiness) : [];
  if (fresh.length) openCheckpoint(ix, ts, tokens, boundary);
  ts.consumed = Math.max(boundary, take.readiness);
  ts.previous = tokens;

  const { f, reader } = ix;
  const before = reader.currentIdx();
  let answer;
  if (fresh.length) {
    const early = releasedEarly ? f.snapshotFollowerEvidence() : null;
    answer = f.advanceWith(fresh, fast);
    if (releasedEarly) {
      const moved = reader.currentIdx() !== before;
      if (!moved && f.restoreRejectedFollowerEvidence(early)) {
        take.readiness -= 1;
        ts.consumed = Math.max(boundary, take.readiness);
        answer = take.readiness > boundary ? f.advanceWith(tokens.slice(boundary, take.readiness), fast) : undefined;
      } else if (moved && answer && answer.accepted < fresh.length && f.heardLength() <= f.consumedPrefix()) {
        ts.consumed = boundary + answer.accepted;
      }
    }
  }
  if (reader.currentIdx() === before) {
    count(ix, 'heldUpdates');
    return;
  }
  count(ix, 'confirmedUpdates');
  const s = ix.stats();
  if (s) s.lastProgressAt = ix.now();
  const accepted = boundary + (answer && Number.isFinite(answer.accepted) ? answer.accepted : fresh.length);
  moveCheckpoint(ix, ts, tokens, times, accepted);
}
