// The eye line's pace: where the voice is between results, from the word times the speech
// engine sends and the reader's own rhythm. The last word heard in the script's order (a word
// made ready, or a later word of the same hypothesis that goes on from the current word exactly)
// is where the voice was when that word ended; each script word after it is expected to start
// after the reader's usual gap (their usual pause after a sentence) and to last as long as the
// reader takes for a word of its length. The eye line stands on the word the voice is expected
// to be on: it holds on a word while it is still being spoken (the last word heard too, before
// the current word is due) and steps on at its expected end, one word at a time. It is never
// two words ahead of the voice: the voice is at least on the last word heard, so the eye line
// goes one word past that word, and further only to words that have surely begun (PACE_SURE_MS)
// while results still come and have not heard the voice stop after the last word heard (a
// reader hesitating is silence in the results' audio), at most PACE_AHEAD past the current word.
//
// It never runs on where the voice has stopped: after a final result (the engine heard the
// voice stop) nothing is shown past the current word until more words are heard, and without
// a result for PACE_QUIET_MS nothing past the word after the last one heard is shown. Nor where the voice went elsewhere:
// a hypothesis whose words after the current word are not the script's next words (more than
// the last PACE_UNSETTLED, which the recogniser may still be settling) holds the eye line where
// it is, neither on nor back: it is the recogniser that lost the words, as often as
// the reader, and an eye line stepping back to the current word and on again at every misheard
// stretch fell behind the voice that read on.
//
// DOM-free; positions are spoken positions; t is page time in ms, word times are the engine's
// seconds of audio (start and end of each word, and the end of the audio a result covers).

import { commonOnly } from './alignment.js';
import { pauseAfter, sameParagraph } from '../words/matcher-words.js';

export const PACE_AHEAD = 2;
// A word more than one past the last word heard shows only once it is expected to have begun this long ago.
export const PACE_SURE_MS = 150;
// A word being said can be this far into the audio of a result before the result holds it.
const PACE_HEARD_LAG_MS = 600;
// Without a result for this long the voice has paused: the expected times stop running.
export const PACE_QUIET_MS = 500;
// The shown word steps on at most once in this time.
export const PACE_STEP_MS = 100;
// Words at the end of an interim that are not the script's next: this many may be the
// recogniser still settling the words just said; more are the voice elsewhere.
const PACE_UNSETTLED = 2;
// Only a short move on heard words is a reader reading on (see heard()).
const PACE_MOVE_MAX = 8;
// A word shows this long before it is expected to start.
const PACE_EARLY_MS = 0;
// The reader's rhythm before any word times: ms per letter, gap between words, pause after a sentence.
const PACE_DEFAULT_RHYTHM = Object.freeze({ msPerUnit: 55, gapMs: 60, pauseMs: 350 });
// A gap between heard words this long or longer is a pause, not the gap between words.
const PAUSE_MIN_MS = 220;
const PAUSE_MAX_MS = 1500;
// Weight of each new word in the reader's rhythm.
const LEARN = 0.08;
// How far the clock of the audio may lag the page's clock before the fastest result in this
// many recent results is taken as the engine's delay.
const OFFSET_WINDOW = 40;

/** A word's length for timing: its letters, a number's digits read as words, and one for the onset. */
export function wordUnits(norm) {
  const s = String(norm || '');
  let u = 1;
  for (const ch of s) u += ch >= '0' && ch <= '9' ? 4 : 1;
  return u;
}

/** The reader's rhythm from one hypothesis' word times (seconds), updated in place; learned: ends already counted. */
export function learnRhythm(rhythm, words, audioEnd, learnedTo) {
  let to = learnedTo;
  for (let i = 0; i < words.length; i++) {
    const w = words[i];
    // Only finished words, each once; the last of a hypothesis may still be being said.
    if (!(w.end > w.start) || w.end <= to || w.end > audioEnd - 0.15) continue;
    const ms = (w.end - w.start) * 1000;
    rhythm.msPerUnit += LEARN * (ms / wordUnits(w.norm) - rhythm.msPerUnit);
    const prev = words[i - 1];
    if (prev && prev.end <= w.start) {
      const gap = (w.start - prev.end) * 1000;
      if (gap < PAUSE_MIN_MS) rhythm.gapMs += LEARN * (gap - rhythm.gapMs);
      else rhythm.pauseMs += LEARN * 2 * (Math.min(gap, PAUSE_MAX_MS) - rhythm.pauseMs);
    }
    to = w.end;
  }
  return to;
}

