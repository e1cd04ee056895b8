// Seeded generator of scripts and of simulated reads of them.
//
// A script is plain text (sentences of common English words, invented content
// words, names and numbers). A read is the list of words a speaker says, each
// with the spoken position the reader has reached after saying it (the truth)
// and the time it was said; deliveries group the heard words as a browser
// engine (1-3 words) or a cloud engine (4-10 words) would hand them over.

import { HOMOPHONES } from '../../app/js/voice/words/equality.js';
import { soundKeyOf } from '../../app/js/voice/words/equality.js';
import { norm } from '../../app/js/voice/words/normalize.js';

export function rng(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  next.int = (lo, hi) => lo + Math.floor(next() * (hi - lo + 1));
  next.pick = (list) => list[Math.floor(next() * list.length)];
  next.chance = (p) => next() < p;
  return next;
}

const FUNCTION_WORDS = (
  'the a an and to of in it is i you that on for at as we be so if or but my your this ' +
  'with from by not are was were have has had will would can could should they them their there ' +
  'he she his her our us what when where which who how why all some any more most very just then ' +
  'than also only into over after before about because while each every other such no yes here now'
).split(' ');

const CONTENT_WORDS = (
  'people time year way day thing world life hand part child eye woman place work week case point ' +
  'number group problem fact money story light night water sound music voice camera screen picture ' +
  'market business company system program question answer moment reason result change power house ' +
  'family friend school student teacher country city street morning evening summer winter river ' +
  'mountain garden window door table paper letter message signal station energy history science ' +
  'future project product service customer team leader member meeting plan idea choice chance ' +
  'simple little great small large young early late strong quiet bright careful honest clear ' +
  'important different possible certain several recent special public private natural original ' +
  'make know think take come want look give find tell ask seem feel leave call keep begin show ' +
  'hear play move live believe bring happen write provide stand lose meet include continue learn ' +
  'change lead understand watch follow stop create speak read spend grow open walk offer remember ' +
  'consider appear build stay fall reach remain suggest raise pass report decide explain develop ' +
  'weather whether peace piece right write week weak made maid sale sail tail tale road rode ' +
  'steel steal scene seen plain plane flower flour knight night whole hole meet meat sea see ' +
  'through threw wood would pair pear fair fare bare bear hour sum some'
).split(' ');

const SYLLABLES = (
  'ka lo ri ta men dor vel sa ni ber gan tu mo ra lin ves par quo dal fen rik sol mar ten ' +
  'cor bel vin ash ol ur em in ad ex tor gal pen hal nor strat plen cris dro fal gor'
).split(' ');

function inventWord(r, syllables) {
  let s = '';
  for (let i = 0; i < syllables; i++) s += r.pick(SYLLABLES);
  return s;
}

/** Numbers written with digits and how a speaker says them. */
export const NUMBERS = [
  ['2026', 'twenty twenty six'],
  ['1999', 'nineteen ninety nine'],
  ['$3', 'three dollars'],
  ['15%', 'fifteen percent'],
  ['3:30', 'three thirty'],
  ['21st', 'twenty first'],
  ['250', 'two hundred fifty'],
  ['$9.99', 'nine ninety nine'],
  ['1,000', 'one thousand'],
  ['48', 'forty eight'],
  ['2.5', 'two point five'],
  ['12', 'twelve'],
];

/**
 * A script of about n words. opts: names (share of name words), numbers
 * (share of number words), refrain (a sentence repeated `refrain` times), invented (the
 * draw weight of each invented word, 1 by default; a common content word weighs 4).
 */
