// The alignment track's landing: the place a whole hypothesis of the speech engine puts the
// reader at, on top of the deliveries (see advance.js). DOM-free; each function takes the
// follower's record (see record.js).

import { isContentWord } from './alignment.js';
import { followerExact } from '../words/equality.js';
import { nextWps } from './place.js';
import { emptyHeard, entersParagraph, holdShown, placeAfter, placeFound, resetTrack, showMove } from './record.js';
import { FREE as TRACK_FREE } from './track.js';

/** Whether a content word among spoken words from..to is among the tokens exactly. */
function heardContent(spoken, from, to, tokens) {
  for (let p = Math.max(0, from); p <= to; p++) {
    if (isContentWord(spoken[p].norm) && tokens.some((t) => followerExact(spoken[p], t))) return true;
  }
  return false;
}

/**
 * A whole hypothesis of the speech engine (every word, the unfinished last one too), after its
 * words went through advanceWith: the alignment track reads it (an interim only on top of the
 * finals before it) and moves the reader to its place when that is ahead of the reader, or
 * clearly behind (see track.js for when). lastOpen: the last token is the interim's last word,
 * which may still be being said.
 */
export function followHypothesis(f, tokens, isFinal, lastOpen = false) {
  if (!f.readerOpen() || !f.state.words.length || !Array.isArray(tokens)) return;
  if (!f.spoken().length) return;
  if (f.track === null || f.track.spoken !== f.spoken()) resetTrack(f);
  const since = f.state.lastAdvTs ? Math.max(0, (f.now() - f.state.lastAdvTs) / 1000) : 0;
  const to = f.track.hear(tokens, isFinal, f.pos0(), since, lastOpen);
  if (to !== null) alignTo(f, to, tokens);
}

/**
 * Puts the reader at the alignment track's place (spoken words read), from the hypothesis'
 * tokens. A short move on into a later paragraph, which the track takes on little proof, and
 * without a content word of it heard exactly, moves the current word only: what is shown
 * holds (see holdShown) and the recovery goes on looking from the place last proven.
 */
function alignTo(f, place, tokens) {
  const t = f.now();
  const from = f.state.currentIdx;
  const before = f.pos0();
  const to = Math.min(place, f.spoken().length) - 1;
  if (f.state.lastAdvTs && place > before) f.state.wpsEst = nextWps(f.state.wpsEst, (t - f.state.lastAdvTs) / 1000, place - before);
  const unproven = place > before && place - before <= TRACK_FREE && entersParagraph(f, to) &&
    !heardContent(f.spoken(), before, to, tokens.slice(-TRACK_FREE));
  if (unproven) {
    holdShown(f);
    placeAfter(f, to);
    emptyHeard(f);
    f.state.lastAdvTs = t;
  } else {
    placeFound(f, 0, to, t);
  }
  // Only the long moves: the short ones come several a second and would crowd the ring.
  if (Math.abs(place - before) > 3) f.diag('follower-aligned', { from, to: f.state.currentIdx });
  showMove(f, 'aligned', !unproven);
}
