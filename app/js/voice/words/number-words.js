// Spoken forms of written numbers: cardinals, years, ordinals, digit strings.
// Every function returns one joined token of a-z (no blanks).

export const ONES = Object.freeze([
  'zero', 'one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine',
  'ten', 'eleven', 'twelve', 'thirteen', 'fourteen', 'fifteen', 'sixteen',
  'seventeen', 'eighteen', 'nineteen',
]);

// Indexed by the tens digit; 0 and 1 are unused.
export const TENS = Object.freeze([
  '', '', 'twenty', 'thirty', 'forty', 'fifty', 'sixty', 'seventy', 'eighty', 'ninety',
]);

export const NUM_SCALES = Object.freeze([
  Object.freeze([1e9, 'billion']),
  Object.freeze([1e6, 'million']),
  Object.freeze([1e3, 'thousand']),
]);

export const ORD_IRREGULAR = Object.freeze([
  Object.freeze(['one', 'first']),
  Object.freeze(['two', 'second']),
  Object.freeze(['three', 'third']),
  Object.freeze(['five', 'fifth']),
  Object.freeze(['eight', 'eighth']),
  Object.freeze(['nine', 'ninth']),
  Object.freeze(['twelve', 'twelfth']),
]);

/** Words for n below 100; larger values come back as their decimal digits. */
export function numWord(n) {
  if (n < 20) return ONES[n];
  if (n >= 100) return String(n);
  const t = Math.floor(n / 10);
  const u = n % 10;
  return u === 0 ? TENS[t] : TENS[t] + ONES[u];
}

/** The joined cardinal of a non-negative integer. */
export function numWords(n) {
  if (n < 100) return numWord(n);
  if (n < 1000) {
    const rest = n % 100;
    return ONES[Math.floor(n / 100)] + 'hundred' + (rest === 0 ? '' : numWords(rest));
  }
  for (let i = 0; i < NUM_SCALES.length; i++) {
    const scale = NUM_SCALES[i][0];
    if (scale <= n) {
      const rest = n % scale;
      return numWords(Math.floor(n / scale)) + NUM_SCALES[i][1] + (rest === 0 ? '' : numWords(rest));
    }
  }
  return numWord(n);
}

/** The year reading: nineteenohfive, twentytwentysix, twothousandseven. */
export function yearWords(n) {
  const units = n % 10;
  if (n >= 2000 && n <= 2009) return units === 0 ? 'twothousand' : 'twothousand' + ONES[units];
  const rest = n % 100;
  const head = numWord(Math.floor(n / 100));
  if (rest === 0) return head + 'hundred';
  if (rest < 10) return head + 'oh' + ONES[units];
  return head + numWord(rest);
}

export function ordWords(n) {
  const card = numWords(n);
  for (let i = 0; i < ORD_IRREGULAR.length; i++) {
    const [end, ord] = ORD_IRREGULAR[i];
    if (card.endsWith(end)) return card.slice(0, card.length - end.length) + ord;
  }
  if (card.endsWith('y')) return card.slice(0, -1) + 'ieth';
  return card + 'th';
}

/** The word of each digit of a digit string, joined. */
export function digitWords(digits) {
  let out = '';
  for (let i = 0; i < digits.length; i++) {
    const d = digits.charCodeAt(i) - 48;
    if (d >= 0 && d <= 9) out += ONES[d];
  }
  return out;
}

function pushUnique(list, s) {
  if (!list.includes(s)) list.push(s);
}

/**
 * The readings of a written number, primary first, or null when it has none.
 * intDigits may hold grouping commas; decDigits is the part after the point
 * (omit it, or pass an empty string, for an integer).
 */
export function numberReadings(intDigits, decDigits) {
  let digits = String(intDigits ?? '');
  if (digits.indexOf(',') !== -1) digits = digits.split(',').join('');
  if (digits.length === 0 || digits.length > 12) return null;
  for (let i = 0; i < digits.length; i++) {
    const c = digits.charCodeAt(i);
    if (c < 48 || c > 57) return null;
  }
  const dec = decDigits == null ? '' : String(decDigits);
  if (dec.length > 0) {
    const whole = numberReadings(digits);
    const p = whole[0];
    const out = [p + 'point' + digitWords(dec)];
    if (dec === '5') out.push(p + 'andahalf');
    return out;
  }
  if (digits.length > 1 && digits.charCodeAt(0) === 48) return [digitWords(digits)];
  const v = Number(digits);
  const out = [];
  if ((v >= 1100 && v < 2000 && v % 100 !== 0) || (v >= 2000 && v < 2100)) out.push(yearWords(v));
  pushUnique(out, numWords(v));
  if (v > 2000 && v < 2010) pushUnique(out, 'twentyoh' + ONES[v % 10]);
  if (v >= 2010 && v < 2100) pushUnique(out, 'twothousandand' + numWord(v % 100));
  if (v >= 1100 && v < 10000 && v % 100 === 0 && v % 1000 !== 0) {
    pushUnique(out, numWord(v / 100) + 'hundred');
  }
  if (v > 100 && v < 1000 && v % 100 !== 0) {
    pushUnique(out, ONES[Math.floor(v / 100)] + 'hundredand' + numWord(v % 100));
  }
  if (v === 100 || v === 1000) pushUnique(out, 'a' + numWords(v).slice(3));
  return out;
}
