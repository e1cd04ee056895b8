// Loose continuation: when recognition is poor, few deliveries hold a run of
// exact matches, but the heard words still line up with the next stretch of
// the script once substitutions, drops and insertions are allowed freely. An
// alignment of the fresh tokens against the words just ahead of the reader
// finds where the latest evidence ends; it moves the reader only a short,
// plausible distance, and never on an echo or on two equally good endings.

import { STOP, isContentWord, markerAt } from './alignment.js';
import { followerEqual, followerExact, followerNear } from '../words/equality.js';

const LOOSE_REACH = 32;
const EXACT_CONTENT = 3;
const EXACT_SHORT = 1.5;
const EQUAL = 2;
const NEAR = 1.2;
const SUBSTITUTE = -1.5;
const INSERT = 0.8;
const INSERT_MARKER = 0.2;
const DROP = 0.9;
const DROP_STOP = 0.4;
const LEAD_DROP = 0.15;
// Tokens before the first aligned word: speech the alignment leaves out at its start.
const LEAD_INSERT = 0.3;
const MIN_SCORE = 3;
const AMBIGUOUS_WITHIN = 1;
// Loose resync, far from the reader: a longer stretch, a clearer ending.
const RESYNC_MIN_TOKENS = 10;
const RESYNC_MARGIN = 4;
const RESYNC_MATCHED = 6;
const RESYNC_CONTENT = 3;

function similarity(w, t) {
  if (followerExact(w, t)) return { score: isContentWord(w.norm) ? EXACT_CONTENT : EXACT_SHORT, match: true, content: isContentWord(w.norm) };
  if (followerEqual(w, t)) return { score: EQUAL, match: true, content: isContentWord(w.norm) };
  if (followerNear(w, t)) return { score: NEAR, match: false, content: false };
  return null;
}

/**
 * Aligns tokens against spoken positions from .. from + W - 1, every token
 * accounted for, the script words before the first aligned one costing
 * leadDrop each. Returns the best ending with its matches, and whether
 * another ending more than three positions away scores within `within` of it.
 * endOnMatch: an ending is a word matched by the last token (or by the one
 * before it, the last left out).
 */
function alignLoose(spoken, from, W, tokens, leadDrop, within, endOnMatch = false) {
  const m = tokens.length;
  const cols = W + 1;
  const f = new Float64Array((m + 1) * cols);
  const move = new Int8Array((m + 1) * cols); // 1 diagonal, 2 insertion, 3 drop
  const sims = new Array(m * W);
  for (let j = 1; j <= W; j++) {
    f[j] = f[j - 1] - leadDrop;
    move[j] = 3;
  }
  for (let i = 1; i <= m; i++) {
    const t = tokens[i - 1];
    const ins = markerAt(tokens, i - 1) ? INSERT_MARKER : INSERT;
    f[i * cols] = f[(i - 1) * cols] - LEAD_INSERT;
    move[i * cols] = 2;
    // Common words recur in the stretch: compare each distinct word once per token.
    const seen = new Map();
    for (let j = 1; j <= W; j++) {
      const w = spoken[from + j - 1];
      const key = w.forms && w.forms.length > 1 ? null : w.cap ? `^${w.norm}` : w.norm;
      let s = key === null ? undefined : seen.get(key);
      if (s === undefined) {
        s = similarity(w, t);
        if (key !== null) seen.set(key, s);
      }
      sims[(i - 1) * W + (j - 1)] = s;
      let best = f[(i - 1) * cols + j - 1] + (s ? s.score : SUBSTITUTE);
      let how = 1;
      const a = f[(i - 1) * cols + j] - ins;
      if (a > best) {
        best = a;
        how = 2;
      }
      const b = f[i * cols + j - 1] - (STOP.has(w.norm) ? DROP_STOP : DROP);
      if (b > best) {
        best = b;
        how = 3;
      }
      f[i * cols + j] = best;
      move[i * cols + j] = how;
    }
  }
  // Endings: free (any cell of the last row), or, with endOnMatch, only where
  // the last token (or the one before it, the last left out) matches a word.
  const endScore = new Float64Array(cols).fill(-Infinity);
  const endTok = new Int32Array(cols).fill(m);
  for (let j = 1; j <= W; j++) {
    if (!endOnMatch) {
      endScore[j] = f[m * cols + j];
      continue;
    }
    for (const [i, cost] of [[m, 0], [m - 1, INSERT]]) {
      if (i < 1) continue;
      const sm = sims[(i - 1) * W + (j - 1)];
      if (!sm || !sm.match) continue;
      const v = f[(i - 1) * cols + j - 1] + sm.score - cost;
      if (v > endScore[j]) {
        endScore[j] = v;
        endTok[j] = i;
      }
    }
  }
  let end = 0;
  if (!endOnMatch) endScore[0] = f[m * cols];
  for (let j = 1; j <= W; j++) if (endScore[j] > endScore[end]) end = j;
  const top = endScore[end];
  let ambiguous = false;
  for (let j = 1; j <= W && !ambiguous; j++) {
    // Compared without the cost of the words skipped to reach them: a nearer
    // ending is no better supported for being nearer.
    if (Math.abs(j - end) > 3 && endScore[j] + leadDrop * Math.max(0, j - end) >= top - within) ambiguous = true;
  }
  // Trace back: the matches, the last one and its token.
  let i = endTok[end];
  let j = end;
  let matched = 0;
  let content = 0;
  let last = null;
  let first = null;
  if (endOnMatch && end > 0) {
    const sm = sims[(i - 1) * W + (j - 1)];
    matched = 1;
    content = sm.content ? 1 : 0;
    last = { pos: from + j - 1, tok: i - 1 };
    first = last.pos;
    i--;
    j--;
  }
  while (i > 0 && j > 0) {
    const how = move[i * cols + j];
    if (how === 1) {
      const s = sims[(i - 1) * W + (j - 1)];
      if (s && s.match) {
        matched++;
        if (s.content) content++;
        if (last === null) last = { pos: from + j - 1, tok: i - 1 };
        first = from + j - 1;
      }
      i--;
      j--;
    } else if (how === 2) i--;
    else j--;
  }
  return { end, top, ambiguous, matched, content, last, first };
}

