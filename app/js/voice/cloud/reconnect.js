// The cloud engine's reconnect loop: a fresh token and socket after a close, with back-off,
// the relay's retry-after, and a fallback once six attempts were not admitted. DOM-free.

import { OPEN_MS, closeLink, openRelaySocket } from './relay-socket.js';
import { CLOUD_MSG, LABEL, MAX_RECONNECTS, RETRY_AFTER_MAX_MS, backoffMs, exhaustedMessage } from './texts.js';
import { buildTarget, isOpen, onAirLabel, owns, voiceRuns, wire } from './link.js';

const stillLive = (eng, r) => owns(eng, r) && voiceRuns(eng) && eng.dgLive;

function queue(eng, r) {
  if (r.unadmitted >= MAX_RECONNECTS) {
    r.reconnecting = false;
    eng.deps.fallback(exhaustedMessage(r.lastRefusal), r.gen);
    return;
  }
  const wait = Math.min(RETRY_AFTER_MAX_MS, Math.max(backoffMs(r.unadmitted), r.retryAfter));
  r.retryTimer = eng.later(() => {
    r.retryTimer = null;
    r.retryAfter = 0;
    attempt(eng, r);
  }, wait);
}

export function reconnectLoop(eng, r) {
  r.reconnecting = true;
  if (r.retryAfter > 0 || r.unadmitted >= MAX_RECONNECTS) queue(eng, r);
  else attempt(eng, r);
}

async function attempt(eng, r) {
  const { ui, diag, deps } = eng;
  if (!stillLive(eng, r)) {
    r.reconnecting = false;
    return;
  }
  const tries = ++r.unadmitted;
  eng.proStats.reconnectAttempts++;
  diag('pro-reconnect-attempt', tries);
  ui.setLabel(`${LABEL.reconnecting} (${tries})`);
  if (tries >= 4) ui.say(CLOUD_MSG.dropped, true);
  const auth = await eng.mint();
  if (!stillLive(eng, r)) return void (r.reconnecting = false);
  if (auth.fatal) {
    if (!auth.transient) {
      r.denied = true;
      r.reconnecting = false;
      deps.fallback(auth.message || CLOUD_MSG.tokenRefused, r.gen);
      return;
    }
    ui.say(CLOUD_MSG.reconnecting, true);
    return queue(eng, r);
  }
  const target = buildTarget(eng, auth.token);
  if (!target) return queue(eng, r);
  const link = await openRelaySocket(target, OPEN_MS, eng.sockDeps);
  if (!stillLive(eng, r)) {
    closeLink(link);
    r.reconnecting = false;
    return;
  }
  if (!link) return queue(eng, r);
  r.anchor = deps.keyterms.position();
  eng.waSocket = link;
  r.wiring = true;
  wire(eng, link, r);
  r.wiring = false;
  if (r.denied) {
    r.reconnecting = false;
    closeLink(link);
    deps.fallback(ui.note(), r.gen);
    return;
  }
  if (!isOpen(link)) return queue(eng, r);
  eng.proStats.opens++;
  eng.proStats.reconnected++;
  diag('pro-reconnected', tries);
  r.reconnecting = false;
  r.lastOpenAt = eng.now();
  ui.setListening(true);
  ui.setReconnecting(false);
  ui.setLabel(onAirLabel(eng, false));
  ui.say('');
}
