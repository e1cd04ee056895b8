// How a script word and a heard token compare: exact (same text under any
// recorded reading), equal (exact or a small misspelling of a longer word),
// near (a homophone, or a sound-alike by a coarse sound key); and the same for a
// script word record with its forms (followerExact, followerEqual, followerNear).

import { CANON_ALTS, canonAlts } from './normalize.js';
import { ONES, TENS, ordWords } from './number-words.js';
import { HOMOPHONES } from './homophones.js';

export { HOMOPHONES };

export const MEMO_CAP = 50000;

/** Unordered pair "a b" (smaller first) → result of the edit-distance test. */
export const FUZZY_MEMO = new Map();
/** Token → sound key. */
export const SOUND_KEYS = new Map();

export function canonExact(a, b) {
  if (a === b) return true;
  const altsA = CANON_ALTS.get(a);
  if (altsA !== undefined && altsA.includes(b)) return true;
  const altsB = CANON_ALTS.get(b);
  if (altsB !== undefined && altsB.includes(a)) return true;
  if (altsA === undefined || altsB === undefined) return false;
  for (let i = 0; i < altsA.length; i++) if (altsB.includes(altsA[i])) return true;
  return false;
}

// Two rows reused by every call, grown when a longer word comes by.
let rowPrev = new Int32Array(64);
let rowCur = new Int32Array(64);

/** Levenshtein distance when it is at most max, else a number greater than max. */
export function editDistance(a, b, max) {
  const la = a.length;
  const lb = b.length;
  const over = max + 1;
  if (Math.abs(la - lb) > max) return over;
  if (la === 0) return lb;
  if (lb === 0) return la;
  if (rowPrev.length < lb + 2) {
    rowPrev = new Int32Array(lb + 2);
    rowCur = new Int32Array(lb + 2);
  }
  let prev = rowPrev;
  let cur = rowCur;
  for (let j = 0; j <= lb; j++) prev[j] = j <= max ? j : over;
  for (let i = 1; i <= la; i++) {
    const lo = i - max > 1 ? i - max : 1;
    const hi = i + max < lb ? i + max : lb;
    const ca = a.charCodeAt(i - 1);
    let rowMin = over;
    if (lo === 1) {
      cur[0] = i <= max ? i : over;
      rowMin = cur[0];
    } else {
      cur[lo - 1] = over;
    }
    for (let j = lo; j <= hi; j++) {
      let v = prev[j - 1] + (ca === b.charCodeAt(j - 1) ? 0 : 1);
      const del = prev[j] + 1;
      if (del < v) v = del;
      const ins = cur[j - 1] + 1;
      if (ins < v) v = ins;
      if (v > over) v = over;
      cur[j] = v;
      if (v < rowMin) rowMin = v;
    }
    if (hi < lb) cur[hi + 1] = over;
    if (rowMin > max) return over;
    const t = prev;
    prev = cur;
    cur = t;
  }
  return prev[lb];
}

// Number language: tokens made wholly of number words (and the unit words the
// normaliser joins to them). Two different such tokens name different
// numbers, however close their spelling (twentyfive, twentynine).
const NUMBER_ATOMS = new Set([
  ...ONES, ...TENS.filter((t) => t !== ''),
  'hundred', 'thousand', 'million', 'billion', 'trillion', 'ahundred', 'athousand',
  'hundreds', 'thousands', 'hundredth', 'thousandth', 'millionth', 'billionth', 'trillionth',
  ...TENS.filter((t) => t !== '').map((t) => t.slice(0, -1) + 'ies'),
  ...Array.from({ length: 19 }, (_, i) => ordWords(i + 1)),
  ...TENS.filter((t) => t !== '').map((t) => t.slice(0, -1) + 'ieth'),
  'zeroth',
]);
const NUMBER_JOINERS = new Set([
  'and', 'oh', 'point', 'half', 'ahalf', 'oclock', 'am', 'pm', 'percent', 'degrees',
  'dollar', 'dollars', 'cent', 'cents', 'pound', 'pounds', 'penny', 'pence', 'euro', 'euros', 'yen',
]);
const ATOMS_BY_FIRST = new Map();
for (const w of [...NUMBER_ATOMS, ...NUMBER_JOINERS]) {
  const c = w.charCodeAt(0);
  if (!ATOMS_BY_FIRST.has(c)) ATOMS_BY_FIRST.set(c, []);
  ATOMS_BY_FIRST.get(c).push(w);
}

