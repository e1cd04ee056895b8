// Figures of one read: recogniser word error rate, where the voice is, and the relay's
// word-to-result latency.
import { norm } from '../../app/js/voice/words/normalize.js';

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

/**
 * The spoken index of the word the voice is on at stream time t: the last script word begun
 * (0 before the first). It is what the eye line should show, so it is compared with the
 * follower's current word, not with the words it has read: in step, the current word is the
 * one being said while the words read are one fewer.
 */
export function voiceAt(said, starts, t) {
  let at = 0;
  for (let i = 0; i < said.length && starts[i] <= t; i++) if (said[i].index !== null) at = said[i].index;
  return at;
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
