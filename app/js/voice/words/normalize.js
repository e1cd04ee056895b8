// One canonical token per word, for script words and heard words alike:
// numbers, money, times and ordinals spelled as spoken and joined, accents
// folded, case and punctuation dropped, contractions expanded.

import { ALIAS, FOLD, PRONOUN_S } from './abbreviations.js';
import {
  ONES, TENS, NUM_SCALES, ORD_IRREGULAR,
  numWord, numWords, yearWords, ordWords, digitWords, numberReadings,
} from './number-words.js';

export { ALIAS, FOLD, PRONOUN_S, ONES, TENS, NUM_SCALES, ORD_IRREGULAR };
export { numWord, numWords, yearWords, ordWords, digitWords, numberReadings };

export const CURRENCY = Object.freeze({
  '$': Object.freeze({ singular: 'dollar', plural: 'dollars', minorSingular: 'cent', minorPlural: 'cents' }),
  '£': Object.freeze({ singular: 'pound', plural: 'pounds', minorSingular: 'penny', minorPlural: 'pence' }),
  '€': Object.freeze({ singular: 'euro', plural: 'euros', minorSingular: 'cent', minorPlural: 'cents' }),
  '¥': Object.freeze({ singular: 'yen', plural: 'yen', minorSingular: null, minorPlural: null }),
});

const MAGNITUDE = Object.freeze({
  k: 'thousand',
  thousand: 'thousand',
  m: 'million',
  mn: 'million',
  million: 'million',
  b: 'billion',
  bn: 'billion',
  billion: 'billion',
  trillion: 'trillion',
});

/** Alternative readings by primary form; filled by canonForms, never cleared. */
export const CANON_ALTS = new Map();

const EMPTY = Object.freeze([]);
const ALIAS_MAP = new Map(Object.entries(ALIAS));
const FOLD_MAP = new Map(Object.entries(FOLD));
const PRONOUN_SET = new Set(PRONOUN_S);

const COMBINING_RE = /[\u0300-\u036f]/g;
const FOLD_RE = /[ßæœøłđðþı]/g;
// The typographic apostrophes are mapped before decomposition: NFKD turns the
// acute accent U+00B4 into a blank and a combining mark, which would split
// a word such as don´t.
const APOSTROPHE_RE = /[\u2018\u2019\u02bc\u0060\u00b4]/g;

const NUM = '(\\d{1,3}(?:,\\d{3})+(?!\\d)|\\d+)(?:\\.(\\d+))?';
const CURRENCY_RE = new RegExp(`^([$£€¥])${NUM}(k|mn|m|bn|b|thousand|million|billion|trillion)?$`);
const PERCENT_RE = new RegExp(`^${NUM}%$`);
const DEGREE_RE = new RegExp(`^${NUM}°[cf]?$`);
const ORDINAL_RE = /^(\d{1,12})(?:st|nd|rd|th)$/;
const DECADE_RE = /^'?(\d{2,4})s$/;
const TIME_RE = /^(\d{1,2}):(\d{2})(am|pm)?$/;
const NUMBER_RE = new RegExp(`^${NUM}$`);
const DIGIT_RUN_RE = new RegExp(NUM, 'g');
const CONTRACTION_RE = /^([a-z]+)(n't|'re|'ve|'ll|'m|'d|'s)$/;

function isLowerAlnum(c) {
  return (c >= 97 && c <= 122) || (c >= 48 && c <= 57);
}

function isDigit(c) {
  return c >= 48 && c <= 57;
}

// Characters allowed to lead a token: a-z 0-9 $ £ € ¥ & + @ '
function keepFront(c) {
  return isLowerAlnum(c) || c === 36 || c === 0xa3 || c === 0x20ac || c === 0xa5 ||
    c === 38 || c === 43 || c === 64 || c === 39;
}

// Characters allowed to end a token: a-z 0-9 % ° & + '
function keepBack(c) {
  return isLowerAlnum(c) || c === 37 || c === 0xb0 || c === 38 || c === 43 || c === 39;
}

function fold(s) {
  let ascii = true;
  for (let i = 0; i < s.length; i++) {
    if (s.charCodeAt(i) > 127) { ascii = false; break; }
  }
  if (ascii) {
    s = s.toLowerCase();
    return s.indexOf('`') === -1 ? s : s.replace(APOSTROPHE_RE, "'");
  }
  s = s.replace(APOSTROPHE_RE, "'").normalize('NFKD').replace(COMBINING_RE, '').toLowerCase();
  return s.replace(FOLD_RE, (ch) => FOLD_MAP.get(ch));
}

function strip(s) {
  let a = 0;
  let b = s.length;
  while (a < b && !keepFront(s.charCodeAt(a))) a++;
  while (b > a && !keepBack(s.charCodeAt(b - 1))) b--;
  // Leading apostrophes go, except a single one before a digit ('90s).
  let q = a;
  while (q < b && s.charCodeAt(q) === 39) q++;
  if (q > a) a = q < b && isDigit(s.charCodeAt(q)) ? q - 1 : q;
  while (b > a && s.charCodeAt(b - 1) === 39) b--;
  return a === 0 && b === s.length ? s : s.slice(a, b);
}

function primaryOf(intDigits) {
  return numberReadings(intDigits)[0];
}

function currencyForms(m) {
  const sym = m[1];
  const intDigits = m[2];
  const dec = m[3];
  const mag = m[4];
  const readings = numberReadings(intDigits);
  if (readings === null) return null;
  const cur = CURRENCY[sym];
  if (mag !== undefined) {
    const word = MAGNITUDE[mag];
    const n = readings[0] + (dec !== undefined ? 'point' + digitWords(dec) : '');
    return [n + word + cur.plural, n + word];
  }
  const value = Number(intDigits.split(',').join(''));
  const unit = value === 1 ? cur.singular : cur.plural;
  let cents = 0;
  if (dec !== undefined && dec.length <= 2 && cur.minorSingular !== null) {
    cents = Number(dec.length === 1 ? dec + '0' : dec);
  }
  if (cents === 0) return readings.map((r) => r + unit);
  const c = numWord(cents);
  const minor = cents === 1 ? cur.minorSingular : cur.minorPlural;
  if (value === 0) return [c + minor, 'zero' + c];
  const p = readings[0];
  return [p + unit + c + minor, p + c, p + unit + c, p + unit + 'and' + c + minor];
}

// A number too long to read keeps its digits, so the word never vanishes.
function readingsOrDigits(intDigits, dec) {
  const r = numberReadings(intDigits, dec);
  if (r !== null) return r;
  return [intDigits.split(',').join('') + (dec === undefined ? '' : dec)];
}

function numericForms(tok) {
  let m;
  const c0 = tok.charCodeAt(0);
  if (c0 === 36 || c0 === 0xa3 || c0 === 0x20ac || c0 === 0xa5) {
    m = CURRENCY_RE.exec(tok);
    return m === null ? null : currencyForms(m);
  }
  if (!isDigit(c0) && c0 !== 39) return null;
  const last = tok.charCodeAt(tok.length - 1);
  if (last === 37) {
    m = PERCENT_RE.exec(tok);
    return m === null ? null : readingsOrDigits(m[1], m[2]).map((r) => r + 'percent');
  }
  if ((m = DEGREE_RE.exec(tok)) !== null) {
    return readingsOrDigits(m[1], m[2]).map((r) => r + 'degrees');
  }
  if ((m = ORDINAL_RE.exec(tok)) !== null) return [ordWords(Number(m[1]))];
  if ((m = DECADE_RE.exec(tok)) !== null) {
    return numberReadings(m[1]).map((r) => (r.endsWith('y') ? r.slice(0, -1) + 'ies' : r + 's'));
  }
  if ((m = TIME_RE.exec(tok)) !== null) {
    const hour = numWord(Number(m[1]));
    const min = Number(m[2]);
    const suffix = m[3] === undefined ? '' : m[3];
    if (min === 0) return [hour + suffix, hour + 'oclock' + suffix];
    return [hour + (min < 10 ? 'oh' + ONES[min] : numWord(min)) + suffix];
  }
  if ((m = NUMBER_RE.exec(tok)) !== null) return numberReadings(m[1], m[2]);
  return null;
}

function readDigitRun(match, intDigits, dec) {
  const r = numberReadings(intDigits, dec);
  return r === null ? match : r[0];
}

// Spoken symbols become words; every other character outside a-z0-9 goes.
function joinToken(s) {
  let plain = true;
  for (let i = 0; i < s.length; i++) {
    if (!isLowerAlnum(s.charCodeAt(i))) { plain = false; break; }
  }
  if (plain) return s;
  let out = '';
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (isLowerAlnum(c)) out += s[i];
    else if (c === 38) out += 'and';
    else if (c === 43) out += 'plus';
    else if (c === 64) out += 'at';
    else if (c === 37) out += 'percent';
    else if (c === 0xb0) out += 'degrees';
  }
  return out;
}