function isNumberLanguage(tok) {
  const n = tok.length;
  // reach[i]: the first i characters split into number words, starting with a number.
  const reach = new Uint8Array(n + 1);
  reach[0] = 1;
  for (let i = 0; i < n; i++) {
    if (reach[i] === 0) continue;
    const c = tok.charCodeAt(i);
    if (c >= 48 && c <= 57) {
      let j = i;
      while (j < n && tok.charCodeAt(j) >= 48 && tok.charCodeAt(j) <= 57) j++;
      reach[j] = 1;
      continue;
    }
    const atoms = ATOMS_BY_FIRST.get(c);
    if (atoms === undefined) continue;
    for (let k = 0; k < atoms.length; k++) {
      const w = atoms[k];
      if (i === 0 && !NUMBER_ATOMS.has(w)) continue;
      if (i + w.length <= n && tok.startsWith(w, i)) reach[i + w.length] = 1;
    }
  }
  return reach[n] === 1;
}

function spellingClose(a, b, budget) {
  if (editDistance(a, b, budget) > budget) return false;
  return !(isNumberLanguage(a) && isNumberLanguage(b));
}

/** The spelling tolerance alone: one edit for words of 5 to 7 letters, two from 8. */
export function fuzzyEqual(a, b) {
  const la = a.length;
  const lb = b.length;
  const L = la < lb ? la : lb;
  if (L < 5) return false;
  const budget = L <= 7 ? 1 : 2;
  if (Math.abs(la - lb) > budget) return false;
  if (budget === 1 && a.charCodeAt(0) !== b.charCodeAt(0) &&
      a.charCodeAt(la - 1) !== b.charCodeAt(lb - 1)) return false;
  if (a === b) return true;
  const key = a < b ? a + ' ' + b : b + ' ' + a;
  let hit = FUZZY_MEMO.get(key);
  if (hit === undefined) {
    hit = spellingClose(a, b, budget);
    if (FUZZY_MEMO.size > MEMO_CAP) FUZZY_MEMO.clear();
    FUZZY_MEMO.set(key, hit);
  }
  return hit;
}

export function wordsEqual(a, b) {
  return a === b || canonExact(a, b) || fuzzyEqual(a, b);
}

const ONLY_LETTERS_RE = /^[a-z]+$/;
const LEAD_SILENT_RE = /^(?:kn|gn|pn|wr|ps)/;
const PH_RE = /ph/g;
const CK_RE = /ck/g;
const SCH_RE = /sch/g;
const CH_RE = /tch|ch|sh/g;
const TIO_RE = /[ts]i(?=[ao])/g;
const TH_RE = /th/g;
const DG_RE = /dg(?=[eiy])/g;
const G_SOFT_RE = /g(?=[eiy])/g;
const GH_RE = /gh(?![aeiou])/g;
const C_SOFT_RE = /c(?=[eiy])/g;
const K_RE = /[cqk]/g;
const X_RE = /x/g;
const Z_RE = /z/g;
const V_RE = /v/g;
const BODY_DROP_RE = /[aeiouhwy]/g;
const RUN_RE = /(.)\1+/g;

function isVowel(c) {
  return c === 97 || c === 101 || c === 105 || c === 111 || c === 117;
}

