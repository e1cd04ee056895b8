// The cloud engine's words and limits: the notices and labels it shows, how long it waits
// between reconnects, and how text from the relay is bounded. DOM-free.

export const MAX_RECONNECTS = 6;
export const RETRY_AFTER_MAX_MS = 60000;
export const BACKOFF_MAX_MS = 20000;
export const CLOSES_KEPT = 60;
export const TEXT_MAX = 300;
export const BACKLOG_REASON = 'network backlog';

export const CLOUD_MSG = Object.freeze({
  reconnecting: 'Voice tracking is reconnecting — keep going, scrolling continues.',
  dropped: 'Voice tracking dropped — still retrying in the background. Scrolling is manual until it returns; you can switch Engine if you prefer.',
  notAuthorisedEarly: 'Voice tracking could not be authorised — sign in again',
  notAuthorised: 'Voice tracking could not be authorised. Sign in again.',
  tokenRefused: 'Cloud voice could not be authorised. Basic voice recognition works meanwhile.',
  pressure: 'Voice tracking skipped audio because the connection is slow. Keep reading to resync, or click your current word.',
  pressureReconnect: 'Voice tracking is reconnecting because the connection is too slow. Some speech was skipped.',
  openFailed: 'Sorrindel Pro could not connect to the voice service. Check your connection and try again. Basic voice recognition works meanwhile.',
  noEndpoint: 'Sorrindel Pro has no voice service address.',
  badEndpoint: 'Sorrindel Pro could not use the voice service address.',
  micDenied: 'Microphone permission denied. Click the lock icon in the address bar, allow the microphone, then try again.',
  audioNoStart: 'Microphone audio could not start. Press Listen again to retry.',
});

export const LABEL = Object.freeze({
  onAirStart: 'on air · cloud',
  onAir: 'on air · sorrindel pro',
  // A relay on this computer: nothing goes to a cloud, so the label does not say so.
  onAirLocal: 'on air · this computer',
  reconnecting: 'reconnecting…',
  unavailable: 'voice tracking unavailable',
});

// Text from the relay shown to the user: a bounded single line.
export function relayText(value) {
  const s = String(value == null ? '' : value).replace(/\s+/g, ' ').trim();
  return s.length > TEXT_MAX ? s.slice(0, TEXT_MAX - 1) + '…' : s;
}

export function backoffMs(tries) {
  return Math.min(BACKOFF_MAX_MS, 500 * 2 ** Math.min(tries, 6));
}

// The explanation inside the reason's final parentheses, when there is one.
export function refusalDetail(reason) {
  const m = /\(([^()]{1,160})\)[^()]*$/.exec(String(reason || ''));
  return m ? m[1] : '';
}

export function exhaustedMessage(lastRefusal) {
  return 'Cloud voice could not reconnect after six attempts' + (lastRefusal ? ` (${lastRefusal})` : '') +
    '. Basic voice recognition works meanwhile; press Pause, then Listen to try cloud voice again.';
}

export const expired = (reason) => /expired/i.test(String(reason || ''));
