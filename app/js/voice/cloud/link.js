// The cloud engine's record (the live link, the stats, the engine state of the current start,
// the keyterm side streams) and the operations on one link: building its target, wiring its
// socket to the record's handlers, and showing a refusal. DOM-free.

import { mintVoiceAuth } from './voice-token.js';
import { closeLink, relayTarget, relayUrl } from './relay-socket.js';
import { isLoopbackRelay } from './relay-address.js';
import { newTranscriptState } from '../intake/transcript-intake.js';
import { LABEL, expired, relayText, CLOUD_MSG } from './texts.js';

/**
 * The record of one cloud engine. handlers: { message(eng, link, r, ev), close(eng, link, r, info) },
 * what a wired socket's messages and close go to (see messages.js).
 */
export function createCloudRecord(deps, handlers) {
  const later = deps.setTimeout || ((fn, ms) => setTimeout(fn, ms));
  const cancel = deps.clearTimeout || ((id) => clearTimeout(id));
  return {
    deps,
    handlers,
    ui: deps.ui,
    diag: deps.diagEvent || (() => {}),
    now: deps.now || (() => Date.now()),
    later,
    cancel,
    latency: deps.latency || null,
    warn: deps.warn || ((...a) => console.warn(...a)),
    sockDeps: { WebSocket: deps.WebSocket, setTimeout: later, clearTimeout: cancel },
    mint: () => mintVoiceAuth({ fetch: deps.fetch, setTimeout: later, clearTimeout: cancel }),
    waSocket: null, // the live link
    dgLive: false,
    proStats: null,
    run: null, // the engine state of the current start
    side: new Set(), // keyterm replacements awaiting admission and the previous stream
    previous: null, // {link, timer}
  };
}

export const owns = (eng, r) => r === eng.run && (r.gen == null || r.gen === eng.deps.currentGen());
export const voiceRuns = (eng) => eng.deps.session.running() && eng.deps.session.voice();
export const isOpen = (link) => !!link && link.ws.readyState === 1;
const localRelay = (eng) => isLoopbackRelay(relayUrl(eng.deps.endpoint(), eng.deps.base()) || '');
export const onAirLabel = (eng, first) => (localRelay(eng) ? LABEL.onAirLocal : first ? LABEL.onAirStart : LABEL.onAir);

export function makeStats(eng, mode) {
  return {
    engine: 'deepgram', trackingMode: mode, startedAt: eng.now(), opens: 1, closes: [], lastClose: null,
    relayReconnecting: 0, relayReconnected: 0, reconnectAttempts: 0, reconnected: 0, rotations: 0,
    backpressureDrops: 0, denied: [], results: 0, confirmedUpdates: 0, heldUpdates: 0, correctedRetries: 0,
    lastResultAt: 0, lastProgressAt: 0, backpressureReconnects: 0, refreshRejected: 0, refreshReverted: 0,
    lastRotationAt: 0,
  };
}

export function buildTarget(eng, token) {
  const { deps, latency } = eng;
  const passage = deps.keyterms.passage ? deps.keyterms.passage() : '';
  return relayTarget({
    endpoint: deps.endpoint(), base: deps.base(), token, keyterms: deps.keyterms.build(), passage, lat: !!(latency && latency.stats.on),
  });
}

export function showRefusal(eng, r, text, fallbackText) {
  r.denied = true;
  const shown = relayText(text) || fallbackText;
  eng.ui.say(shown, true);
  eng.ui.setLabel(LABEL.unavailable);
  return shown;
}

/** Makes the link the one whose messages and close reach the record's handlers. */
export function wire(eng, link, r) {
  const { latency, handlers } = eng;
  if (!link.transcript) link.transcript = newTranscriptState();
  if (latency && latency.stats.on) {
    if (link.lat) link.lat.comparable = false;
    else link.lat = latency.socketState();
  }
  link.wired = true;
  link.wiredAt = eng.now();
  link.ws.onmessage = (ev) => handlers.message(eng, link, r, ev);
  const early = link.early;
  link.early = [];
  for (const ev of early) handlers.message(eng, link, r, ev);
  const ce = link.closedEarly;
  if (ce && ce.code === 4001 && !expired(ce.reason) && !r.denied) {
    showRefusal(eng, r, ce.reason, CLOUD_MSG.notAuthorisedEarly);
  }
  link.ws.onclose = (ev) => handlers.close(eng, link, r, { code: ev.code, reason: String(ev.reason || ''), clean: !!ev.wasClean });
}

export function closeSide(eng, link) {
  eng.side.delete(link);
  closeLink(link);
}
