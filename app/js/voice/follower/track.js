// When the alignment track may move the reader: its place a few words on is taken as it comes;
// a longer move needs proof that grows with how little the time since the last move explains it.
// DOM-free.

import { createAlignmentTrack } from './alignment-track.js';
import { DISFLUENCY, STOP } from './alignment.js';

// Up to STEP words either way need nothing more.
const STEP = 3;
// Ahead, as many more as WPS words a second since the last move explain (FREE at most), when the
// place leads the places near the reader at all (FREE_LEAD: more matched than missed).
const WPS = 3;
export const FREE = 8;
const FREE_LEAD = 1;
// A longer move needs its place to lead every place near the reader by LEAD (about three clean
// words more than any reading that stays), and every place more than APART from it too, so that
// a refrain read again or a phrase said elsewhere, which fit two places equally, move nothing. It
// goes no further than AHEAD words on or BACK words back, and waits for the next hypothesis to
// go on from it: a quote of a later sentence must not carry the reader there.
const LEAD = 5;
const APART = 8;
const BACK = 64;
// A reader who skips goes on at the start of a paragraph: a long move ahead into the first
// OPENING words of a later one needs only LANDING_LEAD and no second hypothesis.
const OPENING = 12;
const LANDING_LEAD = 4;
// A reader who skipped as far as the reach reads on while the track gathers the proof: it looks
// this many words further.
const READ_ON = 40;

/** spoken: the script's spoken words; ahead: the furthest a skip may go on (the resync's reach). */
export function createTrackFollow(spoken, ahead) {
  const track = createAlignmentTrack(spoken);
  let place = 0;
  // A long move's place, waiting for the next hypothesis to go on from it.
  let pending = null;

  /** The first word of the paragraph place k lies in the first OPENING words of, else -1. */
  function openingOf(k) {
    for (let j = k - 1; j >= 0 && j >= k - OPENING; j--) if (j === 0 || spoken[j].para !== spoken[j - 1].para) return j;
    return -1;
  }

  function reset(at) {
    place = Math.max(0, Math.min(spoken.length, at));
    pending = null;
    track.reset(place);
  }

  function heardPlace(tokens) {
    track.hear(tokens);
    return track.place(place, place - BACK, place + ahead + READ_ON);
  }

  /**
   * The place of an interim that ends on the word still being said, often heard by its first
   * sound as a short common word ("to" for "travelled to"): that word may take the place one
   * word past where the words before it leave it, never further, so it never claims the words
   * between as read on its own.
   */
  function openEndPlace(tokens) {
    const spoken = tokens.filter((t) => typeof t === 'string' && t && !DISFLUENCY.has(t));
    if (!spoken.length || !STOP.has(spoken[spoken.length - 1])) return heardPlace(spoken);
    const before = heardPlace(spoken.slice(0, -1));
    const settled = track.save();
    const best = heardPlace(spoken.slice(-1));
    if (best <= before + 1) return best;
    track.restore(settled);
    return before;
  }

  /**
   * A hypothesis (its tokens; whether it is final), the reader's place (spoken words read), the
   * seconds since it last moved and whether the last token is the interim's last word, which may
   * still be being said: the place to move the reader to, or null.
   */
  function hear(tokens, isFinal, reader, since, lastOpen = false) {
    // The reader moved by other evidence (on, or back to a re-read): the track goes on from there.
    if (Math.abs(reader - place) > STEP) reset(reader);
    const saved = isFinal ? null : track.save();
    const best = lastOpen ? openEndPlace(tokens) : heardPlace(tokens);
    const d = best - place;
    const lead = () => track.lead(best, place, STEP);
    const free = Math.min(FREE, STEP + Math.floor(WPS * since));
    let sure = Math.abs(d) <= STEP || (d > 0 && d <= free && lead() >= FREE_LEAD);
    // The hypothesis after a long move's goes on from its place: the move is taken.
    const goesOn = pending !== null && best >= pending && best - pending <= tokens.length + STEP;
    // A later paragraph than the reader's.
    const landing = d > 0 && openingOf(best) > place;
    const need = landing ? LANDING_LEAD : LEAD;
    const long = !sure && !goesOn && lead() >= need && track.unique(best, APART) >= need;
    if (saved) track.restore(saved);
    if (!sure && (goesOn || (long && landing))) sure = true;
    pending = long && !landing ? best : null;
    // A place a little behind is a word heard again or taken back, never a re-read.
    if (!sure || !(d > 0 || d < -STEP)) return null;
    place = best;
    track.anchor(place);
    return place === reader ? null : place;
  }

  return { spoken, reset, hear, place: () => place };
}
