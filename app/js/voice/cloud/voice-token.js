// The short-lived voice token for one relay connection, minted through the account service.
// DOM-free: fetch and timers are passed in.

const TOKEN_DEADLINE_MS = 10000;
const TOKEN_PATH = '/api/voice-token';

export const TOKEN_MSG = Object.freeze({
  unauthorised: 'Sorrindel Pro needs a signed-in account. Sign in again to use it.',
  unconfirmed: 'Confirm your email to use Sorrindel Pro — check your inbox for the link. Basic voice recognition works meanwhile.',
  rateLimited: 'Too many voice sessions started just now — wait a minute, then press Listen again. Basic voice recognition works meanwhile.',
  unreachable: 'Sorrindel Pro could not reach the account service. Check your connection and try again. Basic voice recognition works meanwhile.',
});

// A WebSocket subprotocol is an HTTP token: visible ASCII without separators. A token outside
// that set would make the socket constructor throw, so it is refused here instead.
const SUBPROTOCOL_SAFE = /^[A-Za-z0-9!#$%&'*+\-.^_`|~]+$/;
const MAX_TOKEN_LENGTH = 4096;

export function subprotocolSafe(token) {
  return typeof token === 'string' && token.length <= MAX_TOKEN_LENGTH && SUBPROTOCOL_SAFE.test(token);
}

const unreachable = () => ({ fatal: true, transient: true, message: TOKEN_MSG.unreachable });

// Answers {token} (the raw token, as minted) or {fatal, message, rateLimited?, transient?}.
export async function mintVoiceAuth({ fetch, setTimeout: later = setTimeout, clearTimeout: cancel = clearTimeout } = {}) {
  const abort = typeof AbortController === 'function' ? new AbortController() : null;
  let timer;
  // The page's own timer decides: a proxy may ignore the abort.
  const deadline = new Promise((resolve) => {
    timer = later(() => {
      if (abort) abort.abort();
      resolve(null);
    }, TOKEN_DEADLINE_MS);
  });
  const request = (async () => {
    const res = await fetch(TOKEN_PATH, { method: 'POST', credentials: 'same-origin', signal: abort ? abort.signal : undefined });
    if (res.status === 401) return { fatal: true, message: TOKEN_MSG.unauthorised };
    if (res.status === 403) return { fatal: true, message: TOKEN_MSG.unconfirmed };
    if (res.status === 429) return { fatal: true, rateLimited: true, message: TOKEN_MSG.rateLimited };
    if (res.status < 200 || res.status > 299) return unreachable();
    const body = await res.json();
    const token = body && typeof body.token === 'string' ? body.token : '';
    if (!token || !subprotocolSafe(token)) return unreachable();
    return { token };
  })().catch(unreachable);
  try {
    return (await Promise.race([request, deadline])) || unreachable();
  } finally {
    cancel(timer);
  }
}
