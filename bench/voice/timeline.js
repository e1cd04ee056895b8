// Where each matcher puts the reader over the time of a read, and the figures of that
// timeline against where the reader really was, sampled every 100 ms of the read.
import { createFollower } from '../../app/js/voice/follower/speech-follower.js';
import { createEyePace } from '../../app/js/voice/follower/eye-pace.js';
import { createTranscriptIntake, newTranscriptState } from '../../app/js/voice/intake/transcript-intake.js';
import { norm } from '../../app/js/voice/words/normalize.js';
import { spkPosAtOrAfter } from '../../app/js/voice/words/matcher-words.js';
import { naiveFollower } from '../follower/naive.js';
import { looseCharMatcher } from './loose-chars.js';
import { percentile, voiceAt } from './measure.js';
import { stablePrefixes } from './deliveries.js';

const STEP_S = 0.1;
const FRAME_S = 0.05;

/**
 * The real follower behind the real transcript intake in the given tracking mode: { eye, current },
 * each [{at, pos}]: the word the eye line shows and the follower's current word, read at the same
 * moments. eyePace: the eye line from the word-time pace model (eye-pace.js) fed beside the
 * follower, instead of the follower's own. watch(r, ready): told after each result how many of its
 * words the intake made ready.
 */
export function followerTimeline(words, results, timeOf, mode = 'thinking', endAt = 0, eyePace = false, watch = null) {
  const clock = { t: 0 };
  const f = createFollower({ now: () => clock.t, lastVisibleIdx: () => Math.min(f.state.currentIdx + 40, words.length - 1) });
  f.state.words = words;
  f.scriptBuilt();
  const n = f.spoken().length;
  let ready = 0;
  const watched = { ...f, followHypothesis: (tokens, isFinal, lastOpen) => { ready = tokens.length; return f.followHypothesis(tokens, isFinal, lastOpen); } };
  const intake = createTranscriptIntake({
    follower: watched,
    reader: { words: () => f.state.words, currentIdx: () => f.state.currentIdx },
    norm,
    mode: () => mode,
    now: () => clock.t,
  });
  const ts = newTranscriptState();
  const ep = createEyePace();
  const out = [{ at: 0, pos: 0 }];
  const current = [{ at: 0, pos: 0 }];
  // What the eye line shows, read as the reader's frames read it: on every result and, between
  // results, every FRAME_S, as the speaking rate carries it on.
  const shown = (at) => {
    clock.t = at * 1000;
    const pos = f.followerFinished() ? n
      : eyePace ? ep.at(f.pos0(), clock.t, f.state.wpsEst, f.spoken()) : spkPosAtOrAfter(f.paceIdx(), f.matcherIdx());
    if (pos !== out.at(-1).pos) out.push({ at, pos });
    const cur = f.followerFinished() ? n : f.pos0();
    if (cur !== current.at(-1).pos) current.push({ at, pos: cur });
  };
  let last = 0;
  for (const r of results) {
    const at = timeOf(r);
    for (let t = last + FRAME_S; t < at; t += FRAME_S) shown(t);
    last = at;
    clock.t = at * 1000;
    const from = f.pos0();
    ready = 0;
    intake.handleResult(r.msg, ts);
    if (eyePace) ep.result(paceResult(r.msg, clock.t, ready, from, f.pos0(), f.spoken()));
    if (watch) watch(r, ready);
    shown(at);
  }
  // The frames go on after the last result, to the end of the read's audio.
  for (let t = last + FRAME_S; t <= endAt; t += FRAME_S) shown(t);
  return { eye: out, current };
}

/** What the pace model is told of one result. */
function paceResult(msg, t, ready, from, to, spoken) {
  const alt = msg.channel.alternatives[0];
  const tokens = String(alt.transcript).split(/\s+/).map(norm).filter(Boolean);
  const ws = Array.isArray(alt.words) ? alt.words : [];
  const timed = ws.length === tokens.length && ws.every((w, i) => norm(String(w.word || '')) === tokens[i]);
  return {
    t, final: !!msg.is_final, audioEnd: Number(msg.start) + Number(msg.duration), ready, from, to, spoken,
    words: timed ? ws.map((w, i) => ({ norm: tokens[i], start: Number(w.start), end: Number(w.end) })) : [],
  };
}