export function makeScript(seed, n, opts = {}) {
  const r = rng(seed);
  const vocab = [];
  // Zipf-like weights: function words dominate, then content words, then rare invented words.
  for (const w of FUNCTION_WORDS) vocab.push([w, 30]);
  for (const w of CONTENT_WORDS) vocab.push([w, 4]);
  const invented = opts.invented === undefined ? 1 : opts.invented;
  for (let i = 0; i < 900; i++) vocab.push([inventWord(r, r.int(2, 3)), invented]);
  const names = [];
  for (let i = 0; i < 12; i++) {
    const w = inventWord(r, r.int(2, 3));
    names.push(w[0].toUpperCase() + w.slice(1));
  }
  const total = vocab.reduce((s, x) => s + x[1], 0);
  const draw = () => {
    let x = r() * total;
    for (const [w, k] of vocab) {
      x -= k;
      if (x < 0) return w;
    }
    return vocab[0][0];
  };
  const COMMON = [['thank', 'you', 'all'], ['at', 'the', 'end', 'of', 'the', 'day'], ['on', 'the', 'other', 'hand']];
  const sentence = () => {
    const len = r.int(6, 16);
    const out = [];
    // Common phrases that recur all through the script.
    if (opts.common && r.chance(opts.common)) out.push(...r.pick(COMMON));
    for (let i = out.length; i < len; i++) {
      if (i > 0 && r.chance(opts.names || 0)) out.push(r.pick(names));
      else if (i > 0 && r.chance(opts.numbers || 0)) out.push(r.pick(NUMBERS)[0]);
      else out.push(draw());
    }
    out[0] = out[0][0].toUpperCase() + out[0].slice(1);
    out[out.length - 1] += r.chance(0.15) ? '?' : '.';
    return out;
  };
  const text = [];
  let refrain = null;
  const refrainAt = [];
  if (opts.refrain) {
    refrain = [];
    while (refrain.length < 12) refrain.push(...sentence());
    refrain = refrain.slice(0, 12);
    refrain[refrain.length - 1] = refrain[refrain.length - 1].replace(/[.?]$/, '') + '.';
  }
  const gap = opts.refrain ? Math.floor(n / (opts.refrain + 1)) : Infinity;
  let nextRefrain = gap;
  while (text.length < n) {
    if (refrain && text.length >= nextRefrain && refrainAt.length < opts.refrain) {
      refrainAt.push(text.length);
      text.push(...refrain);
      nextRefrain += gap;
    } else {
      text.push(...sentence());
    }
  }
  return { text: text.join(' '), names, refrainAt, refrainLength: refrain ? refrain.length : 0, vocab: vocab.map((x) => x[0]) };
}

/** Homophone mates and sound-alikes of a vocabulary, for the noisy reads. */
export function confusions(vocab) {
  const byGroup = new Map();
  for (const [w, g] of HOMOPHONES) {
    if (!byGroup.has(g)) byGroup.set(g, []);
    byGroup.get(g).push(w);
  }
  const homophoneOf = (w) => {
    const g = HOMOPHONES.get(w);
    if (g === undefined) return null;
    const mates = byGroup.get(g).filter((x) => x !== w);
    return mates.length ? mates : null;
  };
  const byKey = new Map();
  for (const w of vocab) {
    const k = soundKeyOf(w);
    if (k.length < 2) continue;
    if (!byKey.has(k)) byKey.set(k, []);
    if (!byKey.get(k).includes(w)) byKey.get(k).push(w);
  }
  const soundAlikeOf = (w) => {
    const k = soundKeyOf(w);
    const list = (byKey.get(k) || []).filter((x) => x !== w && Math.abs(x.length - w.length) <= 1);
    return list.length ? list : null;
  };
  return { homophoneOf, soundAlikeOf };
}

const FILLERS = ['um', 'uh', 'er', 'hmm'];

/** A misspelling a recogniser might make: one letter changed, the first kept. */
function misspell(r, w) {
  if (w.length < 5) return w;
  const i = r.int(1, w.length - 1);
  const letters = 'abcdefghijklmnopqrstuvwxyz';
  let c = r.pick(letters);
  if (c === w[i]) c = c === 'e' ? 'a' : 'e';
  return w.slice(0, i) + c + w.slice(i + 1);
}

const SHORT_INSERTS = ['the', 'a', 'and', 'in', 'i', 'it', 'to', 'of', 'uh', 'is'];

/**
 * A small-vocabulary recogniser's errors, at a word error rate wer: script
 * words it knows are substituted by sound-alikes or words that begin alike,
 * short words are dropped, short words are inserted, and a word is split into
 * two known words or two words merged into one. Words it does not know (the
 * names) are heard as one or two known words beginning with the same letter;
 * rare words are misheard more often than common ones. Returns the tokens heard for the word at p and how
 * many script words they cover.
 */