/**
 * How many of the k words heard from spoken position `to` on show the voice there: into the
 * next paragraph, common words alone ("the", "in the") prove nothing, since a reader who
 * skipped that paragraph says them as often as one who reads on.
 */
export function provenOnward(spoken, to, k) {
  for (let q = Math.max(1, to); q < to + k; q++) {
    if (sameParagraph(spoken, q - 1, q)) continue;
    return commonOnly(spoken, q, to + k - 1) ? q - to : k;
  }
  return k;
}

/**
 * The spoken position the voice is expected to be on at page time t: the anchor word ended at
 * anchorEnd (page ms); each word after it starts after a gap and lasts its expected length. A
 * paragraph's first word is as far as it goes until a word of that paragraph is heard: the
 * pause between paragraphs is where a reader skips.
 */
export function expectedPosition(spoken, anchorPos, anchorEnd, t, rhythm, limit) {
  let pos = anchorPos;
  let end = anchorEnd;
  while (pos < limit && pos + 1 < spoken.length) {
    if (pos > anchorPos && !sameParagraph(spoken, pos - 1, pos)) break;
    const start = end + (pauseAfter(spoken, pos) ? rhythm.pauseMs : rhythm.gapMs);
    if (start - PACE_EARLY_MS > t) break;
    pos += 1;
    end = start + wordUnits(spoken[pos].norm) * rhythm.msPerUnit;
  }
  return pos;
}

/** The rhythm of a reader at wps words a second, for words of five letters. */
function rhythmOfRate(rhythm, wps) {
  rhythm.msPerUnit = Math.max(20, (1000 / wps - PACE_DEFAULT_RHYTHM.gapMs) / 6);
  rhythm.gapMs = PACE_DEFAULT_RHYTHM.gapMs;
  rhythm.pauseMs = PACE_DEFAULT_RHYTHM.pauseMs;
}

