// What a taken move leaves behind: the speaking-rate estimate it updates, how many of the
// delivery's tokens it accepted, and the heard context kept for the next delivery (the last
// matched tokens as spent context, plus the unfinished start of the next word). DOM-free and
// stateless.

export const WPS_MIN = 1.2;
export const WPS_MAX = 7;

/**
 * The words-a-second estimate after a move of `words` words `seconds` after the last one:
 * eased towards the move's own rate when the interval is a plausible one, else unchanged.
 */
export function nextWps(wpsEst, seconds, words) {
  if (!(seconds >= 0.08 && seconds < 3 && words > 0)) return wpsEst;
  return Math.min(WPS_MAX, Math.max(WPS_MIN, 0.75 * wpsEst + 0.25 * (words / seconds)));
}

/**
 * The heard state after a move whose evidence ends at tail index `endpoint`. ctx: { tail,
 * tailAt, endpoint, dropped (tokens trimmed from the buffer's front), before (buffer length
 * before the delivery), delivered (the delivery's token count), kept (context tokens to keep),
 * unfinished(tokens) (whether they start the word after the move, still being spoken) }.
 * Answers { accepted (tokens of the delivery the move used), heardBuf, consumedPrefix }.
 */
export function placement(ctx) {
  const { tail, tailAt, endpoint, dropped, before, delivered, kept, unfinished } = ctx;
  let pending = tail.slice(endpoint + 1);
  if (pending.length && !unfinished(pending)) pending = [];
  const i = tailAt[endpoint];
  const accepted = Math.max(0, Math.min(delivered, i + dropped - before + 1));
  const context = tail.slice(Math.max(0, endpoint + 1 - kept), endpoint + 1);
  return { accepted, heardBuf: context.concat(pending), consumedPrefix: context.length };
}
