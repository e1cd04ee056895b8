// Loose continuation: when recognition is poor, few deliveries hold a run of
// exact matches, but the heard words still line up with the next stretch of
// the script once substitutions, drops and insertions are allowed freely. An
// alignment of the fresh tokens against the words just ahead of the reader
// finds where the latest evidence ends; it moves the reader only a short,
// plausible distance, and never on an echo or on two equally good endings.

import { STOP, followerEqual, followerExact, followerNear, markerAt } from './alignment.js';

export const LOOSE_REACH = 32;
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

const isContent = (norm) => norm.length >= 4 && !STOP.has(norm);

function similarity(w, t) {
  if (followerExact(w, t)) return { score: isContent(w.norm) ? EXACT_CONTENT : EXACT_SHORT, match: true, content: isContent(w.norm) };
  if (followerEqual(w, t)) return { score: EQUAL, match: true, content: isContent(w.norm) };
  if (followerNear(w, t)) return { score: NEAR, match: false, content: false };
  return null;
}

/**
 * The loose alignment of tokens (fresh heard tokens, oldest first) against
 * spoken positions p0 .. limit - 1, or null when it gives no move:
 * { pos (the last matched position), endTok (the index of its token), matched, score, from (the first matched position) }.
 * opts: maxMove (most positions past p0 the run may end at), isEcho (norms → boolean).
 */
export function looseContinuation(spoken, p0, tokens, limit, opts) {
  const m = tokens.length;
  const W = Math.min(LOOSE_REACH, limit - p0, opts.maxMove + 1);
  if (m === 0 || W <= 0) return null;
  const cols = W + 1;
  const f = new Float64Array((m + 1) * cols);
  const move = new Int8Array((m + 1) * cols); // 1 diagonal, 2 insertion, 3 drop
  const sims = new Array(m * W);
  for (let j = 1; j <= W; j++) {
    f[j] = f[j - 1] - LEAD_DROP;
    move[j] = 3;
  }
  for (let i = 1; i <= m; i++) {
    const t = tokens[i - 1];
    const ins = markerAt(tokens, i - 1) ? INSERT_MARKER : INSERT;
    f[i * cols] = f[(i - 1) * cols] - LEAD_INSERT;
    move[i * cols] = 2;
    for (let j = 1; j <= W; j++) {
      const w = spoken[p0 + j - 1];
      const s = similarity(w, t);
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
  // The best ending; an equally good ending elsewhere is no evidence of either.
  let end = 0;
  for (let j = 1; j <= W; j++) if (f[m * cols + j] > f[m * cols + end]) end = j;
  const top = f[m * cols + end];
  if (end === 0 || top < MIN_SCORE) return null;
  for (let j = 1; j <= W; j++) {
    if (Math.abs(j - end) > 3 && f[m * cols + j] >= top - AMBIGUOUS_WITHIN) return null;
  }
  // Trace back: the matches, the last one and its token.
  let i = m;
  let j = end;
  let matched = 0;
  let content = 0;
  let last = null;
  let first = null;
  while (i > 0 && j > 0) {
    const how = move[i * cols + j];
    if (how === 1) {
      const s = sims[(i - 1) * W + (j - 1)];
      if (s && s.match) {
        matched++;
        if (s.content) content++;
        if (last === null) last = { pos: p0 + j - 1, tok: i - 1 };
        first = p0 + j - 1;
      }
      i--;
      j--;
    } else if (how === 2) i--;
    else j--;
  }
  if (last === null || last.tok < m - 2) return null; // the run ends on the latest evidence
  if (matched < 3 && !(matched >= 2 && content >= 1)) return null;
  if (last.pos - p0 > opts.maxMove) return null;
  if (first > p0 + 1 && opts.isEcho(first, last.pos)) return null;
  return { pos: last.pos, endTok: last.tok, matched, score: top, from: first };
}
