// Lost-position recovery: when no strong run matches near the reader, the
// recent heard words are aligned against the whole script ahead. A run that
// keeps growing over several deliveries is taken once it is long enough and
// plausibly reachable; until then it is offered for a manual resync.

import { canonAlts } from './normalize.js';
import { wordsEqual } from './equality.js';
import {
  DISFLUENCY, followerEqual, followerExact, followerHeardGroup, followerScriptGroup, markerAt,
} from './alignment.js';

const RECOVER_RUN = 5;
const RECOVER_CONFIRM = 12;
export const RECOVER_DELIVERIES = 2;
const RECOVER_MAX_WPS = 5;
const RECOVER_MAX_MISSES = 2;
const RECOVER_OFFER_MS = 20000;
const RECOVER_BUF = 24;
const RECOVER_EDITS = 2;
// Beyond the plausible reading distance, a candidate needs one more matched
// piece per so many words of excess, up to RECOVER_CONFIRM + RECOVER_EXTRA_MAX.
const RECOVER_EXCESS_WORDS = 5;
const RECOVER_EXTRA_MAX = 8;
// A run ending this close behind the reader is no step back: reading on catches up with it.
const BACK_REACH = 24;
const TOLERANT_MEMO_CAP = 4096;
// Endpoint lists shorter than this are walked without the pair screen.
const PAIR_SCREEN_FROM = 32;
const AUTO_LIMIT = 24;
const CHIP_WORDS = 5;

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
function stepScreen(buf, index) {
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

/**
 * The recovery half of the follower. `core` gives access to the follower's
 * state and its move primitives (see follower-record.js).
 */
export function createRecovery(core) {
  let recoverBuf = [];
  // Per buffered token, the number of the delivery it came in.
  let recoverDel = [];
  let deliverySeq = 0;
  let recoverCand = null;
  let recoverOffer = null;
  let followAnchorTs = 0;
  function scriptIndex() {
    const spoken = core.spoken();
    let index = INDEXES.get(spoken);
    if (index === undefined) {
      index = new ScriptIndex(spoken);
      INDEXES.set(spoken, index);
    }
    return index;
  }

  /** Appends the delivery (fillers removed) and answers that fresh part. */
  function recoverPush(tokens) {
    const fresh = tokens.filter((t) => !DISFLUENCY.has(t));
    if (fresh.length) {
      deliverySeq++;
      recoverBuf = recoverBuf.concat(fresh);
      recoverDel = recoverDel.concat(fresh.map(() => deliverySeq));
      if (recoverBuf.length > RECOVER_BUF) {
        recoverBuf = recoverBuf.slice(recoverBuf.length - RECOVER_BUF);
        recoverDel = recoverDel.slice(recoverDel.length - RECOVER_BUF);
      }
    }
    return fresh;
  }

  /**
   * The best run ending at or after fromPos (starting no earlier than
   * minStart), or, with backBefore set, also one ending before backBefore
   * (the reader went back; it may start anywhere).
   */
  function recoverBest(fromPos, minStartAhead, backBefore = -1) {
    const buf = recoverBuf;
    if (buf.length < RECOVER_RUN) return null;
    const spoken = core.spoken();
    const idx = scriptIndex();
    let best = null;
    const screen = stepScreen(buf, idx);
    const markers = buf.map((_, k) => markerAt(buf, k));
    const ends = followerEndpoints(idx, buf, backBefore > 0 ? 0 : fromPos);
    for (let e = 0; e < ends.length; e++) {
      const q = ends[e];
      if (q >= backBefore && q < fromPos) continue;
      const minStart = q < backBefore ? 0 : minStartAhead;
      if (screen.lone(q, minStart)) continue;
      let i = q;
      let k = buf.length - 1;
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
      if (matched < RECOVER_RUN) continue;
      if (exact < matched - 1 - Math.floor(matched / 8)) continue;
      if (core.isEcho(core.normsBetween(i + 1, q))) continue;
      if (best === null || matched > best.matched) {
        // The deliveries the run's heard words came in: each of them fits the same alignment.
        const spans = recoverDel[recoverDel.length - 1] - recoverDel[k + 1] + 1;
        best = { start: i + 1, pos: q, matched, ambiguous: false, spans };
      } else if (matched === best.matched) {
        best.ambiguous = true;
      }
    }
    return best;
  }

  function dropCandidate(now) {
    if (recoverCand === null) return;
    recoverOffer = { pos: recoverCand.pos, at: now };
    recoverCand = null;
  }

  /** Runs for a delivery in which no run matched near the reader; true when it relocated. */
  function recoverStep(pos0, autoLimit, fresh) {
    const now = core.now();
    const caughtUp = recoverCand !== null && recoverCand.pos >= pos0 - BACK_REACH && recoverCand.pos < autoLimit;
    if (recoverCand !== null && (caughtUp || now - recoverCand.at > RECOVER_OFFER_MS)) {
      dropCandidate(now);
    }
    if (fresh.length > 0) {
      const best = recoverBest(autoLimit, pos0, pos0 - BACK_REACH);
      if (best === null) {
        if (recoverCand !== null) {
          recoverCand.misses++;
          if (recoverCand.misses >= RECOVER_MAX_MISSES) dropCandidate(now);
        }
      } else if (
        recoverCand !== null &&
        best.pos > recoverCand.pos &&
        best.start <= recoverCand.pos + 1 &&
        best.pos - recoverCand.pos <= fresh.length + 2
      ) {
        recoverCand.start = best.start;
        recoverCand.pos = best.pos;
        recoverCand.matched = best.matched;
        recoverCand.ambiguous = best.ambiguous;
        recoverCand.misses = 0;
        recoverCand.at = now;
        recoverCand.deliveries = Math.max(recoverCand.deliveries + 1, best.spans);
      } else if (recoverCand === null || best.pos !== recoverCand.pos) {
        const { spans, ...run } = best;
        recoverCand = { ...run, deliveries: spans, misses: 0, at: now };
        recoverOffer = null;
      }
    }
    const c = recoverCand;
    if (c !== null && !c.ambiguous && c.matched >= RECOVER_CONFIRM && c.deliveries >= RECOVER_DELIVERIES) {
      const elapsed = Math.max(0, (now - followAnchorTs) / 1000);
      // A skip is no reading speed: a long consistent run is taken past the
      // plausible distance when it has matched pieces to spare for the excess.
      const excess = c.pos - pos0 + 1 - (AUTO_LIMIT + RECOVER_MAX_WPS * elapsed);
      const needed = RECOVER_CONFIRM + Math.min(RECOVER_EXTRA_MAX, Math.ceil(Math.max(0, excess) / RECOVER_EXCESS_WORDS));
      if (c.matched >= needed) {
        const from = core.state.currentIdx;
        core.rememberMatched(Math.max(c.start, c.pos - 23), c.pos);
        core.placeAfter(c.pos);
        core.emptyHeard();
        recoverBuf = [];
        recoverDel = [];
        recoverCand = null;
        recoverOffer = null;
        core.state.lastAdvTs = now;
        followAnchorTs = now;
        core.diag('follower-recovered', {
          from, to: core.state.currentIdx, words: c.matched, afterSec: Math.round(elapsed),
        });
        core.hint(null);
        core.showMove('recovered');
        return true;
      }
    }
    followerHint(followerCandidate());
    return false;
  }

  /** The word index a manual resync would go to, or null. */
  function followerCandidate() {
    const now = core.now();
    let pos = null;
    if (recoverCand !== null) pos = recoverCand.pos;
    else if (recoverOffer !== null && now - recoverOffer.at < RECOVER_OFFER_MS) pos = recoverOffer.pos;
    const spoken = core.spoken();
    if (pos === null || pos < 0 || pos >= spoken.length) return null;
    return core.wordAfter(pos);
  }

  /** The chip's text for a target word index: the up to five spoken words before it. */
  function hintText(target) {
    const words = core.state.words;
    const raws = [];
    for (let i = target - 1; i >= 0 && raws.length < CHIP_WORDS; i--) {
      if (!words[i].paren) raws.unshift(words[i].raw);
    }
    return 'Heard you further on: \u201C\u2026' + raws.join(' ') + '\u201D';
  }

  function followerHint(target) {
    const words = core.state.words;
    const ok = target !== null && target !== undefined && Number.isInteger(target) &&
      target >= 0 && target < words.length && core.chipAllowed();
    core.hint(ok ? { target, text: hintText(target) } : null);
  }

  function acceptFollowerCandidate() {
    const target = followerCandidate();
    if (target === null) {
      core.hint(null);
      return false;
    }
    core.diag('follower-manual-resync', { from: core.state.currentIdx, to: target });
    core.setCurrent(target);
    core.jumpToCurrent();
    return true;
  }

  /** Empties the recovery buffer, drops candidate and offer, sets the anchor time. */
  function clearLost(anchorTs) {
    recoverBuf = [];
    recoverDel = [];
    recoverCand = null;
    recoverOffer = null;
    followAnchorTs = anchorTs;
    core.hint(null);
  }

  return {
    recoverPush,
    recoverBest,
    recoverStep,
    followerCandidate,
    followerHint,
    acceptFollowerCandidate,
    clearLost,
    anchorTs: () => followAnchorTs,
    buffer: () => recoverBuf,
    hasCandidate: () => recoverCand !== null,
    setAnchorTs: (t) => {
      followAnchorTs = t;
    },
    snapshot: () => ({
      recoverBuf: recoverBuf.slice(),
      recoverDel: recoverDel.slice(),
      recoverCand: recoverCand && { ...recoverCand },
      recoverOffer: recoverOffer && { ...recoverOffer },
      followAnchorTs,
    }),
    restore: (s) => {
      recoverBuf = s.recoverBuf.slice();
      recoverDel = s.recoverDel ? s.recoverDel.slice() : recoverBuf.map(() => 0);
      recoverCand = s.recoverCand && { ...s.recoverCand };
      recoverOffer = s.recoverOffer && { ...s.recoverOffer };
      followAnchorTs = s.followAnchorTs;
    },
    view: () => ({
      recoverBuf: recoverBuf.slice(),
      recoverCand: recoverCand && { ...recoverCand },
      recoverOffer: recoverOffer && { ...recoverOffer },
      followAnchorTs,
    }),
    scriptIndex,
  };
}