/** A coarse sound code: state and set share ST, money and many MN. */
export function soundKey(word) {
  let s = String(word);
  if (s.length < 3 || !ONLY_LETTERS_RE.test(s)) return '';
  if (LEAD_SILENT_RE.test(s)) s = s.slice(1);
  else if (s.charCodeAt(0) === 120) s = 's' + s.slice(1);
  else if (s.startsWith('wh')) s = 'w' + s.slice(2);
  if (s.endsWith('mb')) s = s.slice(0, -1);
  s = s.replace(PH_RE, 'f')
    .replace(CK_RE, 'k')
    .replace(SCH_RE, 'sk')
    .replace(CH_RE, 'X')
    .replace(TIO_RE, 'X')
    .replace(TH_RE, '0')
    .replace(DG_RE, 'J')
    .replace(G_SOFT_RE, 'J')
    .replace(GH_RE, '')
    .replace(C_SOFT_RE, 's')
    .replace(K_RE, 'K')
    .replace(X_RE, 'KS')
    .replace(Z_RE, 's')
    .replace(V_RE, 'f');
  if (s.length === 0) return '';
  const head = isVowel(s.charCodeAt(0)) ? 'A' : s[0].toUpperCase();
  const body = s.slice(1).replace(BODY_DROP_RE, '').toUpperCase();
  return (head + body).replace(RUN_RE, '$1');
}

export function soundKeyOf(word) {
  let k = SOUND_KEYS.get(word);
  if (k === undefined) {
    k = soundKey(word);
    if (SOUND_KEYS.size > MEMO_CAP) SOUND_KEYS.clear();
    SOUND_KEYS.set(word, k);
  }
  return k;
}

function firstVowel(s) {
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (isVowel(c)) return c;
  }
  return -1;
}

export const TIER_NONE = 'none';
export const TIER_NAME = 'name';
export const TIER_WORD = 'word';

/**
 * A homophone at any tier; a sound-alike only at tier 'name' (lenient) or
 * 'word' (strict). The length and key tests are taken from the script word.
 */
export function wordsNear(scriptWord, heard, tier) {
  if (!scriptWord || !heard || scriptWord === heard) return false;
  const g = HOMOPHONES.get(scriptWord);
  if (g !== undefined && g === HOMOPHONES.get(heard)) return true;
  if ((tier !== TIER_NAME && tier !== TIER_WORD) || heard.length < 3) return false;
  const d = Math.abs(scriptWord.length - heard.length);
  const k = soundKeyOf(scriptWord);
  if (tier === TIER_WORD) {
    if (d > 1 || k.length < 3 || firstVowel(scriptWord) !== firstVowel(heard)) return false;
  } else {
    const half = Math.floor(scriptWord.length / 2);
    if (d > (half > 2 ? half : 2) || k.length < 2) return false;
  }
  return k === soundKeyOf(heard);
}

// A heard token against a script word record (its norm, forms and alternative readings).

const NO_FORMS = Object.freeze([]);

/** Every reading the matcher accepts for a script word. */
export function formsOf(w) {
  if (w.forms && w.forms.length) return w.forms;
  if (w.alts && w.alts.length) return [w.norm, ...w.alts];
  return w.norm ? [w.norm] : NO_FORMS;
}

/** A heard token and its recorded alternative readings. */
export function readingsOf(t) {
  const alts = canonAlts(t);
  return alts.length ? [t, ...alts] : [t];
}

export function followerExact(w, t) {
  if (t === w.norm) return true;
  const forms = formsOf(w);
  if (forms.includes(t)) return true;
  const alts = canonAlts(t);
  for (let i = 0; i < alts.length; i++) if (forms.includes(alts[i])) return true;
  return canonExact(w.norm, t);
}

export function followerEqual(w, t) {
  if (wordsEqual(w.norm, t)) return true;
  return formsOf(w).length > 1 && followerExact(w, t);
}

export function followerNear(w, t) {
  const tier = w.cap ? TIER_NAME : w.norm.length >= 5 ? TIER_WORD : TIER_NONE;
  return wordsNear(w.norm, t, tier);
}

/** Near enough to confirm the current word on its own: homophones, or a name's sound-alike. */
export function followerNearLone(w, t) {
  return wordsNear(w.norm, t, w.cap ? TIER_NAME : TIER_NONE);
}