function hasDigit(s) {
  for (let i = 0; i < s.length; i++) if (isDigit(s.charCodeAt(i))) return true;
  return false;
}

function finish(forms) {
  if (forms.length > 1) CANON_ALTS.set(forms[0], Object.freeze(forms.slice(1)));
  return forms;
}

function dedupe(list) {
  if (list.length < 2) return list;
  const out = [];
  for (const s of list) if (!out.includes(s)) out.push(s);
  return out;
}

/** The forms of a word: primary first, then alternative readings; [] when nothing readable remains. */
export function canonForms(word) {
  if (word === null || word === undefined) return [];
  let tok = strip(fold(String(word)));
  if (tok.length === 0) return [];

  if (hasDigit(tok)) {
    const nf = numericForms(tok);
    if (nf !== null && nf.length > 0) return finish(dedupe(nf));
  }

  let alt = null;
  if (tok.indexOf("'") !== -1) {
    if (tok === "can't") tok = 'cannot';
    else if (tok === "won't") tok = 'willnot';
    else if (tok === "shan't") tok = 'shallnot';
    else {
      const m = CONTRACTION_RE.exec(tok);
      if (m !== null) {
        const letters = m[1];
        switch (m[2]) {
          case "n't": tok = letters + 'not'; break;
          case "'re": tok = letters + 'are'; break;
          case "'ve": tok = letters + 'have'; break;
          case "'ll": tok = letters + 'will'; break;
          case "'m": tok = letters + 'am'; break;
          case "'d": tok = letters + 'would'; alt = letters + 'had'; break;
          case "'s":
            if (letters === 'let') tok = 'letus';
            else if (PRONOUN_SET.has(letters)) { tok = letters + 'is'; alt = letters + 'has'; }
            break;
        }
      }
    }
  }

  if (hasDigit(tok)) tok = tok.replace(DIGIT_RUN_RE, readDigitRun);
  tok = joinToken(tok);
  const aliased = ALIAS_MAP.get(tok);
  if (aliased !== undefined) tok = aliased;
  if (tok.length === 0) return [];
  return finish(alt === null || alt === tok ? [tok] : [tok, alt]);
}

/** The primary form of a word, or '' when nothing readable remains. */
export function norm(word) {
  const forms = canonForms(word);
  return forms.length === 0 ? '' : forms[0];
}

/** The alternative readings recorded for a primary form. */
export function canonAlts(token) {
  const alts = CANON_ALTS.get(token);
  return alts === undefined ? EMPTY : alts;
}
