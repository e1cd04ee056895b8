// The best run of the recovery buffer's heard words against the whole script: from each
// spoken position the latest token could end on, a walk back over the buffer that allows a
// few edits and skips discourse markers. DOM-free; reads the recovery record (`r`, see
// recovery.js) and its follower core.

import { markerAt } from '../follower/alignment.js';
import { followerEndpoints, scriptIndexFor, stepScreen } from './script-index.js';

/** Matched pieces a run needs before it is a candidate at all. */
export const RECOVER_RUN = 5;
const RECOVER_EDITS = 2;

/**
 * The walk back from spoken position q and the buffer's last token, no earlier than minStart:
 * where it stopped (i, k) with its matched and exact piece counts.
 */
export function walkRun(screen, spoken, markers, q, last, minStart) {
  let i = q;
  let k = last;
  let matched = 0;
  let exact = 0;
  let edits = 0;
  let lastEdit = false;
  while (k >= 0 && i >= minStart) {
    const s = screen.step(spoken, i, k, minStart);
    if (s) {
      matched++;
      if (s.exact) exact++;
      i -= s.words;
      k -= s.tokens;
      lastEdit = false;
      continue;
    }
    if (matched === 0) break;
    const m = markers[k];
    if (m > 0) {
      k -= m;
      continue;
    }
    if (edits >= RECOVER_EDITS || lastEdit || matched < 2) break;
    if (k > 0 && screen.equal(spoken, i, k - 1)) {
      k -= 1;
      edits++;
      lastEdit = true;
      continue;
    }
    if (i - 1 >= minStart && screen.equal(spoken, i - 1, k)) {
      i -= 1;
      edits++;
      lastEdit = true;
      continue;
    }
    break;
  }
  return { i, k, matched, exact };
}

/** Whether a run of `matched` pieces has few enough inexact ones: one, and one more per eight. */
export function exactEnough(matched, exact) {
  return exact >= matched - 1 - Math.floor(matched / 8);
}

/**
 * The best run ending at or after fromPos (starting no earlier than
 * minStart), or, with backBefore set, also one ending before backBefore
 * (the reader went back; it may start anywhere).
 */
export function recoverBest(r, fromPos, minStartAhead, backBefore = -1) {
  const buf = r.recoverBuf;
  if (buf.length < RECOVER_RUN) return null;
  const { core } = r;
  const spoken = core.spoken();
  const idx = scriptIndexFor(spoken);
  let best = null;
  const screen = stepScreen(buf, idx);
  const markers = buf.map((_, k) => markerAt(buf, k));
  const ends = followerEndpoints(idx, buf, backBefore > 0 ? 0 : fromPos);
  for (let e = 0; e < ends.length; e++) {
    const q = ends[e];
    if (q >= backBefore && q < fromPos) continue;
    const minStart = q < backBefore ? 0 : minStartAhead;
    if (screen.lone(q, minStart)) continue;
    const { i, k, matched, exact } = walkRun(screen, spoken, markers, q, buf.length - 1, minStart);
    if (matched < RECOVER_RUN) continue;
    if (!exactEnough(matched, exact)) continue;
    if (core.isEcho(core.normsBetween(i + 1, q))) continue;
    if (best === null || matched > best.matched) {
      // The deliveries the run's heard words came in: each of them fits the same alignment.
      const spans = r.recoverDel[r.recoverDel.length - 1] - r.recoverDel[k + 1] + 1;
      best = { start: i + 1, pos: q, matched, ambiguous: false, spans };
    } else if (matched === best.matched) {
      best.ambiguous = true;
    }
  }
  return best;
}
