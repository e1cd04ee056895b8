// The eye line's pace: where the voice is between results, from the word times the speech
// engine sends and the reader's own rhythm. The last word heard in the script's order (a word
// made ready, or a later word of the same hypothesis that goes on from the current word exactly)
// is where the voice was when that word ended; each script word after it is expected to start
// after the reader's usual gap (their usual pause after a sentence) and to last as long as the
// reader takes for a word of its length. The eye line stands on the word the voice is expected
// to be on: it holds on a word while it is still being spoken and steps on at its expected
// end, at most PACE_AHEAD words past the current word, one word at a time.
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

  const offset = () => Math.min(...offsets);

  function clear() {
    anchor = null;
    onward = false;
    shown = null;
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
      const timed = r.words.length > 0 && Number.isFinite(r.audioEnd);
      if (timed) {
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
      if (moved && r.ready >= 1) anchor = { pos: r.to - 1, end: pageOf(r.words[r.ready - 1].end) };
      // The words after the ready ones that go on from the current word exactly.
      let k = 0;
      while (r.ready + k < r.words.length && r.to + k < spoken.length && r.words[r.ready + k].norm === spoken[r.to + k].norm) k++;
      k = provenOnward(spoken, r.to, k);
      const rest = r.words.length - r.ready - k;
      if (k > 0) anchor = { pos: r.to + k - 1, end: pageOf(r.words[r.ready + k - 1].end) };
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
      if (!anchor || !onward || anchor.pos < pos - 1 || anchor.pos > pos + PACE_AHEAD) {
        // Stopped, or out of the window the pace may show: back on the current word. Else held.
        if (!shown || stopped || shown.pos < pos || shown.pos > pos + PACE_AHEAD) shown = { pos, at: t };
        return shown.pos;
      }
      // Quiet: no more than the word after the last one heard, even if that means a step back.
      const limit = t - lastResultAt > PACE_QUIET_MS ? Math.max(pos, Math.min(pos + PACE_AHEAD, anchor.pos + 1)) : pos + PACE_AHEAD;
      const want = Math.max(pos, expectedPosition(spoken, anchor.pos, anchor.end, t, rhythm, limit));
      const from = shown && shown.pos >= pos && shown.pos <= limit ? shown.pos : Math.min(limit, Math.max(pos, shown ? shown.pos : pos));
      let next = Math.max(from, want);
      if (next > from) next = shown && t - shown.at < PACE_STEP_MS ? from : from + 1;
      if (!shown || next !== shown.pos) shown = { pos: next, at: t };
      return next;
    },
  };
}
