// A skipped paragraph: the reader came to the end of one paragraph and the words heard since
// open another one further on. Reading on from a paragraph's first words is how a person skips,
// so such a landing needs far less evidence than a jump to anywhere: the paragraph's opening
// words heard exactly, then enough of it read loosely, and no other paragraph (the expected
// next one included) that the words fit as well. DOM-free and stateless.

import { isContentWord } from './alignment.js';
import { followerEqual } from '../words/equality.js';
import { looseRunFrom } from './loose-follow.js';

// The reader is at the end of its paragraph when its next paragraph starts this few words on.
const LANDING_NEAR_END = 6;
// Paragraph starts up to this many words past the reader are looked at.
const LANDING_REACH = 600;
// The opening: the paragraph's first word and this many of its first words in all, in order
// (of the first LANDING_OPENING + 1), one of them a content word.
const LANDING_OPENING = 3;
// Then, read loosely from the opening on: this many matched words, this many of them content words.
const LANDING_MATCHED = 5;
const LANDING_CONTENT = 3;
// Heard tokens before the opening that may belong to the end of the paragraph left.
export const LANDING_LEAD = 4;

const STARTS = new WeakMap();

/** Spoken positions where a paragraph starts, ascending (cached per spoken list). */
export function paragraphStarts(spoken) {
  let starts = STARTS.get(spoken);
  if (starts === undefined) {
    const list = [];
    for (let p = 0; p < spoken.length; p++) if (p === 0 || spoken[p].para !== spoken[p - 1].para) list.push(p);
    starts = Int32Array.from(list);
    STARTS.set(spoken, starts);
  }
  return starts;
}

/**
 * The index of the first heard token from which the paragraph's opening at s is heard, or -1:
 * its first word exactly, then at least LANDING_OPENING - 1 of the next LANDING_OPENING words
 * in order (a dropped "the" does not hide a paragraph), one of the words matched a content word.
 */
function openingAt(spoken, s, tokens) {
  if (s + LANDING_OPENING > spoken.length) return -1;
  const last = Math.min(LANDING_LEAD, tokens.length - LANDING_OPENING);
  for (let h = 0; h <= last; h++) {
    if (!followerEqual(spoken[s], tokens[h])) continue;
    let content = isContentWord(spoken[s].norm);
    let matched = 1;
    let k = h + 1;
    for (let p = s + 1; p <= s + LANDING_OPENING && p < spoken.length && k < tokens.length && k <= h + LANDING_OPENING; p++) {
      if (followerEqual(spoken[p], tokens[k])) {
        matched++;
        if (isContentWord(spoken[p].norm)) content = true;
        k++;
      }
    }
    if (matched >= LANDING_OPENING && content) return h;
  }
  return -1;
}

/** The heard tokens read as the paragraph at s: { start: s, pos, matched } or null. */
function landingRun(spoken, s, tokens) {
  const h = openingAt(spoken, s, tokens);
  if (h < 0) return null;
  const rest = tokens.slice(h);
  const r = looseRunFrom(spoken, s, rest, rest.length + 6);
  if (r === null || r.first !== s || r.tok < rest.length - 2) return null;
  if (r.matched < LANDING_MATCHED || r.content < LANDING_CONTENT) return null;
  return { start: s, pos: r.pos, matched: r.matched };
}

/**
 * Where the heard tokens (oldest first, since the follower last had its place) land when the
 * reader at spoken position p0 skipped to a later paragraph: { start, pos, matched } or null.
 * Null too when the reader is not at the end of its paragraph, or when the words fit the
 * expected next paragraph or a second one.
 */
export function paragraphLanding(spoken, p0, tokens) {
  if (tokens.length < LANDING_MATCHED) return null;
  const starts = paragraphStarts(spoken);
  let i = 0;
  while (i < starts.length && starts[i] < p0) i++;
  if (i >= starts.length || starts[i] - p0 > LANDING_NEAR_END) return null;
  let found = null;
  for (let j = i; j < starts.length && starts[j] - p0 <= LANDING_REACH; j++) {
    const run = landingRun(spoken, starts[j], tokens);
    if (run === null) continue;
    if (j === i || found !== null) return null;
    found = run;
  }
  return found;
}
