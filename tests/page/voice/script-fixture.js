// Builds the follower's view of a script from plain text, the way the reader
// document does: one word record per token with a readable form (blank lines
// separate paragraphs), then the stage directions and matcher forms.

import { canonForms } from '../../../app/js/voice/words/normalize.js';
import { computeParenSpans, matcherWord } from '../../../app/js/voice/words/matcher-words.js';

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

// Each syllable differs from every other in both letters, so two words differ by at least two edits.
const SYL = ['ba', 'ke', 'di', 'fo', 'gu', 'ly'];

/** n (at most 216) distinct made-up words, from the i-th on, that no matcher confuses with each other. */
export function distinctText(n, from = 0) {
  const out = [];
  for (let i = from; i < from + n; i++) {
    out.push(SYL[Math.floor(i / 36) % 6] + SYL[Math.floor(i / 6) % 6] + SYL[i % 6]);
  }
  return out.join(' ');
}

/** A follower over the text with a settable clock; records moves, hints and diagnostics. */
export async function followerFor(text, opts = {}) {
  const { createFollower } = await import('../../../app/js/voice/follower/speech-follower.js');
  const clock = { t: 1000000 };
  const log = { moves: [], hints: [], diag: [] };
  const words = scriptWords(text);
  const f = createFollower({
    now: () => clock.t,
    onMove: (m) => log.moves.push(m),
    onHint: (h) => log.hints.push(h),
    diag: (kind, d) => log.diag.push({ kind, d }),
    ...opts,
  });
  f.state.words = words;
  f.scriptBuilt();
  return { f, clock, log, words, say: (s, quick = false) => f.advanceWith(heard(s), quick) };
}
