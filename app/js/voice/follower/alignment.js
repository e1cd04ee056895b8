// How heard tokens line up with the script: joined groups (one word heard as
// several tokens, several words heard as one token), the exact forward
// continuation test and the bounded backward alignment, over the word
// comparisons of words/equality.js.
//
// Every function takes `spoken`, the script's spoken words in order (the
// ReaderWords outside stage directions), and positions into it.

import { followerEqual, followerExact, followerNear, followerNearLone, formsOf, readingsOf } from '../words/equality.js';

const GROUP_MAX = 4;
const NUM_GROUP_MAX = 7;
const ALIGN_EDITS = 2;

export const STOP = new Set([
  'the', 'a', 'an', 'and', 'to', 'of', 'in', 'it', 'is', 'i', 'you', 'that', 'on',
  'for', 'at', 'as', 'we', 'be', 'so', 'if', 'or', 'but', 'my', 'your', 'this',
]);
/** A word that tells one place from another: four letters or more and no common word ("the", "for"). */
export const isContentWord = (norm) => norm.length >= 4 && !STOP.has(norm);
/** Whether the spoken words from..to are common words only: heard alone, they prove no place. */
export function commonOnly(spoken, from, to) {
  for (let p = Math.max(0, from); p <= to; p++) if (isContentWord(spoken[p].norm)) return false;
  return true;
}
/** Fillers removed from all evidence. */
export const DISFLUENCY = new Set(['um', 'uh', 'er', 'erm', 'uhm', 'hmm', 'ah', 'mm']);
const DISCOURSE = new Set(['so', 'okay', 'ok', 'like', 'right', 'well']);
const DISCOURSE_PAIRS = new Set(['you know', 'i mean']);

/** 2 when tokens h-1, h form a two-token marker, 1 for a one-token marker, else 0. */
export function markerAt(tokens, h) {
  if (h < 0 || h >= tokens.length) return 0;
  if (h >= 1 && DISCOURSE_PAIRS.has(tokens[h - 1] + ' ' + tokens[h])) return 2;
  return DISCOURSE.has(tokens[h]) ? 1 : 0;
}

/** One script word heard as several tokens ending at index h: the token count, 0 for none. */
export function followerHeardGroup(w, tokens, h, minH) {
  if (h < 0 || h >= tokens.length) return 0;
  const forms = formsOf(w);
  let joined = tokens[h];
  if (!forms.some((f) => f.length > joined.length && f.endsWith(joined))) return 0;
  const max = w.num ? NUM_GROUP_MAX : GROUP_MAX;
  for (let k = 2; k <= max && h - k + 1 >= minH && h - k + 1 >= 0; k++) {
    joined = tokens[h - k + 1] + joined;
    if (forms.includes(joined)) return k;
    if (!forms.some((f) => f.endsWith(joined))) return 0;
  }
  return 0;
}

/** Several script words spelled by one heard token, ending at spoken position p: the word count. */
export function followerScriptGroup(spoken, p, t, minP) {
  if (p < 0 || p >= spoken.length) return 0;
  const readings = readingsOf(t);
  let joined = spoken[p].norm;
  if (!readings.some((r) => r.length > joined.length && r.endsWith(joined))) return 0;
  for (let k = 2; k <= GROUP_MAX && p - k + 1 >= minP && p - k + 1 >= 0; k++) {
    joined = spoken[p - k + 1].norm + joined;
    if (readings.includes(joined)) return k;
    if (!readings.some((r) => r.endsWith(joined))) return 0;
  }
  return 0;
}

/**
 * Do the tokens continue the script exactly from spoken position pos?
 * Nothing, or { covered, cuts } with cuts[i] the tokens consumed up to and
 * including the i-th script word covered.
 */
