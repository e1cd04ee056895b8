// The whole-script index lost-position recovery aligns against: every form to its positions,
// the spelling-tolerant positions of a token, the spoken positions a run could end on for the
// latest heard token, and a per-call screen that answers most steps of a walk from a memo.
// DOM-free.

import { canonAlts } from '../words/normalize.js';
import { wordsEqual } from '../words/equality.js';
import { followerHeardGroup, followerScriptGroup, markerAt } from '../follower/alignment.js';
import { followerEqual, followerExact } from '../words/equality.js';

const TOLERANT_MEMO_CAP = 4096;
// Endpoint lists shorter than this are walked without the pair screen.
const PAIR_SCREEN_FROM = 32;

/** 27 letter counters: a to z, then anything else. */
function letterCounts(s) {
  const c = new Uint8Array(27);
  for (let i = 0; i < s.length; i++) {
    const k = s.charCodeAt(i) - 97;
    c[k >= 0 && k < 26 ? k : 26]++;
  }
  return c;
}

function bagDistance(a, b) {
  let pos = 0;
  let neg = 0;
  for (let i = 0; i < 27; i++) {
    const d = a[i] - b[i];
    if (d > 0) pos += d;
    else neg -= d;
  }
  return pos > neg ? pos : neg;
}

/** First index in the ascending list whose value is at least v. */
function lowerBound(list, v) {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid] < v) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/**
 * Whole-script indexes over the spoken words: every form to its positions,
 * norms by length with their letter counts, and a per-token memo of the
 * spelling-tolerant positions.
 */
export class ScriptIndex {
  constructor(spoken) {
    this.spoken = spoken;
    this.exact = new Map();
    this.byLength = new Map();
    this.tolerant = new Map();
    this.singleEnds = new Map();
    this.wordEnds = new Map();
    this.splitEnds = new Map();
    // Per position: a small id of its norm, and whether the word has several forms.
    this.normIds = new Int32Array(spoken.length);
    this.multiForm = new Uint8Array(spoken.length);
    const ids = new Map();
    for (let p = 0; p < spoken.length; p++) {
      const w = spoken[p];
      let id = ids.get(w.norm);
      if (id === undefined) ids.set(w.norm, (id = ids.size));
      this.normIds[p] = id;
      if (w.forms && w.forms.length > 1) this.multiForm[p] = 1;
      const forms = w.forms && w.forms.length ? w.forms : [w.norm, ...(w.alts || [])];
      for (const f of forms) {
        let list = this.exact.get(f);
        if (list === undefined) this.exact.set(f, (list = []));
        if (list[list.length - 1] !== p) list.push(p);
      }
      let byNorm = this.byLength.get(w.norm.length);
      if (byNorm === undefined) this.byLength.set(w.norm.length, (byNorm = new Map()));
      let entry = byNorm.get(w.norm);
      if (entry === undefined) byNorm.set(w.norm, (entry = { positions: [], counts: letterCounts(w.norm) }));
      entry.positions.push(p);
    }
    this.normCount = ids.size;
  }

  exactAt(t) {
    return this.exact.get(t);
  }

  /**
   * Positions where a run can end on the single token t, ascending: exact
   * entries of t and its readings, its spelling-tolerant positions, and the
   * last word of a script group it spells (memoised per token).
   */
  singleEndsAt(t) {
    let found = this.singleEnds.get(t);
    if (found !== undefined) return found;
    found = mergeSorted([this.wordEndsAt(t), this.splitEndsAt(t)]);
    if (this.singleEnds.size > TOLERANT_MEMO_CAP) this.singleEnds.clear();
    this.singleEnds.set(t, found);
    return found;
  }

  /** Positions of the words t matches by itself: exact entries of t and its readings, and its spelling-tolerant positions. */
  wordEndsAt(t) {
    let found = this.wordEnds.get(t);
    if (found !== undefined) return found;
    const lists = [];
    for (const r of [t, ...canonAlts(t)]) lists.push(this.exact.get(r));
    lists.push(this.tolerantAt(t));
    found = mergeSorted(lists);
    if (this.wordEnds.size > TOLERANT_MEMO_CAP) this.wordEnds.clear();
    this.wordEnds.set(t, found);
    return found;
  }

  /** Positions of the last word of a script group t spells (cannot for can not). */
  splitEndsAt(t) {
    let found = this.splitEnds.get(t);
    if (found !== undefined) return found;
    const lists = [];
    for (const r of [t, ...canonAlts(t)]) {
      for (let i = 2; i <= r.length - 2; i++) lists.push(this.exact.get(r.slice(i)));
    }
    found = mergeSorted(lists);
    if (this.splitEnds.size > TOLERANT_MEMO_CAP) this.splitEnds.clear();
    this.splitEnds.set(t, found);
    return found;
  }

