// Transcript intake of the cloud engine: turns the provider's revisable hypotheses into fresh
// words for the follower, each exactly once, by tracking mode and confidence. DOM-free.

import { wordsEqual } from './equality.js';
import { DISFLUENCY, alignFollowerEnd, followerContinuation } from './alignment.js';
import { TAIL } from './speech-follower.js';

const CONFIDENCE_MIN = 0.6;
const TIME_TOLERANCE = 0.001;
const HOLD_CELLS = 65536;

export function trackingMode(value) {
  return value === 'instant' || value === 'quick' ? value : 'thinking';
}

const noFillers = (tokens) => tokens.filter((t) => !DISFLUENCY.has(t));

export function newTranscriptState() {
  return {
    consumed: 0,
    previous: [],
    stableReady: 0,
    finalEnd: -1,
    checkpoint: null,
    checkpointBoundary: 0,
    checkpointTokens: [],
    checkpointTimes: null,
    partialFinal: null,
  };
}

function endTurn(ts) {
  ts.consumed = 0;
  ts.previous = [];
  ts.stableReady = 0;
  ts.checkpoint = null;
  ts.checkpointTimes = null;
}

// A relay reconnect starts a new upstream stream: its times and turn begin afresh.
export function resetAfterRelayReconnect(ts) {
  endTurn(ts);
  ts.finalEnd = -1;
  ts.partialFinal = null;
}

/**
 * How many tokens of `current` correspond to the `consumed` tokens of `previous`. A pair too
 * large for the edit table keeps the plain count, so a long turn neither invents progress
 * nor swallows the words that follow what was consumed.
 */
export function revisedBoundary(previous, current, consumed, accepted = false) {
  if (!consumed || !previous.length) return 0;
  const n = previous.length;
  const m = current.length;
  const same = (a, b) => a === b || (accepted && wordsEqual(a, b));
  if (consumed <= m) {
    let ok = true;
    for (let i = 0; i < consumed && ok; i++) ok = same(previous[i], current[i]);
    if (ok) return consumed;
  }
  if (n * m > HOLD_CELLS) return Math.min(consumed, m);
  if (accepted && consumed <= m) {
    for (let start = 1; start + consumed <= m; start++) {
      let ok = true;
      for (let i = 0; i < consumed && ok; i++) ok = wordsEqual(previous[i], current[start + i]);
      if (ok) return start + consumed;
    }
  }
  const w = m + 1;
  const d = new Uint16Array((n + 1) * w);
  for (let i = 0; i <= n; i++) d[i * w] = i;
  for (let j = 0; j <= m; j++) d[j] = j;
  for (let i = 1; i <= n; i++) {
    for (let j = 1; j <= m; j++) {
      const sub = d[(i - 1) * w + j - 1] + (previous[i - 1] === current[j - 1] ? 0 : 2);
      d[i * w + j] = Math.min(sub, d[(i - 1) * w + j] + 1, d[i * w + j - 1] + 1);
    }
  }
  let boundary = 0;
  let i = n;
  let j = m;
  // Until the walk back meets a shared token, the current tokens are taken as new ones where
  // that costs no more than reading them as substitutes: a hypothesis that grows while its
  // last words are revised must not have its new words counted as the consumed ones they
  // replace, or every word it adds is consumed unheard until the turn ends.
  let shared = false;
  while (i > 0 || j > 0) {
    const here = d[i * w + j];
    if (!shared && j > 0 && here === d[i * w + j - 1] + 1) {
      if (i < consumed) boundary = Math.max(boundary, j);
      j--;
    } else if (i > 0 && j > 0 && here === d[(i - 1) * w + j - 1] + (previous[i - 1] === current[j - 1] ? 0 : 2)) {
      if (previous[i - 1] === current[j - 1]) shared = true;
      if (i <= consumed) boundary = Math.max(boundary, j);
      i--;
      j--;
    } else if (i > 0 && here === d[(i - 1) * w + j] + 1) {
      i--;
    } else {
      if (i < consumed) boundary = Math.max(boundary, j);
      j--;
    }
  }
  return boundary;
}

// The result's word times when each word is one of the tokens, in order; else null.
function wordTimes(words, tokens, norm) {
  if (!Array.isArray(words) || !words.length || words.length !== tokens.length) return null;
  const times = [];
  let lastStart = -Infinity;
  for (let i = 0; i < words.length; i++) {
    const w = words[i] || {};
    const text = w.word ? w.word : w.punctuated_word;
    if (norm(String(text || '')) !== tokens[i]) return null;
    const start = Number(w.start);
    const end = Number(w.end);
    if (!Number.isFinite(start) || !Number.isFinite(end) || !(end > start) || start < lastStart) return null;
    lastStart = start;
    times.push({ start, end });
  }
  return times;
}

/**
 * How long before the end of the audio a result covers its last ready word ended, in ms: the
 * reader has gone on talking for that long. 0 without word times.
 */