export function followerContinuation(spoken, pos, tokens, near) {
  let p = pos;
  let h = 0;
  const cuts = [];
  const n = tokens.length;
  while (h < n) {
    if (p < 0 || p >= spoken.length) return null;
    const w = spoken[p];
    const t = tokens[h];
    if (followerEqual(w, t) || (near && followerNearLone(w, t))) {
      p += 1;
      h += 1;
      cuts.push(h);
      continue;
    }
    // One word heard as several tokens.
    const forms = formsOf(w);
    const max = w.num ? NUM_GROUP_MAX : GROUP_MAX;
    let joined = t;
    let took = 0;
    for (let k = 2; k <= max && h + k - 1 < n; k++) {
      joined += tokens[h + k - 1];
      if (forms.includes(joined)) {
        took = k;
        break;
      }
      if (!forms.some((f) => f.startsWith(joined))) break;
    }
    if (took) {
      p += 1;
      h += took;
      cuts.push(h);
      continue;
    }
    // Several words heard as one token.
    const readings = readingsOf(t);
    let words = 0;
    joined = w.norm;
    for (let k = 2; k <= GROUP_MAX && p + k - 1 < spoken.length; k++) {
      joined += spoken[p + k - 1].norm;
      if (readings.includes(joined)) {
        words = k;
        break;
      }
      if (!readings.some((r) => r.startsWith(joined))) break;
    }
    if (!words) return null;
    p += words;
    h += 1;
    cuts.push(h);
  }
  return { covered: p - pos, cuts };
}

/**
 * Bounded backward alignment of the heard tokens buf against the script,
 * ending on the last token at spoken position end. Positions at or after
 * unreadFrom are unread; tokens at or after freshFrom are fresh; a spent token
 * never matches an unread word. The best alignment, or null.
 */
export function alignFollowerEnd(spoken, buf, end, minStart, freshFrom = 0, unreadFrom = -Infinity) {
  if (end < 0 || end >= spoken.length || buf.length === 0) return null;
  let best = null;
  let bestScore = -Infinity;
  let seen = null;

  function visit(p, h, matched, exact, edits, gap, suffix, um, uc, nears, sn, si) {
    if (nears > 0) {
      const key = `${p},${h},${matched},${exact},${edits},${gap},${suffix},${um},${uc},${nears},${sn},${si}`;
      if (seen === null) seen = new Set();
      else if (seen.has(key)) return;
      seen.add(key);
    }
    if (matched > 0) {
      const score = 4 * matched - 3 * edits;
      if (best === null || score > bestScore) {
        bestScore = score;
        best = {
          start: p + 1, pos: end, matched, exact, edits, score,
          unreadMatched: um, unreadCovered: uc, nears, staleNears: sn, staleInexact: si,
        };
      }
    }
    if (p < minStart || p < 0 || h < 0) return;
    const w = spoken[p];
    const t = buf[h];
    const u = p >= unreadFrom ? 1 : 0;
    const fresh = h >= freshFrom;
    const usable = !u || fresh;

    if (usable && followerEqual(w, t)) {
      const ex = followerExact(w, t);
      visit(p - 1, h - 1, matched + 1, exact + (ex ? 1 : 0), edits, 0, suffix + 1,
        um + u, uc + u, nears, sn, si + (!ex && !fresh ? 1 : 0));
      return;
    }
    let grouped = false;
    const k = followerHeardGroup(w, buf, h, u ? freshFrom : 0);
    if (k > 0) {
      grouped = true;
      visit(p - 1, h - k, matched + 1, exact + 1, edits, 0, suffix + 1, um + u, uc + u, nears, sn, si);
    }
    if (usable) {
      const g = followerScriptGroup(spoken, p, t, minStart);
      if (g > 0) {
        grouped = true;
        let n = 0;
        for (let q = p - g + 1; q <= p; q++) if (q >= unreadFrom) n++;
        visit(p - g, h - 1, matched + 1, exact + 1, edits, 0, suffix + 1, um + (n > 0 ? 1 : 0), uc + n, nears, sn, si);
      }
    }
    if (grouped || matched === 0) return;

    const m = markerAt(buf, h);
    if (m > 0) visit(p, h - m, matched, exact, edits, gap, suffix, um, uc, nears, sn, si);
    if (usable && followerNear(w, t)) {
      visit(p - 1, h - 1, matched, exact, edits, gap, suffix, um, uc, nears + 1, sn + (fresh ? 0 : 1), si);
    }
    if (edits < ALIGN_EDITS) {
      const supported = gap === 0 || suffix >= 3;
      if (supported || STOP.has(w.norm)) {
        visit(p - 1, h, matched, exact, edits + 1, gap + 1, suffix, um, uc, nears, sn, si);
      }
      if (supported) {
        visit(p, h - 1, matched, exact, edits + 1, gap + 1, suffix, um, uc, nears, sn, si);
        visit(p - 1, h - 1, matched, exact, edits + 1, gap + 1, suffix, um, uc, nears, sn, si);
      }
    }
  }

  visit(end, buf.length - 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  return best;
}
