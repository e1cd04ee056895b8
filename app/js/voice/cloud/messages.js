// What the cloud engine does with a wired link's messages and its close: relay status, latency
// marks, the relay's own reconnects, refusals and results (handed to the transcript intake),
// and a close that reverts to the previous stream, falls back or reconnects. DOM-free.

import { parseRelayMessage } from './relay-socket.js';
import { resetAfterRelayReconnect } from '../intake/transcript-intake.js';
import { validLatencyId } from './latency-store.js';
import { CLOSES_KEPT, CLOUD_MSG, LABEL, RETRY_AFTER_MAX_MS, expired, refusalDetail, relayText } from './texts.js';
import { onAirLabel, owns, showRefusal, voiceRuns } from './link.js';
import { revert } from './refresh.js';
import { reconnectLoop } from './reconnect.js';

export const linkHandlers = Object.freeze({ message: onMessage, close: onClose });

function markLatencyId(link, id) {
  if (link.lat && id && Number.isSafeInteger(id.generation) && id.generation > 1) link.lat.comparable = false;
}

export function onMessage(eng, link, r, ev) {
  if (link.retired || link !== eng.waSocket || r.denied || !owns(eng, r) || !(r.starting || eng.dgLive)) return;
  const msg = parseRelayMessage(ev);
  if (!msg) return;
  const { ui, diag, latency, proStats } = eng;
  switch (msg.type) {
    case 'kv_status':
      r.unadmitted = 0;
      r.lastRefusal = '';
      break;
    case 'kv_lat':
      markLatencyId(link, msg);
      if (latency) latency.workerLag(link.lat, msg);
      break;
    case 'kv_reconnecting':
      proStats.relayReconnecting++;
      diag('pro-relay-reconnecting', { attempt: msg.attempt, retryInMs: msg.retryInMs, cause: msg.cause == null ? null : relayText(msg.cause) });
      ui.setLabel(LABEL.reconnecting);
      ui.setReconnecting(true);
      break;
    case 'kv_reconnected':
      resetAfterRelayReconnect(link.transcript);
      if (link.lat) link.lat.comparable = false;
      if (latency) latency.disarm();
      proStats.relayReconnected++;
      diag('pro-relay-reconnected');
      ui.setReconnecting(false);
      ui.setLabel(onAirLabel(eng, false));
      ui.say('');
      break;
    case 'kv_denied':
      onDenied(eng, link, r, msg);
      break;
    case 'kv_upstream_error':
      eng.warn('voice relay: upstream refused', relayText(msg.status), relayText(msg.body));
      break;
    case 'kv_ready':
      diag('pro-ready', { handshakeMs: msg.handshakeMs, prerollMs: msg.prerollMs, droppedMs: msg.droppedMs, colo: msg.colo == null ? null : relayText(msg.colo) });
      break;
    case 'Results':
      onResults(eng, link, msg);
      break;
    default:
      break;
  }
}

function onResults(eng, link, msg) {
  const { deps, latency } = eng;
  if (deps.debug && deps.debug()) {
    const t = eng.now();
    console.debug('voice result', { sincePrevious: t - (link.lastMsgAt || link.wiredAt), sinceWired: t - link.wiredAt, kind: msg.is_final ? 'FINAL' : 'interim' });
    link.lastMsgAt = t;
  }
  const id = msg._kv_latency;
  markLatencyId(link, id);
  if (latency && !msg.is_final && validLatencyId(id)) {
    const alt = msg.channel && msg.channel.alternatives && msg.channel.alternatives[0];
    if (alt && String(alt.transcript || '').trim()) latency.interim(link.lat, msg, id);
  }
  // The intake runs the keyterm refresh check for the results it did not set aside.
  deps.intake.handleResult(msg, link.transcript);
}

function onDenied(eng, link, r, msg) {
  const { ui, diag } = eng;
  const reason = typeof msg.reason === 'string' ? msg.reason : '';
  eng.proStats.denied.push({ at: eng.now(), code: msg.code, reason: relayText(reason) });
  diag('pro-denied', { code: msg.code, reason: relayText(reason) });
  if (expired(reason)) {
    const wait = Number(msg.retryAfterMs);
    if (Number.isFinite(wait) && wait > 0) r.retryAfter = Math.min(RETRY_AFTER_MAX_MS, wait);
    const detail = refusalDetail(reason);
    if (detail) r.lastRefusal = relayText(detail);
    ui.say(CLOUD_MSG.reconnecting, true);
    ui.setLabel(LABEL.reconnecting);
    return;
  }
  if (revert(eng, r, 'denied')) return;
  const shown = showRefusal(eng, r, reason.trim() ? reason : '', CLOUD_MSG.notAuthorised);
  // A start or a reconnect that is wiring this socket falls back itself.
  if (!r.starting && !r.wiring) eng.deps.fallback(shown, r.gen);
}

export function onClose(eng, link, r, info) {
  if (link !== eng.waSocket || r.denied || !owns(eng, r) || !(r.starting || eng.dgLive)) return;
  const { proStats, deps } = eng;
  const entry = { at: eng.now(), code: info.code, reason: relayText(info.reason), clean: info.clean, live: eng.dgLive && voiceRuns(eng) };
  proStats.closes.push(entry);
  if (proStats.closes.length > CLOSES_KEPT) proStats.closes.splice(0, proStats.closes.length - CLOSES_KEPT);
  proStats.lastClose = entry;
  eng.diag('pro-close', entry);
  if (!(voiceRuns(eng) && deps.mic.hasGraph() && eng.dgLive)) return;
  if (revert(eng, r, 'closed ' + info.code)) return;
  if (r.denied) {
    deps.fallback(eng.ui.note(), r.gen);
    return;
  }
  if (!r.reconnecting) reconnectLoop(eng, r);
}
