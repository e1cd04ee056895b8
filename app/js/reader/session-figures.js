// Session figures as pure functions: elapsed time, the voice rate over recent
// progress samples, time left, the timed auto-scroll speed and the countdown's
// whole seconds. The caller passes the clock readings.

const SAMPLE_WINDOW_MS = 35000;
const MIN_SAMPLES = 6;
const MIN_WPM = 10;
// Between two samples a reader reads at most this many words a second (plus JUMP_SLACK): a longer
// move is a skip, and a move back of more than JUMP_SLACK a re-read or a click.
const JUMP_WPS = 8;
const JUMP_SLACK = 12;
const TIMED_MIN_SECS = 10;
export const SPEED_MIN = 5;
export const SPEED_MAX = 600;
const SPEED_SLIDER_MAX = 300;
export const END_SLACK_PX = 2;
export const REANCHOR_EVERY_MS = 500;
export const DASH = '\u2014';

const two = (n) => String(n).padStart(2, '0');

/** Minutes and seconds, each at least two digits: "00:00". */
export function formatClock(ms) {
  const secs = Math.max(0, Math.floor((Number(ms) || 0) / 1000));
  return `${two(Math.floor(secs / 60))}:${two(secs % 60)}`;
}

/** A time left in seconds, rounded to whole seconds: "3:00". */
export function formatLeft(secs) {
  const s = Math.max(0, Math.round(Number(secs) || 0));
  return `${Math.floor(s / 60)}:${two(s % 60)}`;
}

/** Session time: the earlier runs plus, while running, the current one. */
export function elapsedMs(activeMs, startedAt, running, now) {
  return (activeMs || 0) + (running && startedAt ? Math.max(0, now - startedAt) : 0);
}

/**
 * Adds a progress sample and drops those older than the window, or all before a jump. pos is a spoken
 * position (stage directions are not read aloud, so they must not count as speech).
 */
export function addSample(samples, now, pos) {
  // Words jumped over were not read: the rate starts again from the place the reader landed.
  const prev = samples[samples.length - 1];
  if (prev && (pos < prev.pos - JUMP_SLACK || pos - prev.pos > JUMP_SLACK + (JUMP_WPS * Math.max(0, now - prev.t)) / 1000)) {
    samples.length = 0;
  }
  // Nothing read yet in the window (Listen pressed, the reader not started, or back after a long
  // pause): only the last still moment counts, so the rate is of reading, not of waiting.
  if (samples.length && samples.every((s) => s.pos === pos)) samples.length = 0;
  samples.push({ t: now, pos });
  let drop = 0;
  while (drop < samples.length && now - samples[drop].t > SAMPLE_WINDOW_MS) drop++;
  if (drop) samples.splice(0, drop);
  return samples;
}

/** Spoken words per minute over the samples, or null with too few samples or too slow a pace. */
export function voiceRate(samples) {
  if (samples.length < MIN_SAMPLES) return null;
  const a = samples[0];
  const b = samples[samples.length - 1];
  const minutes = (b.t - a.t) / 60000;
  if (!(minutes > 0)) return null;
  const rate = (b.pos - a.pos) / minutes;
  return rate > MIN_WPM ? rate : null;
}

/**
 * The readout's three values. voice: {samples, spokenLeft} while running in voice
 * mode; auto: {range, top, speed} while running in Auto mode with an open reader.
 */
export function readoutValues({ elapsed, voice, auto }) {
  const out = { time: formatClock(elapsed), wpm: DASH, left: DASH };
  if (voice) {
    const rate = voiceRate(voice.samples);
    if (rate !== null) {
      out.wpm = String(Math.round(rate));
      out.left = formatLeft((voice.spokenLeft / rate) * 60);
    }
  } else if (auto && auto.speed > 0) {
    out.left = formatLeft((auto.range - auto.top) / auto.speed);
  }
  return out;
}

/**
 * The auto-scroll speed that finishes the remaining distance in the time left of
 * the chosen duration. spentMs is the time this timed run has already rolled (a paused
 * run played again where it stopped finishes on its schedule); voice runs and earlier
 * runs from elsewhere in the script never count. Answers {speed, slider} or null when
 * nothing remains.
 */
export function timedSpeed({ remainingPx, timedSecs, spentMs = 0 }) {
  if (!(remainingPx > 0)) return null;
  const total = Math.max(TIMED_MIN_SECS, Number(timedSecs) || 0);
  const secs = Math.max(TIMED_MIN_SECS, total - Math.max(0, spentMs || 0) / 1000);
  const speed = Math.min(SPEED_MAX, Math.max(SPEED_MIN, Math.round(remainingPx / secs)));
  return { speed, slider: Math.min(speed, SPEED_SLIDER_MAX) };
}

/** The countdown's whole seconds from the setting (0 for none). */
export function countdownSecs(cueSecs) {
  const n = Math.trunc(Number(cueSecs) || 0);
  return n > 0 ? n : 0;
}
