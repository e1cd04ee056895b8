// Where the heard words could end in the script near the reader: the evidence tail a delivery
// leaves, the bounded alignments of it that end between the reader and the plausible reach,
// and the expected word a lone fresh token may confirm. Which of these is taken is the
// acceptance's call (accept.js). DOM-free and stateless.

import { DISFLUENCY, alignFollowerEnd, followerHeardGroup, followerScriptGroup, markerAt } from './alignment.js';
import { followerEqual, followerExact, followerNearLone } from '../words/equality.js';

/**
 * The heard buffer after a delivery: the kept tokens plus the new ones, trimmed to `keep`
 * tokens, and its tail without fillers. { buf, dropped (tokens trimmed from the front),
 * consumedPrefix (of buf), tail, tailAt (index in buf of each tail token), freshFrom (the first
 * tail token not yet consumed) }.
 */
export function evidenceTail(heardBuf, tokens, consumedPrefix, keep) {
  let buf = heardBuf.concat(tokens);
  let dropped = 0;
  let consumed = consumedPrefix;
  if (buf.length > keep) {
    dropped = buf.length - keep;
    buf = buf.slice(dropped);
    consumed = Math.max(0, consumed - dropped);
  }
  const tail = [];
  const tailAt = [];
  let freshFrom = 0;
  for (let i = 0; i < buf.length; i++) {
    if (DISFLUENCY.has(buf[i])) continue;
    if (i < consumed) freshFrom++;
    tail.push(buf[i]);
    tailAt.push(i);
  }
  return { buf, dropped, consumedPrefix: consumed, tail, tailAt, freshFrom };
}

/** How many tokens at the end of the tail are discourse markers ("so", "you know"), the first token never counted. */
export function trailingMarkers(tail) {
  let count = 0;
  for (let i = tail.length - 1; i > 0; ) {
    const m = markerAt(tail, i);
    if (m === 0 || i - m + 1 < 1) break;
    count += m;
    i -= m;
  }
  return count;
}

/** The numbers of trailing tokens an alignment may leave out: none, the markers, and one to three, ascending. */
export function trailingCounts(tailLength, markerTail) {
  return [...new Set([0, markerTail, 1, 2, 3])].filter((c) => c <= tailLength - 1).sort((a, b) => a - b);
}

/**
 * Every bounded alignment of the tail (less 0-3 trailing tokens) that ends at a spoken position
 * from p0 up to autoLimit - 1, in the order trailing count, then end. Each is the alignment
 * record with { trailing, left (the trailing tokens, or null), markersOnly }.
 * ctx: { spoken, tail, freshFrom, p0, autoLimit, markerTail, minStart }.
 */
export function runAlignments(ctx) {
  const { spoken, tail, freshFrom, p0, autoLimit, markerTail, minStart } = ctx;
  const out = [];
  for (const trailing of trailingCounts(tail.length, markerTail)) {
    const evidence = trailing ? tail.slice(0, tail.length - trailing) : tail;
    if (freshFrom >= evidence.length) continue;
    const markersOnly = trailing <= markerTail;
    const left = trailing ? tail.slice(tail.length - trailing) : null;
    for (let end = p0; end < autoLimit; end++) {
      const c = alignFollowerEnd(spoken, evidence, end, minStart, freshFrom, p0);
      if (!c) continue;
      c.trailing = trailing;
      c.left = left;
      c.markersOnly = markersOnly;
      out.push(c);
    }
  }
  return out;
}

/**
 * The tail tokens a lone confirmation of the expected word may rest on, latest first: the last,
 * the one before the trailing markers, and each one before 1-3 tokens that are the unfinished
 * start of the word after. unfinished(pos, tokens) tells the latter.
 */
export function weakTries(tail, markerTail, p0, unfinished) {
  const last = tail.length - 1;
  const tries = [last];
  if (markerTail > 0) tries.push(last - markerTail);
  for (let t = 1; t <= 3 && t < tail.length; t++) {
    if (unfinished(p0 + 1, tail.slice(tail.length - t))) tries.push(last - t);
  }
  return tries;
}

/**
 * One fresh token that confirms the expected word while it is visible: the word itself, a
 * homophone or a name's sound-alike, the word heard as several tokens, or the next two to four
 * words heard as one. { pos (the last spoken position confirmed), end (its tail index) } or null.
 * ctx: { spoken, tail, freshFrom, p0, visibleLimit, markerTail, quick, unfinished }.
 */
export function weakMatch(ctx) {
  const { spoken, tail, freshFrom, p0, visibleLimit, markerTail, quick, unfinished } = ctx;
  const n = spoken.length;
  const w = spoken[p0];
  for (const a of weakTries(tail, markerTail, p0, unfinished)) {
    if (p0 >= visibleLimit || a < freshFrom) break;
    const t = tail[a];
    if (followerEqual(w, t) || followerNearLone(w, t) || followerHeardGroup(w, tail, a, freshFrom)) return { pos: p0, end: a };
    for (let k = 2; k <= 4 && p0 + k - 1 < visibleLimit && p0 + k - 1 < n; k++) {
      if (followerScriptGroup(spoken, p0 + k - 1, t, p0) === k) return { pos: p0 + k - 1, end: a };
    }
  }
  // Quick pair: a homophone for the current word, then the next word exactly.
  if (quick && tail.length >= 2 && tail.length - 2 >= freshFrom && p0 + 1 < visibleLimit) {
    if (followerNearLone(w, tail[tail.length - 2]) && followerExact(spoken[p0 + 1], tail[tail.length - 1])) {
      return { pos: p0 + 1, end: tail.length - 1 };
    }
  }
  return null;
}

/**
 * Where a long delivery that continues the script exactly is cut into pieces, given the token
 * count after each script word it covers: a piece ends at least `minPiece` tokens on and never
 * leaves a shorter piece behind it; the last cut ends the delivery.
 */
export function deliveryPieces(cuts, total, minPiece) {
  const out = [];
  let prev = 0;
  for (let i = 0; i < cuts.length; i++) {
    const cut = cuts[i];
    if (i === cuts.length - 1 || (cut - prev >= minPiece && total - cut >= minPiece)) {
      out.push(cut);
      prev = cut;
    }
  }
  return out;
}

/**
 * Whether the head of a long delivery is read from the reader on: an alignment ending within
 * ten words that starts at the reader with six or more matched words, at most one inexact.
 */
export function anchoredHead(spoken, head, start) {
  for (let end = start; end < start + 10 && end < spoken.length; end++) {
    const c = alignFollowerEnd(spoken, head, end, start);
    if (c && c.start === start && c.matched >= 6 && c.exact >= c.matched - 1) return true;
  }
  return false;
}