function heardAge(msg, times, ready) {
  if (!times || ready < 1 || ready > times.length) return 0;
  const end = Number(msg.start) + Number(msg.duration);
  return Number.isFinite(end) ? Math.max(0, (end - times[ready - 1].end) * 1000) : 0;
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

const sameTimes = (a, b, n) => {
  for (let i = 0; i < n; i++) if (a[i].start !== b[i].start || a[i].end !== b[i].end) return false;
  return true;
};
const samePrefix = (a, b, n) => {
  for (let i = 0; i < n; i++) if (a[i] !== b[i]) return false;
  return true;
};

/**
 * deps: follower (advanceWith, followerAcceptedOverlap, followerExactRun, followerExpects,
 * snapshotFollowerEvidence, restoreRejectedFollowerEvidence, followHypothesis, paceResult or paceHeard, spoken(), pos0(), evidenceEpoch(),
 * heardLength(), consumedPrefix()), reader {words(), currentIdx()}, norm, mode() (the stored
 * tracking mode), stats() (the engine counters or null), now(), refresh() (keyterm check).
 */
export function createTranscriptIntake(deps) {
  const f = deps.follower;
  const reader = deps.reader;
  const now = deps.now || (() => Date.now());
  const stats = deps.stats || (() => null);
  const refresh = deps.refresh || (() => {});
  const norm = deps.norm;

  const count = (key) => {
    const s = stats();
    if (s) s[key] = (s[key] || 0) + 1;
  };
  const cpValid = (cp) => !!cp && cp.epoch === f.evidenceEpoch() && cp.words === reader.words() && cp.currentIdx === reader.currentIdx();

  // Words of an untracked probe that the follower would take from pos: exactly, or by a bounded alignment.
  function probeExpected(pos, probe) {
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

  function handleResult(msg, ts) {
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
    const s = stats();
    if (s) {
      s.results = (s.results || 0) + 1;
      s.lastResultAt = now();
    }
    const tokens = text.split(/\s+/).map((w) => norm(w)).filter(Boolean);
    const times = wordTimes(alt.words, tokens, norm);
    const timedEnd = times ? times[times.length - 1].end : null;
    const partial = ts.partialFinal;
    ts.partialFinal = null;
    if (times && timedEnd <= ts.finalEnd + TIME_TOLERANCE) return;
    const from = f.pos0();
    const ready = takeTokens(ts, alt, isFinal, tokens, times, timedEnd, partial);
    // The words this result made ready, from the start of its hypothesis, for the follower's
    // alignment track, which reads them all again on top of the finals before.
    if (f.followHypothesis) f.followHypothesis(tokens.slice(0, ready), isFinal);
    const to = f.pos0();
    tellPace(f, msg, { tokens, times, ready, from, to });
  }

  /** Hands the follower this result's fresh words; answers how many of its tokens are ready. */
  function takeTokens(ts, alt, isFinal, tokens, times, timedEnd, partial) {
    const s = stats();

    // A short final that only re-covers words already accepted at the same spans.
    const cb = ts.checkpointBoundary;
    if (isFinal && times && cpValid(ts.checkpoint) && ts.checkpointTimes && ts.checkpointTimes.length === cb &&
        tokens.length < cb && samePrefix(tokens, ts.checkpointTokens, tokens.length) && sameTimes(times, ts.checkpointTimes, tokens.length)) {
      ts.partialFinal = { checkpoint: ts.checkpoint, tokens: ts.checkpointTokens.slice(0, cb), times: ts.checkpointTimes.slice() };
      endTurn(ts);
      ts.finalEnd = timedEnd;
      return tokens.length;
    }
    if (partial && times && cpValid(partial.checkpoint) && tokens.length >= partial.tokens.length &&
        samePrefix(tokens, partial.tokens, partial.tokens.length) && sameTimes(times, partial.times, partial.tokens.length)) {
      const k = partial.tokens.length;
      const rest = tokens.slice(k);
      const spoken = f.spoken();
      const pos = f.pos0();
      let ok = rest.length <= TAIL;
      for (let i = 0; ok && i < rest.length; i++) {
        ok = pos + i < spoken.length && spoken[pos + i].norm === rest[i] && times[k + i].start >= times[k + i - 1].end;
      }
      if (ok) {
        ts.previous = partial.tokens.slice();
        ts.consumed = ts.stableReady = ts.checkpointBoundary = k;
        ts.checkpoint = partial.checkpoint;
        ts.checkpointTokens = partial.tokens.slice();
        ts.checkpointTimes = partial.times.slice();
      }
    }

    const n = tokens.length;
    let common = 0;
    while (common < n && common < ts.previous.length && ts.previous[common] === tokens[common]) common++;
    const changed = n !== ts.previous.length || common < n;
    const byStability = changed ? Math.min(common, Math.max(0, n - 1)) : ts.stableReady;
    ts.stableReady = byStability;

    const mode = trackingMode(deps.mode());
    const fast = mode !== 'thinking';
    if (s) s.trackingMode = mode;
    let readiness = isFinal || fast ? n : byStability;

    const valid = cpValid(ts.checkpoint);
    const acceptedMap = () => revisedBoundary(ts.checkpointTokens, tokens, ts.checkpointBoundary, true);
    let boundary = Math.max(revisedBoundary(ts.previous, tokens, ts.consumed), valid ? acceptedMap() : 0);
    const pos = f.pos0();

    if (fast && n) {
      const revised = !!ts.checkpoint && ts.checkpointBoundary > 0 && !samePrefix(tokens, ts.checkpointTokens, ts.checkpointBoundary);
      const overlap = revised ? f.followerAcceptedOverlap(pos, tokens) : 0;
      if (revised && overlap > 0 && overlap < boundary && followerContinuation(f.spoken(), pos, tokens.slice(overlap, boundary), false)) {
        boundary = overlap;
      } else {
        boundary = Math.max(boundary, overlap);
      }
    }
    const withinCheckpoint = () => boundary === 0 || (!!ts.checkpoint && boundary <= ts.checkpointBoundary);
    const exactRun = fast && !isFinal && withinCheckpoint() && (() => {
      const after = noFillers(tokens.slice(boundary));
      return after.length >= 2 && f.followerExactRun(pos, after);
    })();

    if (!isFinal && mode !== 'instant') {
      if (Number(alt.confidence) < CONFIDENCE_MIN) readiness = 0;
      if (!exactRun && Array.isArray(alt.words) && alt.words.length === n) {
        for (let i = boundary; i < n; i++) {
          if (Number(alt.words[i] && alt.words[i].confidence) < CONFIDENCE_MIN) {
            readiness = Math.min(readiness, i);
            break;
          }
        }
      }
    }

    if (common < ts.consumed && ts.checkpoint && f.restoreRejectedFollowerEvidence(ts.checkpoint)) {
      boundary = acceptedMap();
      ts.consumed = boundary;
      count('correctedRetries');
    }
    if (times && ts.finalEnd >= 0) {
      let covered = 0;
      while (covered < n && times[covered].end <= ts.finalEnd + TIME_TOLERANCE) covered++;
      boundary = Math.max(boundary, covered);
    }

    let releasedEarly = false;
    if (mode === 'quick' && !isFinal && readiness >= n) {
      const pending = noFillers(tokens.slice(boundary));
      const prefixAccepted = withinCheckpoint();
      let expected = prefixAccepted && pending.length > 0 && f.followerExpects(pos, pending);
      if (!expected) {
        const stillValid = cpValid(ts.checkpoint);
        const retry = stillValid ? Math.min(boundary, acceptedMap()) : boundary;
        const probe = noFillers(tokens.slice(retry));
        if ((prefixAccepted || stillValid) && probe.length >= 2 && probe.length <= TAIL && probeExpected(pos, probe)) {
          expected = true;
          if (retry < boundary && f.restoreRejectedFollowerEvidence(ts.checkpoint)) boundary = retry;
        }
      }
      if (!expected) readiness = Math.min(readiness, Math.max(0, n - 1));
      else releasedEarly = readiness >= n && n > boundary;
    }

    const fresh = readiness > boundary ? tokens.slice(boundary, readiness) : [];
    if (fresh.length && !ts.checkpoint) {
      ts.checkpoint = f.snapshotFollowerEvidence();
      ts.checkpointBoundary = boundary;
      ts.checkpointTokens = tokens.slice();
    }
    ts.consumed = Math.max(boundary, readiness);
    ts.previous = tokens;

    const before = reader.currentIdx();
    let answer;
    if (fresh.length) {
      const early = releasedEarly ? f.snapshotFollowerEvidence() : null;
      answer = f.advanceWith(fresh, fast);
      if (releasedEarly) {
        const moved = reader.currentIdx() !== before;
        if (!moved && f.restoreRejectedFollowerEvidence(early)) {
          readiness -= 1;
          ts.consumed = Math.max(boundary, readiness);
          answer = readiness > boundary ? f.advanceWith(tokens.slice(boundary, readiness), fast) : undefined;
        } else if (moved && answer && answer.accepted < fresh.length && f.heardLength() <= f.consumedPrefix()) {
          ts.consumed = boundary + answer.accepted;
        }
      }
    }
    if (reader.currentIdx() !== before) {
      count('confirmedUpdates');
      if (s) s.lastProgressAt = now();
      ts.checkpoint = f.snapshotFollowerEvidence();
      const cbNew = boundary + (answer && Number.isFinite(answer.accepted) ? answer.accepted : fresh.length);
      ts.checkpointBoundary = cbNew;
      ts.checkpointTokens = tokens.slice();
      let ordered = !!times && cbNew <= times.length;
      for (let i = 0; ordered && i < cbNew; i++) ordered = times[i].start >= 0 && (i === 0 || times[i].start >= times[i - 1].end);
      ts.checkpointTimes = ordered ? times.slice(0, cbNew) : null;
    } else {
      count('heldUpdates');
    }
    if (isFinal) {
      endTurn(ts);
      if (times) ts.finalEnd = timedEnd;
    }
    refresh();
    return readiness;
  }

  return { handleResult };
}
