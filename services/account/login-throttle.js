// Sign-in attempts per address: after a few wrong passwords in a row the address waits before
// any password is checked again, the right one included. Attempts still being checked count,
// so guesses sent all at once are held as well as guesses sent one by one.
import { emailKey } from './validate.js';

export const LOGIN_ATTEMPTS = 5;
export const LOGIN_WINDOW_MS = 15 * 60 * 1000;

export function createLoginThrottle({ now = () => Date.now(), attempts = LOGIN_ATTEMPTS, windowMs = LOGIN_WINDOW_MS } = {}) {
  const byAddress = new Map(); // emailKey -> {failures, inFlight, since}

  function entry(email) {
    const k = emailKey(email);
    let e = byAddress.get(k);
    if (e && e.inFlight === 0 && now() - e.since > windowMs) {
      byAddress.delete(k);
      e = null;
    }
    if (!e) {
      e = { failures: 0, inFlight: 0, since: now() };
      byAddress.set(k, e);
    }
    return e;
  }

  return {
    // Null when this attempt may go ahead (it is then counted), else {message, retryAfter}.
    begin(email) {
      const e = entry(email);
      if (e.failures + e.inFlight >= attempts) {
        const seconds = Math.max(1, Math.ceil((e.since + windowMs - now()) / 1000));
        const minutes = Math.ceil(seconds / 60);
        return {
          retryAfter: seconds,
          message: `Too many sign-in attempts for this address. Wait, then try again in ${minutes} minute${minutes === 1 ? '' : 's'}.`,
        };
      }
      e.inFlight++;
      return null;
    },
    end(email, succeeded) {
      const e = entry(email);
      e.inFlight = Math.max(0, e.inFlight - 1);
      if (succeeded) byAddress.delete(emailKey(email));
      else {
        if (e.failures === 0) e.since = now();
        e.failures++;
      }
    },
  };
}
