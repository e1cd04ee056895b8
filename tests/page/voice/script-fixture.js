// Builds the follower's view of a script from plain text, the way the reader
// document does: one word record per token with a readable form, stage
// directions in parentheses marked, names and digit-written words flagged.

import { canonForms } from '../../../app/js/voice/normalize.js';

const SENTENCE_END = /[.!?:;\u2026]["'\u201D\u2019)\]]*$/;

export function scriptWords(text) {
  const words = [];
  let depth = 0;
  let prevRaw = null;
  for (const raw of String(text).split(/\s+/)) {
    if (!raw) continue;
    const forms = canonForms(raw);
    const opens = (raw.match(/\(/g) || []).length;
    const closes = (raw.match(/\)/g) || []).length;
    const inParen = depth > 0 || opens > 0;
    depth = Math.max(0, depth + opens - closes);
    if (!forms.length) {
      prevRaw = raw;
      continue;
    }
    const lead = raw.replace(/^[^A-Za-z0-9]+/, '');
    const sentenceStart = prevRaw === null || SENTENCE_END.test(prevRaw);
    const w = { norm: forms[0], raw, forms: forms.slice(), paren: inParen, parenStart: -1, parenEnd: -1 };
    if (forms.length > 1) w.alts = forms.slice(1);
    if (!sentenceStart && /^[A-Z]/.test(lead)) w.cap = true;
    if (/[0-9]/.test(raw)) w.num = true;
    words.push(w);
    prevRaw = raw;
  }
  return words;
}

/** Canonical tokens of spoken text, as an engine would deliver them. */
export function heard(text) {
  return String(text).split(/\s+/).map((t) => canonForms(t)[0]).filter(Boolean);
}
