// The microphone and camera steps ask once per attempt: a new attempt (Try again, leaving the
// step) makes every older request's answer late, and a late stream is stopped at once.
// DOM-free, as is the level meter's reading.

export function createAttempts() {
  return { n: 0 };
}

/** Starts a new attempt; answers its number. */
export function nextAttempt(a) {
  a.n += 1;
  return a.n;
}

export function isCurrent(a, n) {
  return a.n === n;
}

/** The meter's width in percent from time-domain bytes (128 is silence): the RMS × 400, at most 100. */
export function levelPercent(bytes) {
  if (!bytes.length) return 0;
  let sum = 0;
  for (const b of bytes) {
    const v = (b - 128) / 128;
    sum += v * v;
  }
  return Math.min(100, Math.round(Math.sqrt(sum / bytes.length) * 400));
}
