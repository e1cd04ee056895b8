// How one pass of the outbox ends, and what an answer's status says about the next pass.
// DOM-free; the runner (library-sync.js) acts on these.

const BACKOFF_START_MS = 2_000;
export const BACKOFF_MAX_MS = 300_000;
export const RETRY_AFTER_MAX_MS = 3_600_000;

// An answer about a script that the outbox cannot act on (a conflict naming another script,
// a create confirmed without an id) goes again with the back-off until the back-off has
// climbed to its ceiling; the next one like it marks the script as not synced, words kept.
function backoffSteps() {
  let n = 1;
  for (let b = BACKOFF_START_MS; b < BACKOFF_MAX_MS; b = Math.min(b * 2, BACKOFF_MAX_MS)) n++;
  return n;
}
export const ODD_ANSWER_TRIES = backoffSteps() + 1;

export const OK = { end: 'ok' };
export const STOP = { end: 'stop' };
export const STALE = { end: 'stale' };
export const RETRY = { end: 'retry', after: 0 };

export const is2xx = (s) => s >= 200 && s < 300;
export const isBusy = (s) => s === 429 || s >= 500;

// The wait an answer asks for (seconds in `retry_after`), in ms, capped; 0 for none.
export function retryAfterMs(json) {
  const s = Number(json.retry_after);
  return Number.isFinite(s) && s > 0 ? Math.min(s * 1000, RETRY_AFTER_MAX_MS) : 0;
}

// A push the service is too busy for: retried after its retry_after or the back-off.
export const busyRetry = (json) => ({ end: 'retry', after: retryAfterMs(json) });

// The back-off after `previous` (0 for none yet): doubling from the start, up to the ceiling.
export const nextBackoff = (previous) => (previous ? Math.min(previous * 2, BACKOFF_MAX_MS) : BACKOFF_START_MS);