export function recogniserTokens(r, spoken, p, wer, conf, known) {
  const n = spoken[p].norm;
  const alike = (w, exclude) => {
    const list = known.byFirst.get(w[0]) || known.all;
    let pick = r.pick(list);
    for (let i = 0; i < 4 && (pick === exclude || Math.abs(pick.length - w.length) > 2); i++) pick = r.pick(list);
    return pick;
  };
  const out = [];
  if (r.chance(wer * 0.12)) out.push(r.pick(SHORT_INSERTS));
  if (known.names.has(n)) {
    // Out of vocabulary: always misheard, mostly as pieces.
    if (!r.chance(Math.min(1, 1.6 * wer))) return { tokens: out.concat(misspell(r, n)), words: 1 };
    if (n.length >= 6 && r.chance(0.6)) return { tokens: out.concat(alike(n.slice(0, 3)), alike(n.slice(3))), words: 1 };
    return { tokens: out.concat(alike(n)), words: 1 };
  }
  const rare = !known.set.has(n);
  if (!r.chance(wer * (rare ? 1.3 : 0.8))) return { tokens: out.concat(n), words: 1 };
  const x = r();
  if (x < 0.3 && n.length <= 4) return { tokens: out, words: 1 }; // dropped
  if (x < 0.42 && p + 1 < spoken.length && n.length + spoken[p + 1].norm.length <= 9) {
    return { tokens: out.concat(alike(n + spoken[p + 1].norm)), words: 2 }; // merged
  }
  if (x < 0.52 && n.length >= 6) return { tokens: out.concat(alike(n.slice(0, 3)), alike(n.slice(3))), words: 1 }; // split
  const h = x < 0.7 ? conf.homophoneOf(n) || conf.soundAlikeOf(n) : null;
  return { tokens: out.concat(h ? r.pick(h) : alike(n, n)), words: 1 };
}

/** The words the modelled recogniser hears as themselves (the common ones, by first letter) and the names it does not know. */
export function knownWords(vocab, names) {
  const all = vocab.filter((w) => FUNCTION_WORDS.includes(w) || CONTENT_WORDS.includes(w));
  const byFirst = new Map();
  for (const w of all) {
    if (!byFirst.has(w[0])) byFirst.set(w[0], []);
    byFirst.get(w[0]).push(w);
  }
  return { all, byFirst, set: new Set(all), names: new Set(names.map((x) => norm(x))) };
}

/**
 * The speech of a read. `spoken` is the script's spoken word list (ReaderWords).
 * scenario: { noise, asr (a recogniser's word error rate), skips: [sizes], backs: [sizes],
 *   adlibs: [1..8], pauses: [s], every, refrainBack (after each refrain but the first, read the
 *   one before it again) }
 * style: 'browser' | 'cloud'. Returns a list of { tok, truth, t, kind }.
 */