  /** Positions of the script norms a misspelling of t could stand for (ascending). */
  tolerantAt(t) {
    let found = this.tolerant.get(t);
    if (found !== undefined) return found;
    const n = t.length;
    const counts = letterCounts(t);
    const lists = [];
    for (let m = n - 2; m <= n + 2; m++) {
      if (m === n - 2 && m < 8) continue;
      if (m === n - 1 && m < 5) continue;
      if (m >= n && n < 5) continue;
      if (m === n + 2 && n < 8) continue;
      const byNorm = this.byLength.get(m);
      if (byNorm === undefined) continue;
      const budget = Math.min(n, m) >= 8 ? 2 : 1;
      for (const [normText, entry] of byNorm) {
        if (normText === t) continue;
        if (bagDistance(counts, entry.counts) > budget) continue;
        if (wordsEqual(normText, t)) lists.push(entry.positions);
      }
    }
    if (lists.length === 0) found = [];
    else if (lists.length === 1) found = lists[0];
    else found = [...new Set(lists.flat())].sort((a, b) => a - b);
    if (this.tolerant.size > TOLERANT_MEMO_CAP) this.tolerant.clear();
    this.tolerant.set(t, found);
    return found;
  }
}

/**
 * The match that ends at spoken position p and heard index h, or null:
 * { words, tokens, exact }. No sound-alikes: recovery stays strict.
 */
function followerStep(spoken, p, buf, h, minP, minH) {
  const w = spoken[p];
  const t = buf[h];
  if (followerEqual(w, t)) return { words: 1, tokens: 1, exact: followerExact(w, t) };
  const k = followerHeardGroup(w, buf, h, minH);
  if (k > 0) return { words: 1, tokens: k, exact: true };
  const g = followerScriptGroup(spoken, p, t, minP);
  if (g > 0) return { words: g, tokens: 1, exact: true };
  return null;
}

/** Ascending positions without duplicates from several ascending lists (absent ones skipped). */
function mergeSorted(lists) {
  const present = lists.filter((l) => l && l.length);
  if (present.length === 0) return new Int32Array(0);
  if (present.length === 1) return Int32Array.from(present[0]);
  let total = 0;
  for (const l of present) total += l.length;
  const all = new Int32Array(total);
  let at = 0;
  for (const l of present) {
    all.set(l, at);
    at += l.length;
  }
  all.sort();
  let n = 0;
  for (let i = 0; i < all.length; i++) if (n === 0 || all[i] !== all[n - 1]) all[n++] = all[i];
  return all.slice(0, n);
}

/** Positions where a word heard as the tokens up to index h ends (twenty twenty six for 2026), for 2 to 7 tokens. */
function joinedEnds(index, buf, h) {
  const lists = [];
  let joined = buf[h];
  for (let k = 2; k <= 7 && h - k + 1 >= 0; k++) {
    joined = buf[h - k + 1] + joined;
    const list = index.exactAt(joined);
    if (list && list.length) lists.push(list);
  }
  return lists;
}

/** Whether the ascending list holds v, searching on from list[at] (returns the new search start, or -1 - start when absent). */
function holds(list, v, at) {
  let i = at;
  while (i < list.length && list[i] < v) i++;
  return i < list.length && list[i] === v ? i : -1 - i;
}

/**
 * Spoken positions at or after fromPos where a run could end on the latest
 * heard token. A run of several pieces that ends with the token matching one
 * word has its piece before that end on the word before it: such ends are kept
 * only where the word before can end a piece on the token before (or past the
 * discourse markers before it), a pair looked up rather than walked.
 */
export function followerEndpoints(index, buf, fromPos) {
  const h = buf.length - 1;
  const t = buf[h];
  let words = index.wordEndsAt(t);
  if (h >= 1 && words.length > PAIR_SCREEN_FROM) {
    const before = [];
    for (let c = h - 1; c >= 0; ) {
      before.push(index.singleEndsAt(buf[c]), ...joinedEnds(index, buf, c));
      const m = markerAt(buf, c);
      if (m === 0) break;
      c -= m;
    }
    const prev = mergeSorted(before);
    const kept = new Int32Array(words.length);
    let n = 0;
    let at = 0;
    for (let i = 0; i < words.length; i++) {
      const q = words[i];
      if (q < fromPos) continue;
      const r = q > 0 ? holds(prev, q - 1, at) : -1;
      at = r >= 0 ? r : -1 - r;
      if (r >= 0 || index.multiForm[q] || (q > 0 && index.multiForm[q - 1])) kept[n++] = q;
    }
    words = kept.subarray(0, n);
  }
  const all = mergeSorted([words, index.splitEndsAt(t), ...joinedEnds(index, buf, h)]);
  return all.subarray(lowerBound(all, fromPos));
}

