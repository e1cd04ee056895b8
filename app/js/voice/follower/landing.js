// The follower's moves that find the reader again away from the words near it: a loose resync
// over noisy speech, a landing in a later paragraph, and the alignment track's place for a whole
// hypothesis. DOM-free; each function takes the follower's record (see record.js).

import { followerExact, isContentWord } from './alignment.js';
import { looseResyncEnd } from './loose-follow.js';
import { paragraphLanding } from './paragraph-landing.js';
import { nextWps } from './place.js';
import {
  RECENT_WORDS, RESYNC_REACH, emptyHeard, entersParagraph, holdShown, isEcho, placeAfter, rememberMatched, resetRecovery,
  resetTrack, showMove,
} from './record.js';
import { FREE as TRACK_FREE } from './track.js';

export const MAX_AUTO_ADVANCE = 24;
// A loose resync needs this many consistent deliveries.
const RESYNC_DELIVERIES = 2;
// A landing in a later paragraph is taken once this many deliveries in a row agree on it.
const LANDING_DELIVERIES = 2;

/** Puts the reader after spoken position pos, read from start on, with the evidence begun anew. */
function placeFound(f, start, pos, t) {
  rememberMatched(f, Math.max(start, pos - RECENT_WORDS + 1), pos);
  placeAfter(f, pos);
  emptyHeard(f);
  f.state.lastAdvTs = t;
  resetRecovery(f, t);
}

/** Puts the reader after spoken position pos, found again from the heard run that began at start. */
function landAt(f, start, pos, t, found, move) {
  const from = f.state.currentIdx;
  placeFound(f, start, pos, t);
  f.diag('follower-recovered', { from, to: f.state.currentIdx, ...found });
  showMove(f, move);
}

/**
 * Noisy speech that fits no run near the reader: the words heard since the
 * follower last had its place, read loosely against the plausible stretch
 * ahead. The same clear ending, extended by the next delivery, moves the reader.
 */
export function looseResync(f, p0, t, freshCount) {
  const elapsed = Math.max(0, (t - f.recovery.anchorTs()) / 1000);
  const reach = Math.min(RESYNC_REACH, MAX_AUTO_ADVANCE + Math.ceil(5 * elapsed));
  const e = looseResyncEnd(f.spoken(), p0, p0 + reach, f.recovery.buffer());
  if (e === null || e.pos - p0 <= 3 || isEcho(f, f.normsBetween(e.from, e.pos))) {
    f.looseCand = null;
    return false;
  }
  const cand = f.looseCand;
  if (cand !== null && e.pos >= cand.pos && e.pos - cand.pos <= freshCount + 3) {
    f.looseCand = { pos: e.pos, deliveries: cand.deliveries + 1 };
  } else {
    f.looseCand = { pos: e.pos, deliveries: 1 };
  }
  if (f.looseCand.deliveries < RESYNC_DELIVERIES) return false;
  landAt(f, e.from, e.pos, t, { words: e.matched, afterSec: Math.round(elapsed) }, 'resync');
  return true;
}

/**
 * The heard words since the follower last had its place open a later paragraph (see
 * paragraph-landing.js): 'moved' once consecutive deliveries agree on it, 'held' while one is
 * being confirmed (no small move near the reader meanwhile), else null.
 */
export function paragraphSkip(f, p0, t) {
  const land = paragraphLanding(f.spoken(), p0, f.recovery.buffer());
  if (land === null || isEcho(f, f.normsBetween(land.start, land.pos))) {
    f.landingCand = null;
    return null;
  }
  const prev = f.landingCand;
  const same = prev !== null && prev.start === land.start && land.pos >= prev.pos;
  f.landingCand = { start: land.start, pos: land.pos, deliveries: same ? prev.deliveries + 1 : 1 };
  if (f.landingCand.deliveries < LANDING_DELIVERIES) return 'held';
  landAt(f, land.start, land.pos, t, { words: land.matched, afterSec: 0, paragraph: true }, 'landing');
  return 'moved';
}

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
 * clearly behind (see track.js for when).
 */
export function followHypothesis(f, tokens, isFinal) {
  if (!f.readerOpen() || !f.state.words.length || !Array.isArray(tokens)) return;
  if (!f.spoken().length) return;
  if (f.track === null || f.track.spoken !== f.spoken()) resetTrack(f);
  const since = f.state.lastAdvTs ? Math.max(0, (f.now() - f.state.lastAdvTs) / 1000) : 0;
  const to = f.track.hear(tokens, isFinal, f.pos0(), since);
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