export function simulateRead(seed, spoken, scenario, style, conf, vocab, refrains = null) {
  const r = rng(seed);
  const known = scenario.asr ? knownWords(vocab, (refrains && refrains.names) || []) : null;
  // [after this position, go back to that one]: the end of a refrain, the start of the one before.
  const backTo = [];
  if (scenario.refrainBack && refrains) {
    for (let j = 1; j < refrains.at.length; j++) backTo.push([refrains.at[j] + refrains.length, refrains.at[j - 1]]);
  }
  const noise = scenario.noise || 0;
  const events = [];
  let t = 0;
  const say = (tok, truth, kind = 'word') => {
    t += (0.3 + r() * 0.2) * 1000 * (tok.length > 8 ? 1.3 : 1);
    const n = norm(tok);
    if (n) events.push({ tok: n, truth, t, kind });
  };
  const disrupt = [];
  for (const k of scenario.skips || []) disrupt.push(['skip', k]);
  for (const k of scenario.backs || []) disrupt.push(['back', k]);
  for (const k of scenario.adlibs || []) disrupt.push(['adlib', k]);
  for (const k of scenario.pauses || []) disrupt.push(['pause', k]);
  for (const k of scenario.quotes || []) disrupt.push(['quote', k]);
  for (const k of scenario.pauseTwo || []) disrupt.push(['pauseTwo', k]);
  const every = scenario.every || 120;
  let nextDisrupt = scenario.firstAt || 60;
  let di = 0;
  let p = 0;
  const readEnd = Math.min(spoken.length, scenario.words ? scenario.words : spoken.length);
  const marks = [];
  const readWords = []; // the script words read, in order (for the word error rate)
  while (p < readEnd) {
    if (p >= nextDisrupt && di < disrupt.length * (scenario.rounds || 1)) {
      const [kind, k] = disrupt[di % disrupt.length];
      di++;
      if (kind === 'skip' && p + k < readEnd - 30) {
        p += k;
        marks.push({ kind, k, at: events.length, truth: p });
      } else if (kind === 'back' && p - k >= 0) {
        p -= k;
        marks.push({ kind, k, at: events.length, truth: p });
      } else if (kind === 'adlib') {
        for (let i = 0; i < k; i++) say(r.pick(vocab), p, 'adlib');
        marks.push({ kind, k, at: events.length, truth: p });
      } else if (kind === 'pause') {
        t += k * 1000;
        marks.push({ kind, k, at: events.length, truth: p });
      } else if (kind === 'quote' && p + k + 12 < spoken.length) {
        // A sentence of the script k words on, said here (a quote): off the script at this point.
        for (let i = 0; i < 12; i++) say(spoken[p + k + i].raw.replace(/[.?!,]+$/, ''), p, 'adlib');
        marks.push({ kind, k, at: events.length, truth: p });
      } else if (kind === 'pauseTwo') {
        // Silence, then two words that are not the next ones.
        t += k * 1000;
        for (let i = 0; i < 2; i++) say(r.pick(vocab), p, 'adlib');
        marks.push({ kind, k, at: events.length, truth: p });
      }
      nextDisrupt = p + every;
    }
    if (backTo.length && p >= backTo[0][0]) {
      const to = backTo.shift()[1];
      marks.push({ kind: 'refrain', k: p - to, at: events.length, truth: to });
      p = to;
    }
    const w = spoken[p];
    const truth = p + 1;
    readWords.push(w.norm);
    if (known) {
      const heardAs = recogniserTokens(r, spoken, p, scenario.asr, conf, known);
      heardAs.tokens.forEach((x, i) => say(x, i === heardAs.tokens.length - 1 ? p + heardAs.words : p));
      if (heardAs.words === 2) readWords.push(spoken[p + 1].norm);
      p += heardAs.words;
      continue;
    }
    let said = w.raw.replace(/[.?!,]+$/, '');
    const num = NUMBERS.find((x) => x[0] === said);
    if (num && style === 'cloud') {
      const parts = num[1].split(' ');
      parts.forEach((x, i) => say(x, i === parts.length - 1 ? truth : p));
      p++;
      continue;
    }
    if (noise > 0) {
      if (r.chance(noise * 0.2)) say(r.pick(FILLERS), p, 'filler');
      if (r.chance(noise * 0.15)) say(r.pick(vocab), p, 'insert');
      const n = w.norm;
      if (n.length <= 3 && ['the', 'a', 'an', 'and', 'to', 'of', 'in', 'it', 'is', 'that', 'on', 'for', 'at', 'as'].includes(n) && r.chance(noise * 0.5)) {
        p++;
        continue; // dropped short word
      }
      const x = r();
      if (x < noise * 0.3) {
        const h = conf.homophoneOf(n);
        if (h) said = r.pick(h);
      } else if (x < noise * 0.5) {
        const s = conf.soundAlikeOf(n);
        if (s) said = r.pick(s);
      } else if (x < noise * 0.7) {
        said = misspell(r, n);
      }
    }
    say(said, truth);
    p++;
  }
  return { events, marks, readEnd, readWords };
}

/** Groups the speech into deliveries: 1-3 words (browser) or 4-10 (cloud). */
export function deliveries(seed, events, style) {
  const r = rng(seed ^ 0x5bd1e995);
  const out = [];
  let i = 0;
  while (i < events.length) {
    let n = style === 'cloud' ? r.int(4, 10) : r.int(1, 3);
    const group = [];
    // A pause or a change of place ends a delivery early.
    while (n-- > 0 && i < events.length) {
      if (group.length && events[i].t - group[group.length - 1].t > 2000) break;
      group.push(events[i++]);
    }
    out.push({ tokens: group.map((e) => e.tok), truth: group[group.length - 1].truth, t: group[group.length - 1].t, first: i - group.length, last: i - 1 });
  }
  return out;
}
