// What the follower sees of the script words: each word's readings and
// marks, the stage directions it must skip, the list of spoken words, and
// the reader's place found again after a rebuild.
//
// DOM-free: a word's paragraph is whatever object the reader passes (its
// paragraph element); display spans are only touched through classList.

import { CURRENCY, numberReadings } from './normalize.js';

export const PAREN_OPEN_MAX = 30;
const REANCHOR_SPAN = 4;
const REANCHOR_MIN = 7;

const SENTENCE_END_RE = /[.!?:;…]["'”’)\]]*$/;
const EDGE_RE = /^[^\p{L}0-9]+|[^\p{L}0-9]+$/gu;
const MIXED_CASE_RE = /^\p{L}*\p{Ll}\p{Lu}[\p{L}0-9]*$/u;
const LEADS_UPPER_RE = /^[^\p{L}0-9]*\p{Lu}/u;
const DIGIT_RE = /[0-9]/;

// Mixed case needs an upper-case letter after the first character; an ASCII
// word without one is settled without the Unicode pattern.
function mayBeMixedCase(text) {
  for (let i = 1; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if ((c >= 65 && c <= 90) || c > 127) return true;
  }
  return false;
}

function paraOf(w) {
  if (w.para !== undefined) return w.para;
  const el = w.els && w.els[0];
  return el ? el.parentNode : undefined;
}

/** Whether spoken words a and b lie in the same paragraph. */
export function sameParagraph(spoken, a, b) {
  return paraOf(spoken[a]) === paraOf(spoken[b]);
}

/** Whether a reader pauses after spoken word p: it ends a sentence, its paragraph or the script. */
export function pauseAfter(spoken, p) {
  const w = spoken[p];
  if (!w || p + 1 >= spoken.length) return true;
  return SENTENCE_END_RE.test(w.raw) || paraOf(spoken[p + 1]) !== paraOf(w);
}

function sentenceStart(previous, paragraph) {
  if (!previous) return true;
  if (paraOf(previous) !== paragraph) return true;
  return SENTENCE_END_RE.test(previous.raw);
}

/** A new script word record from its written token and its forms (not empty). */
export function matcherWord(raw, forms, previous, paragraph) {
  if (!Array.isArray(forms) || forms.length === 0 || !forms[0]) {
    throw new TypeError('matcherWord needs a non-empty forms list');
  }
  const text = String(raw);
  const w = {
    norm: forms[0],
    raw: text,
    forms: forms.slice(),
    paren: false,
    parenStart: -1,
    parenEnd: -1,
    para: paragraph,
  };
  if (forms.length > 1) w.alts = forms.slice(1);
  if ((mayBeMixedCase(text) && MIXED_CASE_RE.test(text.replace(EDGE_RE, ''))) ||
      (!sentenceStart(previous, paragraph) && LEADS_UPPER_RE.test(text))) {
    w.cap = true;
  }
  if (DIGIT_RE.test(text)) w.num = true;
  return w;
}

// A parenthesis inside a word is spelling: form(s), f(x).
const IN_WORD_GROUP_RE = /[\p{L}0-9]\([^()\s]*\)/gu;
const IN_WORD_OPEN_RE = /[\p{L}0-9]\(/gu;
// A smiley's or frown's parenthesis opens and closes nothing.
const EMOTICON_RE = /[:;=]-?[()]/g;
// "1)", "b)", "2.)" heading a paragraph number a list; their ")" closes nothing.
const LIST_CLOSE_RE = /^(?:[0-9]{1,3}|\p{L})\.?\)[.,:;]?$/u;
// "(a", "(2." heading a list item without a close are read aloud.
const LIST_OPEN_RE = /^\([\p{L}0-9][.)]?[,:;]?$/u;

function countParens(raw, opensOut, closesOut, k, headsParagraph) {
  if (raw.indexOf('(') === -1 && raw.indexOf(')') === -1) return;
  if (headsParagraph && LIST_CLOSE_RE.test(raw)) return;
  const s = raw.replace(IN_WORD_GROUP_RE, '').replace(IN_WORD_OPEN_RE, '').replace(EMOTICON_RE, '');
  let o = 0;
  let c = 0;
  for (let i = 0; i < s.length; i++) {
    const ch = s.charCodeAt(i);
    if (ch === 40) o++;
    else if (ch === 41) c++;
  }
  opensOut[k] = o;
  closesOut[k] = c;
}

function mark(list, from, to) {
  for (let k = from; k <= to; k++) {
    const w = list[k];
    w.paren = true;
    w.parenStart = from;
    w.parenEnd = to + 1;
  }
}

function toggleSpans(w) {
  const els = w.els;
  if (!els) return;
  for (let i = 0; i < els.length; i++) {
    const el = els[i];
    if (el && el.classList) el.classList.toggle('paren', w.paren === true);
  }
}

/**
 * Marks the stage directions of the word list, fills every word's forms,
 * dims the directions' spans and answers the indices of the spoken words (a new
 * list per build). Linear in the words.
 */
export function computeParenSpans(list) {
  const n = list.length;
  const opens = new Int32Array(n);
  const closes = new Int32Array(n);
  const headsPara = new Uint8Array(n);
  for (let k = 0; k < n; k++) {
    const w = list[k];
    w.paren = false;
    w.parenStart = -1;
    w.parenEnd = -1;
    headsPara[k] = k === 0 || paraOf(w) !== paraOf(list[k - 1]) ? 1 : 0;
    countParens(String(w.raw), opens, closes, k, headsPara[k] === 1);
  }

  // depth[k]: opens minus closes of all words before word k.
  const depth = new Int32Array(n + 1);
  for (let k = 0; k < n; k++) depth[k + 1] = depth[k] + opens[k] - closes[k];

  // closeAt[k]: the first later index whose depth is not above depth[k], or -1.
  const closeAt = new Int32Array(n + 1);
  const stack = new Int32Array(n + 1);
  let top = 0;
  for (let k = n; k >= 0; k--) {
    while (top > 0 && depth[stack[top - 1]] > depth[k]) top--;
    closeAt[k] = top > 0 ? stack[top - 1] : -1;
    stack[top++] = k;
  }

  // stopAt[k]: the first later word that heads a paragraph and holds an open.
  const stopAt = new Int32Array(n + 1);
  stopAt[n] = n;
  if (n > 0) stopAt[n - 1] = n;
  for (let k = n - 2; k >= 0; k--) {
    stopAt[k] = headsPara[k + 1] === 1 && opens[k + 1] > 0 ? k + 1 : stopAt[k + 1];
  }

  let i = 0;
  while (i < n) {
    if (opens[i] === 0) { i++; continue; }
    const m = closeAt[i];
    if (m !== -1 && m - 1 < stopAt[i]) {
      mark(list, i, m - 1);
      i = m;
      continue;
    }
    if (LIST_OPEN_RE.test(String(list[i].raw))) { i++; continue; }
    let end = i;
    const limit = i + PAREN_OPEN_MAX - 1;
    while (end + 1 < n && end + 1 <= limit && headsPara[end + 1] === 0) end++;
    mark(list, i, end);
    i = end + 1;
  }

  deriveMatcherForms(list);

  const idx = [];
  for (let k = 0; k < n; k++) {
    const w = list[k];
    toggleSpans(w);
    if (!w.paren) idx.push(k);
  }
  return idx;
}

const MAGNITUDE_WORDS = new Set(['thousand', 'million', 'billion', 'trillion']);
const HAS_CURRENCY_RE = /[$£€¥]/;
const CURRENCY_LEAD_RE = /^[^$£€¥0-9]+/;
const CURRENCY_TRAIL_RE = /[^0-9]+$/;
const CURRENCY_AMOUNT_RE = /^([$£€¥])(\d{1,3}(?:,\d{3})+|\d+)(?:\.(\d+))?$/;

function addForm(w, form) {
  if (!w.forms.includes(form)) w.forms.push(form);
}

/** Every reading the matcher accepts per word: norm, alts, and readings taken from a neighbour. */
export function deriveMatcherForms(list) {
  const n = list.length;
  const names = new Set();
  for (let k = 0; k < n; k++) {
    const w = list[k];
    w.forms = w.alts ? [w.norm, ...w.alts] : [w.norm];
    if (w.cap) names.add(w.norm);
  }
  if (names.size > 0) {
    for (let k = 0; k < n; k++) {
      const w = list[k];
      if (!w.cap && names.has(w.norm) && LEADS_UPPER_RE.test(String(w.raw))) w.cap = true;
    }
  }
  // "$3 million" is spoken "three million dollars".
  for (let k = 0; k + 1 < n; k++) {
    const raw = String(list[k].raw);
    if (!HAS_CURRENCY_RE.test(raw)) continue;
    const next = list[k + 1];
    if (!MAGNITUDE_WORDS.has(next.norm)) continue;
    const m = CURRENCY_AMOUNT_RE.exec(raw.replace(CURRENCY_LEAD_RE, '').replace(CURRENCY_TRAIL_RE, ''));
    if (m === null) continue;
    const readings = numberReadings(m[2], m[3]);
    if (readings !== null) for (const r of readings) addForm(list[k], r);
    addForm(next, next.norm + CURRENCY[m[1]].plural);
  }
}

/** The first spoken position whose word index is at least wordIndex; idx.length when none. */
export function spkPosAtOrAfter(wordIndex, idx) {
  let lo = 0;
  let hi = idx.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (idx[mid] < wordIndex) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

function clampIndex(i, n) {
  const v = Number.isFinite(i) ? Math.trunc(i) : 0;
  return v < 0 ? 0 : v > n - 1 ? n - 1 : v;
}

/** The reader's place in a rebuilt word list, found by its nine-word neighbourhood. */
export function reanchorIndex(oldWords, oldIndex, newWords) {
  const nn = newWords ? newWords.length : 0;
  if (nn === 0) return 0;
  const fallback = clampIndex(oldIndex, nn);
  const no = oldWords ? oldWords.length : 0;
  if (no === 0) return fallback;
  const at = clampIndex(oldIndex, no);
  let best = -1;
  let bestScore = -1;
  let bestDist = Infinity;
  for (let j = 0; j < nn; j++) {
    let score = 0;
    for (let d = -REANCHOR_SPAN; d <= REANCHOR_SPAN; d++) {
      const o = at + d;
      const q = j + d;
      if (o < 0 || o >= no || q < 0 || q >= nn) continue;
      if (oldWords[o].norm === newWords[q].norm) score += d === 0 ? 3 : d === 1 || d === -1 ? 2 : 1;
    }
    const dist = Math.abs(j - at);
    if (score > bestScore || (score === bestScore && dist < bestDist)) {
      best = j;
      bestScore = score;
      bestDist = dist;
    }
  }
  return bestScore >= REANCHOR_MIN ? best : fallback;
}
