// The cloud engine: streams the microphone to the voice relay and hands its results to the
// transcript intake. Owns the live socket, the reconnect loop, the keyterm refresh and the
// send-side back-pressure. DOM-free: sockets, fetch, timers and the page are injected.

import { mintVoiceAuth } from './voice-token.js';
import { OPEN_MS, closeLink, detach, openRelaySocket, parseRelayMessage, relayTarget, relayUrl } from './relay-socket.js';
import { isLoopbackRelay } from './relay-address.js';
import { createSendPressure } from './send-pressure.js';
import { newTranscriptState, resetAfterRelayReconnect } from './transcript-intake.js';
import { validLatencyId } from './latency-store.js';
import {
  KT_ADMIT_MS, KT_MAX_FAILED, KT_MIN_INTERVAL_MS, KT_PREV_GRACE_MS, KT_RATE_WAIT_MS, refreshDue,
} from './keyterms.js';
import { TARGET_RATE, b64FromInt16, downsampleTo16k, floatToInt16 } from './pcm.js';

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

const expired = (reason) => /expired/i.test(String(reason || ''));

/**
 * deps: WebSocket, fetch, setTimeout, clearTimeout, now, endpoint(), base(), latency (store),
 * currentGen(), session {running(), voice(), setRunning(on), setStartedAt(t)}, noticeAccepted(),
 * noticeRefused(), mic {hasStream(), acquire(), startCapture(onFrame, gen), stopCapture(),
 * hasGraph()}, keyterms {build(), passage() (script text near the reader), position()}, intake {handleResult(msg, ts)}, mode(),
 * ui {setLabel, say, note(), setListening, setReconnecting, setBadge, setGo}, diagEvent,
 * sessionStarted(), sessionEnded(), fallback(reason, gen), warn, debug() (timing of each result to the console).
 */
