// Which alignment near the reader the follower takes: the evidence a run needs for how far it
// lands from the reader, what trailing words it may leave out, and the choice among the runs
// that qualify (anchored at the reader first, nothing when two far endings are as good).
// DOM-free and stateless.

/** Matched pieces a run needs, by how far past the reader it starts. */
export function neededPieces(distance) {
  if (distance <= 1) return 2;
  if (distance <= 8) return 3;
  if (distance <= 16) return 4;
  return 5;
}

/**
 * The alignment c (from runAlignments) as a candidate with its score, or null when it does not
 * qualify. ctx: { p0, quick, unfinished(pos, tokens), echo(from, to) }.
 */
export function acceptRun(c, ctx) {
  const { p0, quick } = ctx;
  const distance = c.start - p0;
  const needed = neededPieces(distance);
  // An inexact match on spent context was judged when it was accepted.
  const exact = c.exact + c.staleInexact;
  const quickContinuation = quick && distance >= -1 && distance <= 1 && c.edits <= 1 &&
    c.unreadMatched >= 2 && exact === c.matched && c.pos - p0 + 1 - c.unreadCovered <= 1;
  if (c.unreadMatched < needed || c.matched < needed || exact < c.matched - 1) return null;
  if (!quickContinuation && c.matched < 2 + 1.5 * (c.edits + c.nears - c.staleNears)) return null;
  if (c.pos - Math.max(p0, c.start) + 1 - c.unreadCovered > 2) return null;
  const trailing = c.trailing || 0;
  const ignorable = c.markersOnly || (trailing > 0 && ctx.unfinished(c.pos + 1, c.left));
  if (trailing > 2 && !ignorable) return null;
  if (trailing > 0 && !ignorable && (c.start > p0 || c.pos < p0 + 1 || c.matched < 4)) return null;
  if (distance > 1 && ctx.echo(c.start, c.pos)) return null;
  if (!ignorable) c.score -= trailing;
  return c;
}

/**
 * The best candidate, preferring one anchored at the reader within two points of the top, and
 * whether it is strong: not when another ending more than a word away scores within two
 * points and the choice starts past the reader. { candidate, strong } or null for no candidates.
 */
export function chooseRun(cands, p0) {
  if (!cands.length) return null;
  const order = cands.map((c, i) => [c, i]);
  order.sort((x, y) => y[0].score - x[0].score || x[0].start - y[0].start || x[1] - y[1]);
  const sorted = order.map((x) => x[0]);
  let candidate = sorted[0];
  const anchored = sorted.find((c) => c.start <= p0 && c.matched >= 2);
  if (anchored && anchored.score >= candidate.score - 2) candidate = anchored;
  const cand = candidate;
  const ambiguous = cand.start > p0 + 1 &&
    sorted.some((o) => o !== cand && Math.abs(o.pos - cand.pos) > 1 && Math.abs(o.score - cand.score) < 2);
  return { candidate, strong: !ambiguous };
}

/**
 * What a delivery does to the lost-position search: 'on-track' (a strong run, or the expected
 * word while nothing further on is being followed) empties it; otherwise it is 'lost' and the
 * recovery looks further. A lone expected word heard while a distant run is followed may be
 * chance ("the"), so it leaves that run to the recovery.
 */
export function trackVerdict({ strong, weak, followingFarRun }) {
  return strong || (weak && !followingFarRun) ? 'on-track' : 'lost';
}
