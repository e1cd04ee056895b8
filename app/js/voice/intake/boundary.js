// Where a revised hypothesis's consumed tokens end: the tokens of the hypothesis before that
// the follower already had, mapped onto the new one by an edit table. DOM-free and stateless.

import { wordsEqual } from '../words/equality.js';

const HOLD_CELLS = 65536;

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
    const shifted = shiftedRun(previous, current, consumed);
    if (shifted) return shifted;
  }
  return walkBack(editTable(previous, current), previous, current, consumed);
}

// The end of the consumed tokens found again, accepted-alike, further into `current`; else 0.
function shiftedRun(previous, current, consumed) {
  for (let start = 1; start + consumed <= current.length; start++) {
    let ok = true;
    for (let i = 0; i < consumed && ok; i++) ok = wordsEqual(previous[i], current[start + i]);
    if (ok) return start + consumed;
  }
  return 0;
}

// The edit distances of every prefix pair, a substitution costing two.
function editTable(previous, current) {
  const n = previous.length;
  const m = current.length;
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
  return d;
}

function walkBack(d, previous, current, consumed) {
  const w = current.length + 1;
  let boundary = 0;
  let i = previous.length;
  let j = current.length;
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