export function createCloudEngine(deps) {
  const ui = deps.ui;
  const diag = deps.diagEvent || (() => {});
  const now = deps.now || (() => Date.now());
  const later = deps.setTimeout || ((fn, ms) => setTimeout(fn, ms));
  const cancel = deps.clearTimeout || ((id) => clearTimeout(id));
  const latency = deps.latency || null;
  const warn = deps.warn || ((...a) => console.warn(...a));
  const sockDeps = { WebSocket: deps.WebSocket, setTimeout: later, clearTimeout: cancel };
  const mint = () => mintVoiceAuth({ fetch: deps.fetch, setTimeout: later, clearTimeout: cancel });

  let waSocket = null; // the live link
  let dgLive = false;
  let proStats = null;
  let run = null; // the engine state of the current start
  const side = new Set(); // keyterm replacements awaiting admission and the previous stream
  let previous = null; // {link, timer}

  const owns = (r) => r === run && (r.gen == null || r.gen === deps.currentGen());
  const voiceRuns = () => deps.session.running() && deps.session.voice();
  const liveFor = (r) => owns(r) && (r.starting || dgLive) && !r.denied;
  const isOpen = (link) => !!link && link.ws.readyState === 1;
  const localRelay = () => isLoopbackRelay(relayUrl(deps.endpoint(), deps.base()) || '');
  const onAirLabel = (first) => (localRelay() ? LABEL.onAirLocal : first ? LABEL.onAirStart : LABEL.onAir);

  function makeStats(mode) {
    return {
      engine: 'deepgram', trackingMode: mode, startedAt: now(), opens: 1, closes: [], lastClose: null,
      relayReconnecting: 0, relayReconnected: 0, reconnectAttempts: 0, reconnected: 0, rotations: 0,
      backpressureDrops: 0, denied: [], results: 0, confirmedUpdates: 0, heldUpdates: 0, correctedRetries: 0,
      lastResultAt: 0, lastProgressAt: 0, backpressureReconnects: 0, refreshRejected: 0, refreshReverted: 0,
      lastRotationAt: 0,
    };
  }

  function buildTarget(token) {
    const passage = deps.keyterms.passage ? deps.keyterms.passage() : '';
    return relayTarget({
      endpoint: deps.endpoint(), base: deps.base(), token, keyterms: deps.keyterms.build(), passage, lat: !!(latency && latency.stats.on),
    });
  }

  function showRefusal(r, text, fallbackText) {
    r.denied = true;
    const shown = relayText(text) || fallbackText;
    ui.say(shown, true);
    ui.setLabel(LABEL.unavailable);
    return shown;
  }

  // ---- wiring ----
  function wire(link, r) {
    if (!link.transcript) link.transcript = newTranscriptState();
    if (latency && latency.stats.on) {
      if (link.lat) link.lat.comparable = false;
      else link.lat = latency.socketState();
    }
    link.wired = true;
    link.wiredAt = now();
    link.ws.onmessage = (ev) => onMessage(link, r, ev);
    const early = link.early;
    link.early = [];
    for (const ev of early) onMessage(link, r, ev);
    const ce = link.closedEarly;
    if (ce && ce.code === 4001 && !expired(ce.reason) && !r.denied) {
      showRefusal(r, ce.reason, CLOUD_MSG.notAuthorisedEarly);
    }
    link.ws.onclose = (ev) => onClose(link, r, { code: ev.code, reason: String(ev.reason || ''), clean: !!ev.wasClean });
  }

  function markLatencyId(link, id) {
    if (link.lat && id && Number.isSafeInteger(id.generation) && id.generation > 1) link.lat.comparable = false;
  }

  function onMessage(link, r, ev) {
    if (link.retired || link !== waSocket || r.denied || !owns(r) || !(r.starting || dgLive)) return;
    const msg = parseRelayMessage(ev);
    if (!msg) return;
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
        ui.setLabel(onAirLabel(false));
        ui.say('');
        break;
      case 'kv_denied':
        onDenied(link, r, msg);
        break;
      case 'kv_upstream_error':
        warn('voice relay: upstream refused', relayText(msg.status), relayText(msg.body));
        break;
      case 'kv_ready':
        diag('pro-ready', { handshakeMs: msg.handshakeMs, prerollMs: msg.prerollMs, droppedMs: msg.droppedMs, colo: msg.colo == null ? null : relayText(msg.colo) });
        break;
      case 'Results': {
        if (deps.debug && deps.debug()) {
          const t = now();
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
        break;
      }
      default:
        break;
    }
  }

  function onDenied(link, r, msg) {
    const reason = typeof msg.reason === 'string' ? msg.reason : '';
    proStats.denied.push({ at: now(), code: msg.code, reason: relayText(reason) });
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
    if (revert(r, 'denied')) return;
    const shown = showRefusal(r, reason.trim() ? reason : '', CLOUD_MSG.notAuthorised);
    // A start or a reconnect that is wiring this socket falls back itself.
    if (!r.starting && !r.wiring) deps.fallback(shown, r.gen);
  }

  function onClose(link, r, info) {
    if (link !== waSocket || r.denied || !owns(r) || !(r.starting || dgLive)) return;
    const entry = { at: now(), code: info.code, reason: relayText(info.reason), clean: info.clean, live: dgLive && voiceRuns() };
    proStats.closes.push(entry);
    if (proStats.closes.length > CLOSES_KEPT) proStats.closes.splice(0, proStats.closes.length - CLOSES_KEPT);
    proStats.lastClose = entry;
    diag('pro-close', entry);
    if (!(voiceRuns() && deps.mic.hasGraph() && dgLive)) return;
    if (revert(r, 'closed ' + info.code)) return;
    if (r.denied) {
      deps.fallback(ui.note(), r.gen);
      return;
    }
    if (!r.reconnecting) reconnectLoop(r);
  }

  // ---- reconnect loop ----
  function queue(r) {
    if (r.unadmitted >= MAX_RECONNECTS) {
      r.reconnecting = false;
      deps.fallback(exhaustedMessage(r.lastRefusal), r.gen);
      return;
    }
    const wait = Math.min(RETRY_AFTER_MAX_MS, Math.max(backoffMs(r.unadmitted), r.retryAfter));
    r.retryTimer = later(() => {
      r.retryTimer = null;
      r.retryAfter = 0;
      attempt(r);
    }, wait);
  }

  function reconnectLoop(r) {
    r.reconnecting = true;
    if (r.retryAfter > 0 || r.unadmitted >= MAX_RECONNECTS) queue(r);
    else attempt(r);
  }

  const stillLive = (r) => owns(r) && voiceRuns() && dgLive;

  async function attempt(r) {
    if (!stillLive(r)) {
      r.reconnecting = false;
      return;
    }
    const tries = ++r.unadmitted;
    proStats.reconnectAttempts++;
    diag('pro-reconnect-attempt', tries);
    ui.setLabel(`${LABEL.reconnecting} (${tries})`);
    if (tries >= 4) ui.say(CLOUD_MSG.dropped, true);
    const auth = await mint();
    if (!stillLive(r)) return void (r.reconnecting = false);
    if (auth.fatal) {
      if (!auth.transient) {
        r.denied = true;
        r.reconnecting = false;
        deps.fallback(auth.message || CLOUD_MSG.tokenRefused, r.gen);
        return;
      }
      ui.say(CLOUD_MSG.reconnecting, true);
      return queue(r);
    }
    const target = buildTarget(auth.token);
    if (!target) return queue(r);
    const link = await openRelaySocket(target, OPEN_MS, sockDeps);
    if (!stillLive(r)) {
      closeLink(link);
      r.reconnecting = false;
      return;
    }
    if (!link) return queue(r);
    r.anchor = deps.keyterms.position();
    waSocket = link;
    r.wiring = true;
    wire(link, r);
    r.wiring = false;
    if (r.denied) {
      r.reconnecting = false;
      closeLink(link);
      deps.fallback(ui.note(), r.gen);
      return;
    }
    if (!isOpen(link)) return queue(r);
    proStats.opens++;
    proStats.reconnected++;
    diag('pro-reconnected', tries);
    r.reconnecting = false;
    r.lastOpenAt = now();
    ui.setListening(true);
    ui.setReconnecting(false);
    ui.setLabel(onAirLabel(false));
    ui.say('');
  }

  // ---- frames ----
  function frameSender(r) {
    const pressure = createSendPressure();
    let first = true;
    return (samples, frameMs, rate = Math.round((samples.length * 1000) / frameMs)) => {
      if (!owns(r) || !isOpen(waSocket)) return;
      const link = waSocket;
      const pcm = floatToInt16(downsampleTo16k(samples, rate));
      if (!pcm.length) return;
      if (first) {
        first = false;
        console.info('voice capture', { rate, samples: samples.length, sent: pcm.length });
      }
      const payload = b64FromInt16(pcm);
      const d = pressure.decide(link.ws, payload.length, now());
      if (d.action === 'drop' || d.action === 'reconnect') {
        proStats.backpressureDrops++;
        if (d.action === 'drop' && d.first) {
          diag('pro-network-pressure', { buffered: d.buffered });
          ui.say(CLOUD_MSG.pressure, true);
        }
        if (d.action === 'reconnect') {
          proStats.backpressureReconnects++;
          diag('pro-network-reconnect', { buffered: d.buffered });
          ui.say(CLOUD_MSG.pressureReconnect, true);
          const handler = link.ws.onclose;
          link.retired = true;
          closeLink(link, 1000, BACKLOG_REASON);
          if (handler) handler({ code: 1000, reason: BACKLOG_REASON, wasClean: false });
        }
        return;
      }
      const t = now();
      link.ws.send(payload);
      if (latency) latency.sent(link.lat, (pcm.length / TARGET_RATE) * 1000, d.buffered, now() - t);
    };
  }

  // ---- keyterm refresh ----
  function closeSide(link) {
    side.delete(link);
    closeLink(link);
  }

  function refreshFailed(r, reason) {
    r.lastOpenAt = now();
    proStats.refreshRejected++;
    diag('pro-rotate-rejected', reason);
    if (++r.failed >= KT_MAX_FAILED) {
      r.refreshOff = true;
      diag('pro-rotate-off', r.failed);
    }
  }

  const refreshLive = (r) => owns(r) && voiceRuns() && dgLive && !r.denied && !r.reconnecting;

  function admission(link) {
    return new Promise((resolve) => {
      let done = false;
      let timer = null;
      const finish = (v) => {
        if (done) return;
        done = true;
        cancel(timer);
        link.ws.onmessage = (ev) => link.early.push(ev);
        link.ws.onclose = (ev) => { link.closedEarly = { code: ev.code, reason: String(ev.reason || '') }; };
        resolve(v);
      };
      const look = (ev) => {
        const msg = parseRelayMessage(ev);
        if (msg && msg.type === 'kv_denied') finish('denied ' + msg.code);
        else if (msg && msg.type === 'kv_status') finish(true);
      };
      for (const ev of link.early) {
        look(ev);
        if (done) return;
      }
      if (link.closedEarly) return finish('closed ' + link.closedEarly.code);
      link.ws.onmessage = (ev) => {
        link.early.push(ev);
        look(ev);
      };
      link.ws.onclose = (ev) => {
        link.closedEarly = { code: ev.code, reason: String(ev.reason || '') };
        finish('closed ' + ev.code);
      };
      timer = later(() => finish('no admission'), KT_ADMIT_MS);
    });
  }

  function refreshCheck(r) {
    if (r.refreshing || r.refreshOff || !refreshLive(r)) return;
    if (!refreshDue({ position: deps.keyterms.position(), anchor: r.anchor, lastOpenAt: r.lastOpenAt, now: now() })) return;
    r.refreshing = true;
    let held = null;
    refresh(r, (link) => { held = link; }).finally(() => {
      r.refreshing = false;
      if (held && side.has(held)) closeSide(held);
    });
  }

  async function refresh(r, hold) {
    const auth = await mint();
    if (!refreshLive(r)) return;
    if (auth.fatal) {
      if (auth.rateLimited) {
        r.lastOpenAt = now() + KT_RATE_WAIT_MS - KT_MIN_INTERVAL_MS;
        proStats.refreshRejected++;
        diag('pro-rotate-rejected', 'mint 429');
        return;
      }
      refreshFailed(r, 'mint refused');
      if (!auth.transient && !r.refreshOff) {
        r.refreshOff = true;
        diag('pro-rotate-off', 'mint');
      }
      return;
    }
    const at = deps.keyterms.position();
    const target = buildTarget(auth.token);
    const link = target ? await openRelaySocket(target, OPEN_MS, sockDeps) : null;
    if (!link) {
      if (refreshLive(r)) refreshFailed(r, 'unreachable');
      return;
    }
    side.add(link);
    hold(link);
    const verdict = await admission(link);
    if (!refreshLive(r) || !side.has(link)) return;
    if (verdict !== true) {
      refreshFailed(r, verdict);
      return;
    }
    r.failed = 0;
    side.delete(link);
    r.previousAnchor = r.anchor;
    r.anchor = at;
    r.lastOpenAt = now();
    const old = waSocket;
    waSocket = link;
    wire(link, r);
    proStats.opens++;
    proStats.rotations++;
    proStats.lastRotationAt = now();
    diag('pro-rotate', { at });
    if (latency) latency.rotated();
    if (previous) {
      cancel(previous.timer);
      closeSide(previous.link);
    }
    if (old) {
      detach(old);
      side.add(old);
      previous = { link: old, timer: later(() => { if (previous && previous.link === old) previous = null; closeSide(old); }, KT_PREV_GRACE_MS) };
    }
  }

  // Hands the audio back to the previous stream when a fresh replacement fails in its grace period.
  function revert(r, reason) {
    if (!previous || !isOpen(previous.link)) return false;
    const { link, timer } = previous;
    previous = null;
    cancel(timer);
    side.delete(link);
    const failed = waSocket;
    waSocket = link;
    wire(link, r);
    if (failed && failed !== link) closeLink(failed);
    proStats.refreshReverted++;
    diag('pro-rotate-reverted', reason);
    r.anchor = r.previousAnchor;
    r.lastOpenAt = now();
    r.denied = false;
    if (++r.failed >= KT_MAX_FAILED) {
      r.refreshOff = true;
      diag('pro-rotate-off', r.failed);
    }
    ui.setListening(true);
    ui.setReconnecting(false);
    return true;
  }

  // ---- start and stop ----
  // Answers {ok: true} on air, else {ok: false, reason}: the words of what failed in this start.
  async function startDeepgram(gen) {
    const fail = (reason = '') => ({ ok: false, reason });
    const endpoint = String(deps.endpoint() || '').trim();
    if (!endpoint) return fail(CLOUD_MSG.noEndpoint);
    if (!deps.noticeAccepted()) {
      deps.noticeRefused();
      return fail();
    }
    const ownsStart = () => gen == null || gen === deps.currentGen();
    const auth = await mint();
    if (!ownsStart()) return fail();
    if (auth.fatal) {
      ui.say(auth.message, true);
      return fail(auth.message);
    }
    if (!deps.mic.hasStream()) {
      try {
        await deps.mic.acquire();
      } catch (err) {
        if (!ownsStart() || (err && err.name === 'AbortError')) return fail();
        ui.setLabel('mic blocked');
        const denied = (err && err.userMessage) || CLOUD_MSG.micDenied;
        ui.say(denied, true);
        return fail(denied);
      }
      if (!ownsStart()) return fail();
    }
    const target = buildTarget(auth.token);
    if (!target) return fail(CLOUD_MSG.badEndpoint);
    const anchor = deps.keyterms.position();
    const link = await openRelaySocket(target, OPEN_MS, sockDeps);
    if (!ownsStart()) {
      closeLink(link);
      return fail();
    }
    if (!link) return fail(CLOUD_MSG.openFailed);
    const r = {
      gen, starting: true, wiring: false, reconnecting: false, denied: false, retryAfter: 0, unadmitted: 0, lastRefusal: '',
      retryTimer: null, anchor, previousAnchor: anchor, lastOpenAt: now(), refreshing: false, refreshOff: false, failed: 0,
    };
    run = r;
    waSocket = link;
    proStats = makeStats(deps.mode());
    diag('pro-start');
    wire(link, r);
    if (r.denied) {
      closeLink(link);
      if (waSocket === link) waSocket = null;
      return fail(ui.note());
    }
    const send = frameSender(r);
    const captured = await deps.mic.startCapture(send, gen);
    r.starting = false;
    if (!owns(r)) {
      if (waSocket === link) {
        closeLink(link);
        waSocket = null;
      }
      return fail();
    }
    if (!captured || r.denied || waSocket !== link || !isOpen(link)) {
      const reason = r.denied ? ui.note() : !captured ? CLOUD_MSG.audioNoStart : CLOUD_MSG.openFailed;
      stopWhisper();
      return fail(reason);
    }
    deps.session.setRunning(true);
    deps.session.setStartedAt(now());
    dgLive = true;
    deps.sessionStarted();
    ui.setListening(true);
    ui.setLabel(onAirLabel(true));
    ui.setBadge('whisper');
    ui.setGo('Pause');
    ui.say('');
    return { ok: true };
  }

  function stopWhisper() {
    const wasLive = dgLive;
    dgLive = false;
    const r = run;
    run = null;
    if (r && r.retryTimer) cancel(r.retryTimer);
    if (previous) {
      cancel(previous.timer);
      previous = null;
    }
    for (const link of [...side]) closeSide(link);
    deps.sessionEnded(wasLive);
    deps.mic.stopCapture();
    if (waSocket) closeLink(waSocket);
    waSocket = null;
  }

  return {
    startDeepgram,
    stopWhisper,
    get dgLive() { return dgLive; },
    get proStats() { return proStats; },
    get waSocket() { return waSocket ? waSocket.ws : null; },
    get sideSockets() { return side.size; },
    refreshCheck: () => { if (run) refreshCheck(run); },
  };
}
