// The practice read's count, without the screen: the clock, the progress line and how the read
// ends, from what the reader shows at each poll. DOM-free.
import { clock } from './onboarding-record.js';

export const WHOLE_TEXT = 'You read the whole thing and it kept up. That’s voice tracking.';
export const NOTHING_TEXT = 'Nothing tracked yet — check the mic step, or just carry on and try it with a real script.';

export function followedText(words) {
  return 'It followed you for ' + words + ' words. You’re set.';
}

/** A read not yet begun: its 30 seconds start once listening has started. */
export function createPracticeCount(seconds) {
  return { seconds, startedAt: null, furthest: 0 };
}

/**
 * One poll: now (ms), listening (the Listen button reads Pause), words {count, index} where the
 * reader is, label (the engine's). Answers null while waiting to start, else {time, prog, end}
 * where end is the closing text or null while the read goes on. What was tracked is the
 * furthest word reached: a resync or a jump back later does not take it away.
 */
export function practicePoll(count, { now, listening, words, label }) {
  if (count.startedAt === null) {
    if (!listening) return null;
    count.startedAt = now;
  }
  const left = Math.max(0, count.seconds - Math.floor((now - count.startedAt) / 1000));
  count.furthest = Math.max(count.furthest, words.index);
  const prog = words.count ? words.index + ' / ' + words.count + ' words · ' + label : label;
  let end = null;
  if (words.count && count.furthest >= words.count - 2) end = WHOLE_TEXT;
  else if (!left) end = count.furthest > 5 ? followedText(count.furthest) : NOTHING_TEXT;
  return { time: clock(left), prog, end };
}
