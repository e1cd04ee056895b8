// Builds the follower's view of a script from plain text, the way the reader
// document does: one word record per token with a readable form (blank lines
// separate paragraphs), then the stage directions and matcher forms.

import { canonForms } from '../../../app/js/voice/normalize.js';
import { computeParenSpans, matcherWord } from '../../../app/js/voice/matcher-words.js';

export function scriptWords(text) {
  const words = [];
  let prev = null;
  for (const block of String(text).split(/\n\s*\n/)) {
    const para = {};
    for (const raw of block.split(/\s+/)) {
      if (!raw) continue;
      const forms = canonForms(raw);
      if (!forms.length) continue;
      const w = matcherWord(raw, forms, prev, para);
      words.push(w);
      prev = w;
    }
  }
  computeParenSpans(words);
  return words;
}

/** Canonical tokens of spoken text, as an engine would deliver them. */
export function heard(text) {
  return String(text).split(/\s+/).map((t) => canonForms(t)[0]).filter(Boolean);
}