/** The next-word matcher on the words a changed interim kept, then the rest at the final. */
export function naiveTimeline(spoken, results, timeOf) {
  const m = naiveFollower(spoken);
  const out = [{ at: 0, pos: 0 }];
  for (const d of stablePrefixes(results, timeOf)) {
    m.advance(d.tokens);
    if (m.pos() !== out.at(-1).pos) out.push({ at: d.at, pos: m.pos() });
  }
  return out;
}

/** The loose character matcher on every hypothesis as it comes. */
export function looseTimeline(spoken, results, timeOf) {
  const m = looseCharMatcher(spoken);
  const out = [{ at: 0, pos: 0 }];
  for (const r of results) {
    m.hear(r.msg.channel.alternatives[0].transcript, r.msg.is_final);
    if (m.pos() !== out.at(-1).pos) out.push({ at: timeOf(r), pos: m.pos() });
  }
  return out;
}

/** The position a timeline holds at time t. */
export const posAt = (timeline, t) => {
  let p = 0;
  for (const e of timeline) {
    if (e.at > t) break;
    p = e.pos;
  }
  return p;
};

/**
 * Figures of a timeline: shares of the samples within one and three words, lag (words
 * behind) per sample, false jumps (moves of more than 3 words that land more than 3 words
 * from everywhere the reader was since the move before), words read until each skip or step
 * back is found again (null: never), and seconds from the end of each script word said to
 * the first time the position passed it.
 */
export function timelineFigures(timeline, read, starts, endAt) {
  const samples = [];
  for (let t = starts[0]; t <= endAt; t += STEP_S) samples.push({ t, pos: posAt(timeline, t), truth: voiceAt(read.said, starts, t) });
  const within1 = samples.filter((s) => Math.abs(s.pos - s.truth) <= 1).length;
  const within3 = samples.filter((s) => Math.abs(s.pos - s.truth) <= 3).length;
  const lags = samples.map((s) => Math.max(0, s.truth - s.pos));
  let falseJumps = 0;
  for (let i = 1; i < timeline.length; i++) {
    const a = timeline[i - 1];
    const b = timeline[i];
    if (Math.abs(b.pos - a.pos) <= 3) continue;
    let near = Infinity;
    for (let t = a.at; t <= b.at + 1e-9; t += 0.05) near = Math.min(near, Math.abs(b.pos - voiceAt(read.said, starts, t)));
    if (near > 3) falseJumps++;
  }
  const found = read.marks.map((mark) => {
    const markAt = starts[mark.at];
    const markTruth = voiceAt(read.said, starts, markAt + 0.01);
    const s = samples.find((x) => x.t >= markAt && Math.abs(x.pos - x.truth) <= 1);
    // A skip: how far into the skipped words the eye line went after the voice left them.
    let into = 0;
    if (mark.kind === 'skip') {
      const first = read.said[mark.at - 1].index + 1;
      for (const x of samples) if (x.t >= markAt && (!s || x.t < s.t) && x.pos > first && x.pos < markTruth) into = Math.max(into, x.pos - first);
    }
    return { kind: mark.kind, length: mark.length ?? null, words: s ? s.truth - markTruth : null, seconds: s ? s.t - markAt : null, into };
  });
  // A read that stops and stays silent: where the eye line ends against the last word said.
  const lastSaid = read.said.filter((w) => w.index !== null).at(-1).index;
  const stopOff = read.stop ? posAt(timeline, endAt) - lastSaid : null;
  const reach = [];
  let furthest = -1;
  read.said.forEach((w, k) => {
    // Words said in script order only: a re-read word was passed the first time.
    if (w.index === null || w.index <= furthest) return;
    furthest = w.index;
    const end = k + 1 < starts.length ? starts[k + 1] : endAt;
    const hit = timeline.find((e) => e.pos >= w.index + 1 && e.at >= starts[k]);
    if (hit) reach.push(Math.max(0, hit.at - end));
  });
  return {
    samples: samples.length, within1, within3, lags, falseJumps, found, reach, stopOff,
    errors: samples.map((x) => x.pos - x.truth),
    p95lag: percentile(lags, 0.95),
  };
}
