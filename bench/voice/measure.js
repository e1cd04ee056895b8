// Figures of one read: recogniser word error rate, follower accuracy per delivery, recovery
// after skips, and the relay's word-to-result latency.
import { norm } from '../../app/js/voice/normalize.js';

export function tokensOf(text) {
  return String(text).split(/\s+/).map(norm).filter(Boolean);
}

export function wordErrorRate(ref, hyp) {
  let prev = Array.from({ length: hyp.length + 1 }, (_, j) => j);
  for (let i = 1; i <= ref.length; i++) {
    const cur = [i];
    for (let j = 1; j <= hyp.length; j++) cur[j] = Math.min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ref[i - 1] === hyp[j - 1] ? 0 : 1));
    prev = cur;
  }
  return ref.length ? prev[hyp.length] / ref.length : 0;
}

export function percentile(list, q) {
  if (!list.length) return NaN;
  const s = list.slice().sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
}

/** The reader's spoken position (words read) at stream time t, from the times words were said. */
export function truthAt(said, starts, t) {
  let truth = 0;
  for (let i = 0; i < said.length && starts[i] <= t; i++) if (said[i].index !== null) truth = said[i].index + 1;
  return truth;
}

/**
 * Runs a follower over the deliveries. Each delivery: { tokens, at } with `at` the stream time
 * the follower gets it. Answers the accuracy figures.
 */
export function follow(follower, deliveries, read, starts, setClock) {
  let within = 0;
  const lags = [];
  let falseJumps = 0;
  let prev = follower.pos();
  let prevAt = 0;
  const after = [];
  for (const d of deliveries) {
    setClock(d.at);
    follower.advance(d.tokens);
    const pos = follower.pos();
    const truth = truthAt(read.said, starts, d.at);
    if (Math.abs(pos - truth) <= 1) within++;
    lags.push(Math.max(0, truth - pos));
    if (Math.abs(pos - prev) > 3) {
      // False when it lands more than 3 words from everywhere the reader was since the last delivery.
      let near = Infinity;
      for (let t = prevAt; t <= d.at + 1e-9; t += 0.05) near = Math.min(near, Math.abs(pos - truthAt(read.said, starts, t)));
      if (near > 3) falseJumps++;
    }
    after.push({ at: d.at, pos, truth });
    prev = pos;
    prevAt = d.at;
  }
  const recoveries = read.marks.map((mark) => {
    const markAt = starts[mark.at];
    const markTruth = truthAt(read.said, starts, markAt + 0.01);
    const found = after.find((a) => a.at >= markAt && Math.abs(a.pos - a.truth) <= 1);
    return { kind: mark.kind, words: found ? found.truth - markTruth : null };
  });
  const scriptWordsRead = read.said.filter((w) => w.index !== null).length;
  return {
    within: deliveries.length ? within / deliveries.length : 0,
    withinCount: within,
    deliveries: deliveries.length,
    p95lag: percentile(lags, 0.95),
    falseJumps,
    falsePerK: (1000 * falseJumps) / scriptWordsRead,
    recoveries,
  };
}

/** Stream-time latency from the end of each recognised word to the first result that held it. */
export function wordLatencies(results) {
  const seen = new Set();
  const out = [];
  for (const r of results) {
    for (const w of r.msg.channel.alternatives[0].words) {
      const key = `${w.word}@${Math.round(w.start * 20)}`;
      if (seen.has(key)) continue;
      seen.add(key);
      out.push(r.at - w.end);
    }
  }
  return out;
}