/**
 * The loose alignment of tokens (fresh heard tokens, oldest first) against
 * spoken positions p0 .. limit - 1, or null when it gives no move:
 * { pos (the last matched position), endTok (the index of its token), matched, score, from (the first matched position) }.
 * opts: maxMove (most positions past p0 the run may end at), isEcho (from, to → boolean).
 */
export function looseContinuation(spoken, p0, tokens, limit, opts) {
  const m = tokens.length;
  const W = Math.min(LOOSE_REACH, limit - p0, opts.maxMove + 1);
  if (m === 0 || W <= 0) return null;
  const a = alignLoose(spoken, p0, W, tokens, LEAD_DROP, AMBIGUOUS_WITHIN);
  if (a.end === 0 || a.top < MIN_SCORE || a.ambiguous) return null;
  const { last, first, matched, content } = a;
  // The run ends on the latest evidence; one trailing word is forgiven only after four matched ones.
  if (last === null || last.tok < m - 1 - (matched >= 4 ? 1 : 0)) return null;
  // Two matched words with a content word among them do only for a run that begins at the
  // reader's word or the next: words left out before its first match need a third.
  if (matched < 3 && !(matched >= 2 && content >= 1 && first <= p0 + 1)) return null;
  if (last.pos - p0 > opts.maxMove) return null;
  if (first > p0 + 1 && opts.isEcho(first, last.pos)) return null;
  return { pos: last.pos, endTok: last.tok, matched, score: a.top, from: first };
}

/**
 * Where the recent heard tokens (up to 24, since the follower last had its
 * place) end in the stretch from .. to - 1 when read loosely: the last matched
 * position, or null unless the ending is clear of every other by RESYNC_MARGIN
 * and rests on enough matched words.
 */
export function looseResyncEnd(spoken, from, to, tokens) {
  const W = Math.min(to, spoken.length) - from;
  if (tokens.length < RESYNC_MIN_TOKENS || W <= 0) return null;
  const a = alignLoose(spoken, from, W, tokens, 0, RESYNC_MARGIN, true);
  if (a.end === 0 || a.ambiguous || a.last === null) return null;
  if (a.matched < RESYNC_MATCHED || a.content < RESYNC_CONTENT) return null;
  return { pos: a.last.pos, matched: a.matched, score: a.top, from: a.first };
}

/**
 * The tokens read loosely from spoken position `from` on (the first aligned word costing the
 * words before it dearly, so the run starts there), ending on a word the last or second-last
 * token matched: { pos (the last matched position), tok (its token), matched, content } or null.
 */
export function looseRunFrom(spoken, from, tokens, width) {
  const W = Math.min(width, spoken.length - from);
  if (!tokens.length || W <= 0) return null;
  const a = alignLoose(spoken, from, W, tokens, DROP, 0, true);
  if (a.end === 0 || a.last === null) return null;
  return { pos: a.last.pos, tok: a.last.tok, matched: a.matched, content: a.content, first: a.first };
}
