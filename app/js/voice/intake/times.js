// The word times of a provider result: the times of its tokens when the result carries them
// word for word, how long ago its last ready word ended, which tokens a final's audio already
// covered. DOM-free and stateless.

/** Seconds within which a word's end counts as the final's end. */
export const TIME_TOLERANCE = 0.001;

/** The result's word times ({start, end} in s) when each word is one of the tokens, in order; else null. */
export function wordTimes(words, tokens, norm) {
  if (!Array.isArray(words) || !words.length || words.length !== tokens.length) return null;
  const times = [];
  let lastStart = -Infinity;
  for (let i = 0; i < words.length; i++) {
    const w = words[i] || {};
    const text = w.word ? w.word : w.punctuated_word;
    if (norm(String(text || '')) !== tokens[i]) return null;
    const start = Number(w.start);
    const end = Number(w.end);
    if (!Number.isFinite(start) || !Number.isFinite(end) || !(end > start) || start < lastStart) return null;
    lastStart = start;
    times.push({ start, end });
  }
  return times;
}

/**
 * How long before the end of the audio a result covers its last ready word ended, in ms: the
 * reader has gone on talking for that long. 0 without word times.
 */
export function heardAge(msg, times, ready) {
  if (!times || ready < 1 || ready > times.length) return 0;
  const end = Number(msg.start) + Number(msg.duration);
  return Number.isFinite(end) ? Math.max(0, (end - times[ready - 1].end) * 1000) : 0;
}

/** Whether the first n times of a and b are the same spans. */
export function sameTimes(a, b, n) {
  for (let i = 0; i < n; i++) if (a[i].start !== b[i].start || a[i].end !== b[i].end) return false;
  return true;
}

/** Whether the first n tokens of a and b are the same. */
export function samePrefix(a, b, n) {
  for (let i = 0; i < n; i++) if (a[i] !== b[i]) return false;
  return true;
}

/** How many leading tokens ended by the last final's end (finalEnd, s). */
export function coveredByFinal(times, finalEnd) {
  let covered = 0;
  while (covered < times.length && times[covered].end <= finalEnd + TIME_TOLERANCE) covered++;
  return covered;
}

/** The first n times when they are there and follow one another (none starts before the one before ended); else null. */
export function orderedTimes(times, n) {
  let ordered = !!times && n <= times.length;
  for (let i = 0; ordered && i < n; i++) ordered = times[i].start >= 0 && (i === 0 || times[i].start >= times[i - 1].end);
  return ordered ? times.slice(0, n) : null;
}
