// One request of the outbox: the sync headers, a deadline that aborts it, and the
// answer read as JSON. The caller's `live` check runs after every await.

export const REQUEST_DEADLINE_MS = 30_000;

// What came back, for the outbox to decide on:
//   {stale: true}                     the runner no longer owns the partition
//   {net: true}                       no answer (network failure or the deadline)
//   {status, json, garbled}           an answer; `garbled`: a body that is not a JSON object
function readAnswerText(text) {
  if (typeof text !== 'string' || text.trim() === '') return { json: {}, garbled: false };
  try {
    const v = JSON.parse(text);
    if (v !== null && typeof v === 'object' && !Array.isArray(v)) return { json: v, garbled: false };
  } catch {
    // falls through: not JSON
  }
  return { json: {}, garbled: true };
}

export function createSyncRequester({ fetch: fetchImpl, setTimeout: setT, clearTimeout: clearT, deadlineMs = REQUEST_DEADLINE_MS }) {
  const inFlight = new Set();

  async function send({ method, path, body, accountKey, live }) {
    const controller = new AbortController();
    inFlight.add(controller);
    const timer = setT(() => controller.abort(), deadlineMs);
    try {
      let res;
      try {
        res = await fetchImpl(path, {
          method,
          headers: { 'content-type': 'application/json', 'x-orlavoce-account': accountKey },
          body: body === undefined ? undefined : JSON.stringify(body),
          signal: controller.signal,
        });
      } catch {
        return live() ? { net: true } : { stale: true };
      }
      if (!live()) return { stale: true };
      let text;
      try {
        text = await res.text();
      } catch {
        return live() ? { net: true } : { stale: true };
      }
      if (!live()) return { stale: true };
      return { status: res.status, ...readAnswerText(text) };
    } finally {
      clearT(timer);
      inFlight.delete(controller);
    }
  }

  // Ends every request in flight (the outbox was stopped).
  function abortAll() {
    for (const c of inFlight) c.abort();
    inFlight.clear();
  }

  return { send, abortAll };
}