/** followerScriptGroup with the token's readings given. */
function scriptGroupAt(spoken, p, readings, minP) {
  if (p - 1 < minP || p - 1 < 0) return 0;
  // Two words, without building the joined text: most positions fail here.
  const cur = spoken[p].norm;
  const prev = spoken[p - 1].norm;
  const two = prev.length + cur.length;
  let longer = false;
  for (const r of readings) {
    if (r.length < two || !r.endsWith(cur) || !r.startsWith(prev, r.length - two)) continue;
    if (r.length === two) return 2;
    longer = true;
  }
  if (!longer) return 0;
  let joined = cur;
  for (let k = 2; k <= 4 && p - k + 1 >= minP && p - k + 1 >= 0; k++) {
    joined = spoken[p - k + 1].norm + joined;
    if (readings.includes(joined)) return k;
    if (!readings.some((r) => r.endsWith(joined))) return 0;
  }
  return 0;
}

/**
 * Answers cheaply, per script norm and heard index, whether a match ending
 * there is impossible: not equal, no heard group can end on the token (no form
 * ends with it) and no script group can end on the word (no reading of the
 * token ends with the norm). Only single-form words are screened; the rest go
 * to the full test.
 */
export function stepScreen(buf, index) {
  const width = buf.length;
  // One scratch table per index, cleared per call: allocating it anew each time costs more than the walk.
  const size = index.normCount * width;
  if (!index.scratch || index.scratch.length < size) index.scratch = new Uint8Array(size);
  const memo = index.scratch;
  memo.fill(0, 0, size);
  const readings = buf.map((t) => [t, ...canonAlts(t)]);
  // Per norm and heard index: 1 impossible, 2 equal and exact, 3 equal and inexact, 4 only a group may match.
  const classify = (w, p, h) => {
    const at = index.normIds[p] * width + h;
    let v = memo[at];
    if (v === 0) {
      const t = buf[h];
      const n = w.norm;
      if (followerEqual(w, t)) v = followerExact(w, t) ? 2 : 3;
      else {
        const heardGroup = n.length > t.length && n.endsWith(t);
        const scriptGroup = readings[h].some((r) => r.length > n.length && r.endsWith(n));
        v = heardGroup ? (scriptGroup ? 6 : 4) : scriptGroup ? 5 : 1;
      }
      memo[at] = v;
    }
    return v;
  };
  // The heard indices a second piece may end on after a one-token first piece:
  // the token before it, and past any discourse markers the walk skips.
  const chain = [];
  for (let k = width - 2; k >= 0; ) {
    chain.push(k);
    const m = markerAt(buf, k);
    if (m === 0) break;
    k -= m;
  }
  const memoAt = (p, h) => {
    const v = memo[index.normIds[p] * width + h];
    return v === 0 ? classify(index.spoken[p], p, h) : v;
  };
  const ONE_EXACT = Object.freeze({ words: 1, tokens: 1, exact: true });
  const ONE_INEXACT = Object.freeze({ words: 1, tokens: 1, exact: false });
  return {
    /** followerStep, with single-form words answered from the memo. */
    step(spoken, i, k, minP) {
      if (index.multiForm[i]) return followerStep(spoken, i, buf, k, minP, 0);
      const v = classify(spoken[i], i, k);
      if (v === 1) return null;
      if (v === 2) return ONE_EXACT;
      if (v === 3) return ONE_INEXACT;
      // Not equal: only the groups the screen allowed.
      if (v !== 5) {
        const n = followerHeardGroup(spoken[i], buf, k, 0);
        if (n > 0) return { words: 1, tokens: n, exact: true };
      }
      if (v !== 4) {
        const g = scriptGroupAt(spoken, i, readings[k], minP);
        if (g > 0) return { words: g, tokens: 1, exact: true };
      }
      return null;
    },
    /**
     * True when a walk from endpoint q certainly stops after one piece: a plain
     * match there and no possible match for the word before it on any token
     * the walk would try. Such runs are discarded anyway.
     */
    lone(q, minP) {
      if (q - 1 < minP || index.multiForm[q] || index.multiForm[q - 1]) return false;
      const v = memoAt(q, width - 1);
      if (v !== 2 && v !== 3) return false;
      for (let c = 0; c < chain.length; c++) if (memoAt(q - 1, chain[c]) !== 1) return false;
      return true;
    },
    /** followerEqual of the word at i and token h. */
    equal(spoken, i, h) {
      if (index.multiForm[i]) return followerEqual(spoken[i], buf[h]);
      const v = classify(spoken[i], i, h);
      return v === 2 || v === 3;
    },
  };
}

// One index per spoken-word list: a rebuilt script has a new list.
const INDEXES = new WeakMap();

/** The index of a spoken-word list, built once per list. */
export function scriptIndexFor(spoken) {
  let index = INDEXES.get(spoken);
  if (index === undefined) {
    index = new ScriptIndex(spoken);
    INDEXES.set(spoken, index);
  }
  return index;
}