export function createEyePace() {
  const rhythm = { ...PACE_DEFAULT_RHYTHM };
  let learnedTo = -Infinity;
  // Page ms minus audio ms of recent results; the smallest is the engine's delay.
  let offsets = [];
  // The last word heard in the script's order: { pos, end (page ms) }.
  let anchor = null;
  // Whether the voice is heard going on from the current word: false after a final, or when a
  // hypothesis goes elsewhere.
  let onward = false;
  // Whether the last result was a final: the voice stopped.
  let stopped = false;
  let lastResultAt = -Infinity;
  // The word shown last: { pos, at }.
  let shown = null;
  // The current word's spoken position after the last result, and whether results came with word times.
  let heardPos = null;
  let timedSeen = false;
  // Page time up to which the last result heard the voice say nothing after the anchor word.
  let silentTo = -Infinity;

  const offset = () => Math.min(...offsets);

  function clear() {
    anchor = null;
    onward = false;
    shown = null;
    heardPos = null;
    timedSeen = false;
    silentTo = -Infinity;
    offsets = [];
    learnedTo = -Infinity;
  }

  return {
    rhythm,
    clear,
    /**
     * One result. r: { t, final, audioEnd (s, or NaN), words: [{ norm, start, end }] (the
     * hypothesis, times in s; [] without times), ready (how many of its words the follower
     * took), from, to (the current word's spoken position before and after), spoken }.
     */
    result(r) {
      const { t, spoken } = r;
      lastResultAt = t;
      heardPos = r.to;
      const timed = r.words.length > 0 && Number.isFinite(r.audioEnd);
      if (timed) {
        timedSeen = true;
        offsets.push(t - r.audioEnd * 1000);
        if (offsets.length > OFFSET_WINDOW) offsets.shift();
        learnedTo = learnRhythm(rhythm, r.words, r.audioEnd, learnedTo);
      }
      stopped = !!r.final;
      const moved = r.to !== r.from;
      if (moved && (r.to < r.from || r.to - r.from > PACE_MOVE_MAX)) {
        // A jump or a step back: the eye line goes with the current word and waits for words heard from there.
        anchor = null;
        shown = null;
        onward = false;
        return;
      }
      if (!timed) {
        // Without word times: a move means its last word just ended.
        if (moved) anchor = { pos: r.to - 1, end: t - (r.ageMs || 0) };
        onward = moved || onward;
        if (r.final) onward = false;
        return;
      }
      const pageOf = (s) => s * 1000 + offset();
      // An interim's last word may be heard by its first sound only: it lasts at least the reader's usual time for it.
      const endOf = (i) => {
        const w = r.words[i];
        const open = !r.final && i === r.words.length - 1;
        return open ? Math.max(pageOf(w.end), pageOf(w.start) + wordUnits(w.norm) * rhythm.msPerUnit) : pageOf(w.end);
      };
      if (moved && r.ready >= 1) anchor = { pos: r.to - 1, end: endOf(r.ready - 1) };
      // The words after the ready ones that go on from the current word exactly.
      let k = 0;
      while (r.ready + k < r.words.length && r.to + k < spoken.length && r.words[r.ready + k].norm === spoken[r.to + k].norm) k++;
      k = provenOnward(spoken, r.to, k);
      const rest = r.words.length - r.ready - k;
      if (k > 0) anchor = { pos: r.to + k - 1, end: endOf(r.ready + k - 1) };
      // Nothing heard after the anchor word in audio up to the result's end: the voice had not
      // gone on by then, bar the words the recogniser has not made out yet, however long ago the
      // anchor word ended (a hesitation).
      const endsOnAnchor = anchor !== null && (rest === 0 || r.words[r.words.length - 1].norm === spoken[anchor.pos].norm);
      silentTo = endsOnAnchor ? pageOf(r.audioEnd) - PACE_HEARD_LAG_MS : -Infinity;
      // A hypothesis that goes on with other words than the script's next: the voice is not here.
      onward = !r.final && rest <= PACE_UNSETTLED;
      if (anchor === null && moved) anchor = { pos: r.to - 1, end: t };
    },
    /** Heard words moved the current word from spoken position from to to, the last ending ageMs before t (no word times). */
    heard(from, to, t, ageMs) {
      this.result({ t, final: false, audioEnd: NaN, words: [], ready: 0, from, to, ageMs });
    },
    /**
     * The spoken position to show at page time t when the current word is at pos; wps: the
     * reader's speaking rate, the rhythm until word times have been heard.
     */
    at(pos, t, wps, spoken) {
      if (learnedTo === -Infinity && wps > 0) rhythmOfRate(rhythm, wps);
      if (pos !== heardPos) {
        // A move the pace has not heard of yet (its result comes next): nothing is decided on it;
        // on a step on, the move's last word meanwhile.
        if (!anchor || !onward || stopped || !timedSeen || heardPos === null || pos < heardPos) return pos;
        return Math.max(pos - 1, shown ? Math.min(shown.pos, pos) : pos - 1);
      }
      if (!anchor || !onward || anchor.pos < pos - 1 || anchor.pos > pos + PACE_AHEAD) {
        // Stopped, or out of the window the pace may show: back on the current word. Else held.
        if (!shown || stopped || shown.pos < pos || shown.pos > pos + PACE_AHEAD) shown = { pos, at: t };
        return shown.pos;
      }
      // The voice is on the word after the last one heard, or on the one after that when the
      // engine is slow: that second word only once it has surely begun, and never while no
      // result comes (the voice may have stopped).
      const quiet = t - lastResultAt > PACE_QUIET_MS;
      const onFrom = Math.max(anchor.end, silentTo);
      const sure = quiet ? anchor.pos : expectedPosition(spoken, anchor.pos, onFrom, t - PACE_SURE_MS, rhythm, pos + PACE_AHEAD);
      const limit = Math.min(pos + PACE_AHEAD, Math.max(anchor.pos + 1, sure));
      // While the last word heard is still being said, the eye line is on it, not on the word after it.
      const floor = Math.min(pos, anchor.pos);
      const want = Math.max(floor, expectedPosition(spoken, anchor.pos, anchor.end, t, rhythm, limit));
      const from = shown && shown.pos >= floor && shown.pos <= limit ? shown.pos : Math.min(limit, Math.max(floor, shown ? shown.pos : floor));
      let next = Math.max(from, want);
      if (next > from) next = shown && t - shown.at < PACE_STEP_MS ? from : from + 1;
      if (!shown || next !== shown.pos) shown = { pos: next, at: t };
      return next;
    },
  };
}
