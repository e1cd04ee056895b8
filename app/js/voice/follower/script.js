// The follower's view of the script: the spoken words (stage directions left out) of the
// reader's word list, and the mapping between spoken positions and word indexes. DOM-free.

import { spkPosAtOrAfter } from '../words/matcher-words.js';

// Spoken words per spoken-index list, shared by every follower of one build.
const SPOKEN = new WeakMap();

/**
 * state: the follower's state (its `words` and `currentIdx` are read); matcherIdxOf: the page's
 * spoken-index list of the current script record, or null to derive it from the words'
 * stage-direction marks. Cached by the identity of the list (or of the words when derived).
 */
export function createSpokenView(state, matcherIdxOf = null) {
  let cacheKey = null;
  let cacheWords = null;
  let cacheIdx = [];
  let cacheSpoken = [];

  function spoken() {
    const words = state.words;
    let mi = matcherIdxOf ? matcherIdxOf() : null;
    const key = mi || words;
    if (key !== cacheKey || words !== cacheWords) {
      if (!mi) {
        mi = [];
        for (let i = 0; i < words.length; i++) if (!words[i].paren) mi.push(i);
      }
      cacheKey = key;
      cacheWords = words;
      cacheIdx = mi;
      cacheSpoken = SPOKEN.get(mi);
      if (cacheSpoken === undefined || cacheSpoken.words !== words) {
        cacheSpoken = mi.map((i) => words[i]);
        cacheSpoken.words = words;
        SPOKEN.set(mi, cacheSpoken);
      }
    }
    return cacheSpoken;
  }
  const matcherIdx = () => (spoken(), cacheIdx);

  return {
    spoken,
    matcherIdx,
    /** The spoken position of the current word, or of the first spoken word after it. */
    pos0: () => spkPosAtOrAfter(state.currentIdx, matcherIdx()),
    /** The word index after spoken position pos: where the reader reads next. */
    wordAfter(pos) {
      const mi = matcherIdx();
      if (pos + 1 < mi.length) return mi[pos + 1];
      return Math.min(mi[pos] + 1, state.words.length - 1);
    },
    /** The norms of spoken positions from .. to (inclusive, clipped to the script). */
    normsBetween(from, to) {
      const list = spoken();
      const out = [];
      for (let p = Math.max(0, from); p <= to && p < list.length; p++) out.push(list[p].norm);
      return out;
    },
  };
}
