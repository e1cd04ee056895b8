// A running alignment of every word heard against a window of the script: for each place the
// reader could be, the score of the best way the heard words could have been read up to there
// (a word matched, misheard, added, or one or two script words left out). The place with the
// best score is where the reader most likely is; how far that score leads every place near a
// given one says how sure that is. A recogniser that gets one word in three wrong still leaves
// runs of right words in order, and this keeps counting them where the follower's exact runs
// wait for a clean stretch. DOM-free.

import { DISFLUENCY, STOP } from './alignment.js';
import { followerEqual, followerExact, followerNear } from '../words/equality.js';

// Scores per heard word: a match counts for, anything else against.
const EXACT = 2;
const EXACT_STOP = 1;
const NEAR = 1;
const MISHEARD = -1.5;
const ADDED = -1;
const LEFT_OUT = -1;
// Landing anywhere in the window from the best place so far: a skipped paragraph or a re-read.
// About three clean words pay it back, so a skip inside a paragraph leads after five or six;
// a clean phrase of four words from elsewhere still carries the reader nowhere.
const JUMP = 8;
// The window: places from BEHIND before its anchor to AHEAD after it; it moves with the anchor
// once the anchor comes within MARGIN of either end.
const BEHIND = 96;
const AHEAD = 256;
const MARGIN = 32;
const NONE = -1e9;

/**
 * spoken: the script's spoken words ({norm, forms, ...}). Places are counts of spoken words
 * read: place k means the reader reads spoken word k next.
 */
export function createAlignmentTrack(spoken) {
  let base = 0;
  let scores = new Float64Array(0);

  function matchScore(k, token) {
    const w = spoken[k];
    if (followerExact(w, token) || followerEqual(w, token)) return STOP.has(token) ? EXACT_STOP : EXACT;
    return followerNear(w, token) ? NEAR : MISHEARD;
  }

  function windowAt(k) {
    const from = Math.max(0, k - BEHIND);
    return { from, size: Math.min(spoken.length, k + AHEAD) - from + 1 };
  }

  /** Forgets what was heard: the reader is at place k. */
  function reset(k) {
    const at = Math.max(0, Math.min(spoken.length, k));
    const w = windowAt(at);
    base = w.from;
    scores = new Float64Array(w.size).fill(NONE);
    scores[at - base] = 0;
  }

  /** Keeps the window around place k, with the scores of the places it still holds. */
  function anchor(k) {
    const at = Math.max(0, Math.min(spoken.length, k));
    const end = base + scores.length - 1;
    if (at - base >= Math.min(MARGIN, at) && (end - at >= MARGIN || end === spoken.length)) return;
    const w = windowAt(at);
    const moved = new Float64Array(w.size).fill(NONE);
    for (let i = 0; i < moved.length; i++) {
      const old = i + w.from - base;
      if (old >= 0 && old < scores.length) moved[i] = scores[old];
    }
    base = w.from;
    scores = moved;
  }

  function best() {
    let b = 0;
    for (let i = 1; i < scores.length; i++) if (scores[i] > scores[b]) b = i;
    return b;
  }

  /** One heard word. */
  function hearOne(token) {
    const n = scores.length;
    const out = new Float64Array(n);
    const top = scores[best()];
    for (let i = 0; i < n; i++) {
      let v = scores[i] + ADDED;
      const k = base + i;
      if (i >= 1 && k - 1 < spoken.length) {
        const m = matchScore(k - 1, token);
        v = Math.max(v, scores[i - 1] + m);
        if (i >= 2) v = Math.max(v, scores[i - 2] + LEFT_OUT + m);
        if (i >= 3) v = Math.max(v, scores[i - 3] + 2 * LEFT_OUT + m);
        if (m > 0) v = Math.max(v, top - JUMP + m);
      }
      out[i] = v;
    }
    // Scores stay relative to the best, so a long read never runs them out of range.
    let b = 0;
    for (let i = 1; i < n; i++) if (out[i] > out[b]) b = i;
    const shift = out[b];
    for (let i = 0; i < n; i++) out[i] = Math.max(NONE, out[i] - shift);
    scores = out;
  }

  return {
    reset,
    /** What was heard so far, to return to with `restore` (a hypothesis that may still change). */
    save: () => ({ base, scores }),
    restore(saved) {
      base = saved.base;
      scores = saved.scores;
    },
    /** Heard words, in the order they were said. */
    hear(tokens) {
      if (!scores.length) reset(0);
      for (const t of tokens) if (typeof t === 'string' && t && !DISFLUENCY.has(t)) hearOne(t);
    },
    anchor,
    /** The likeliest place from lo to hi, nearest to `near` among equals. */
    place(near, lo = 0, hi = Infinity) {
      let at = -1;
      for (let i = Math.max(0, lo - base); i < scores.length && base + i <= hi; i++) {
        const better = at < 0 || scores[i] > scores[at - base] + 1e-9;
        const tie = at >= 0 && Math.abs(scores[i] - scores[at - base]) <= 1e-9 && Math.abs(base + i - near) < Math.abs(at - near);
        if (better || tie) at = base + i;
      }
      return at;
    },
    /** How far the score at place k leads every place more than `apart` from it (negative: behind). */
    unique(k, apart) {
      if (k < base || k - base >= scores.length) return -Infinity;
      let other = NONE;
      for (let i = 0; i < scores.length; i++) if (Math.abs(base + i - k) > apart) other = Math.max(other, scores[i]);
      return scores[k - base] - other;
    },
    /** How far the score at place k leads the best place within `reach` of `from` (negative: behind). */
    lead(k, from, reach) {
      if (k < base || k - base >= scores.length) return -Infinity;
      let near = NONE;
      for (let j = Math.max(base, from - reach); j <= Math.min(base + scores.length - 1, from + reach); j++) near = Math.max(near, scores[j - base]);
      return scores[k - base] - near;
    },
  };
}
