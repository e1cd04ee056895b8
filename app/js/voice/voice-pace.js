// Where the voice is between the words heard. The follower's current word is the one after the
// last word recognised, and that word ended a while ago: the recogniser's own delay, and in
// Thinking mode the wait for the next hypothesis to keep it. A reader who reads on has said more
// since then, and the speaking rate says how much. The eye line shows that word: at most two
// words past the current one, one word at a time, never past a sentence's or paragraph's end.
// DOM-free; positions are spoken positions.

import { pauseAfter } from './matcher-words.js';

export const PACE_AHEAD_MAX = 2;
// Words the elapsed time must cover beyond a whole word before the next one shows.
export const PACE_SLACK_WORDS = 0.3;
// The pause a reader takes after the end of a sentence, before reading on.
export const PACE_SENTENCE_PAUSE_MS = 300;
// The shown word steps on at most once in this time.
export const PACE_STEP_MS = 100;
// Only a short move forward on heard words is a reader reading on; after a jump or a step
// back the shown word waits for the next words heard.
export const PACE_MOVE_MAX = 8;

export function createVoicePace() {
  // The reading heard last: { pos, since } (since: when the last word heard ended, page time).
  let heard = null;
  // The word shown last: { pos, at } (at: when it was first shown).
  let shown = null;

  return {
    /** Heard words moved the current word from spoken position from to to; the last of them ended ageMs before t. */
    heard(from, to, t, ageMs) {
      const onward = to > from && to - from <= PACE_MOVE_MAX;
      heard = onward ? { pos: to, since: t - Math.max(0, ageMs) } : null;
      // Words already shown ahead stay shown while the heard words catch up with them.
      if (!onward || !shown || shown.pos < to || shown.pos > to + PACE_AHEAD_MAX) shown = null;
    },
    /** A chosen position, a new script or a new session: nothing is shown ahead. */
    clear() {
      heard = null;
      shown = null;
    },
    /** The spoken position to show at time t, for the current word's position pos at wps words a second. */
    at(pos, t, wps, spoken) {
      if (!heard || !(wps > 0)) return pos;
      if (heard.pos !== pos) {
        // Moved on by heard words not reported yet: what was shown ahead stays until they are.
        const onward = pos > heard.pos && pos - heard.pos <= PACE_MOVE_MAX;
        return onward && shown && shown.pos >= pos && shown.pos <= pos + PACE_AHEAD_MAX ? shown.pos : pos;
      }
      let elapsed = (t - heard.since) / 1000;
      if (pos > 0 && pauseAfter(spoken, pos - 1)) elapsed -= PACE_SENTENCE_PAUSE_MS / 1000;
      let ahead = Math.max(0, Math.min(PACE_AHEAD_MAX, Math.floor(elapsed * wps - PACE_SLACK_WORDS)));
      for (let k = 0; k < ahead; k++) {
        if (pauseAfter(spoken, pos + k)) {
          ahead = k;
          break;
        }
      }
      const from = shown ? shown.pos : pos;
      let want = Math.max(from, pos + ahead);
      if (want > from && shown && t - shown.at < PACE_STEP_MS) want = from;
      else if (want > from) want = from + 1;
      if (!shown || want !== shown.pos) shown = { pos: want, at: t };
      return want;
    },
  };
}
