// How the relay's results reach the follower in this benchmark while the page's transcript intake
// is not available to it: each delivery is { tokens, at } (stream seconds).
import { tokensOf } from './measure.js';

const transcript = (r) => tokensOf(r.msg.channel.alternatives[0].transcript);

/** Finals only, handed over whole as they arrive. */
export function finalsOnly(results, timeOf) {
  return results.filter((r) => r.msg.is_final).map((r) => ({ tokens: transcript(r), at: timeOf(r) }));
}

/**
 * A crude stand-in for a cautious intake: of each interim hypothesis, the words that a changed
 * hypothesis kept from the one before (never its last word) are handed over once; a final hands
 * over the rest. Revisions of words already handed over are not taken back.
 */
export function stablePrefixes(results, timeOf) {
  const out = [];
  let previous = [];
  let consumed = 0;
  for (const r of results) {
    const tokens = transcript(r);
    let ready;
    if (r.msg.is_final) ready = tokens.length;
    else {
      let common = 0;
      while (common < previous.length && common < tokens.length && previous[common] === tokens[common]) common++;
      ready = Math.min(common, Math.max(0, tokens.length - 1));
    }
    if (ready > consumed) out.push({ tokens: tokens.slice(consumed, ready), at: timeOf(r) });
    consumed = Math.max(consumed, ready);
    previous = tokens;
    if (r.msg.is_final) {
      previous = [];
      consumed = 0;
    }
  }
  return out;
}
