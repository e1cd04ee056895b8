// The cloud engine: streams the microphone to the voice relay and hands its results to the
// transcript intake. Its record (link.js) holds the live socket; the reconnect loop
// (reconnect.js), the keyterm refresh (refresh.js), the message handling
// (messages.js) and the send-side back-pressure (frames.js) work on it. This module
// starts and stops it. DOM-free: sockets, fetch, timers and the page are passed in.

import { OPEN_MS, closeLink, openRelaySocket } from './relay-socket.js';
import { CLOUD_MSG } from './texts.js';
import { buildTarget, closeSide, createCloudRecord, isOpen, makeStats, onAirLabel, owns, wire } from './link.js';
import { linkHandlers } from './messages.js';
import { refreshCheck } from './refresh.js';
import { frameSender } from './frames.js';

export {
  MAX_RECONNECTS, RETRY_AFTER_MAX_MS, BACKOFF_MAX_MS, CLOSES_KEPT, TEXT_MAX, BACKLOG_REASON, CLOUD_MSG, LABEL,
  relayText, backoffMs, refusalDetail, exhaustedMessage,
} from './texts.js';

/**
 * deps: WebSocket, fetch, setTimeout, clearTimeout, now, endpoint(), base(), latency (store),
 * currentGen(), session {running(), voice(), setRunning(on), setStartedAt(t)}, noticeAccepted(),
 * noticeRefused(), mic {hasStream(), acquire(), startCapture(onFrame, gen), stopCapture(),
 * hasGraph()}, keyterms {build(), passage() (script text near the reader), position()}, intake {handleResult(msg, ts)}, mode(),
 * ui {setLabel, say, note(), setListening, setReconnecting, setBadge, setGo}, diagEvent,
 * sessionStarted(), sessionEnded(), fallback(reason, gen), warn, debug() (timing of each result to the console).
 */
export function createCloudEngine(deps) {
  const eng = createCloudRecord(deps, linkHandlers);
  return {
    startDeepgram: (gen) => startDeepgram(eng, gen),
    stopWhisper: () => stopWhisper(eng),
    get dgLive() { return eng.dgLive; },
    get proStats() { return eng.proStats; },
    get waSocket() { return eng.waSocket ? eng.waSocket.ws : null; },
    get sideSockets() { return eng.side.size; },
    refreshCheck: () => { if (eng.run) refreshCheck(eng, eng.run); },
  };
}

/** The token, the microphone and an open socket for a start: {link, anchor} or {fail: reason}. */
async function openFor(eng, gen) {
  const { deps, ui } = eng;
  const endpoint = String(deps.endpoint() || '').trim();
  if (!endpoint) return { fail: CLOUD_MSG.noEndpoint };
  if (!deps.noticeAccepted()) {
    deps.noticeRefused();
    return { fail: '' };
  }
  const ownsStart = () => gen == null || gen === deps.currentGen();
  const auth = await eng.mint();
  if (!ownsStart()) return { fail: '' };
  if (auth.fatal) {
    ui.say(auth.message, true);
    return { fail: auth.message };
  }
  if (!deps.mic.hasStream()) {
    try {
      await deps.mic.acquire();
    } catch (err) {
      if (!ownsStart() || (err && err.name === 'AbortError')) return { fail: '' };
      ui.setLabel('mic blocked');
      const denied = (err && err.userMessage) || CLOUD_MSG.micDenied;
      ui.say(denied, true);
      return { fail: denied };
    }
    if (!ownsStart()) return { fail: '' };
  }
  const target = buildTarget(eng, auth.token);
  if (!target) return { fail: CLOUD_MSG.badEndpoint };
  const anchor = deps.keyterms.position();
  const link = await openRelaySocket(target, OPEN_MS, eng.sockDeps);
  if (!ownsStart()) {
    closeLink(link);
    return { fail: '' };
  }
  if (!link) return { fail: CLOUD_MSG.openFailed };
  return { link, anchor };
}

// Answers {ok: true} on air, else {ok: false, reason}: the words of what failed in this start.
async function startDeepgram(eng, gen) {
  const { deps, ui } = eng;
  const fail = (reason = '') => ({ ok: false, reason });
  const opened = await openFor(eng, gen);
  if (!opened.link) return fail(opened.fail);
  const { link, anchor } = opened;
  const r = {
    gen, starting: true, wiring: false, reconnecting: false, denied: false, retryAfter: 0, unadmitted: 0, lastRefusal: '',
    retryTimer: null, anchor, previousAnchor: anchor, lastOpenAt: eng.now(), refreshing: false, refreshOff: false, failed: 0,
  };
  eng.run = r;
  eng.waSocket = link;
  eng.proStats = makeStats(eng, deps.mode());
  eng.diag('pro-start');
  wire(eng, link, r);
  if (r.denied) {
    closeLink(link);
    if (eng.waSocket === link) eng.waSocket = null;
    return fail(ui.note());
  }
  const captured = await deps.mic.startCapture(frameSender(eng, r), gen);
  r.starting = false;
  if (!owns(eng, r)) {
    if (eng.waSocket === link) {
      closeLink(link);
      eng.waSocket = null;
    }
    return fail();
  }
  if (!captured || r.denied || eng.waSocket !== link || !isOpen(link)) {
    const reason = r.denied ? ui.note() : !captured ? CLOUD_MSG.audioNoStart : CLOUD_MSG.openFailed;
    stopWhisper(eng);
    return fail(reason);
  }
  deps.session.setRunning(true);
  deps.session.setStartedAt(eng.now());
  eng.dgLive = true;
  deps.sessionStarted();
  ui.setListening(true);
  ui.setLabel(onAirLabel(eng, true));
  ui.setBadge('whisper');
  ui.setGo('Pause');
  ui.say('');
  return { ok: true };
}

function stopWhisper(eng) {
  const wasLive = eng.dgLive;
  eng.dgLive = false;
  const r = eng.run;
  eng.run = null;
  if (r && r.retryTimer) eng.cancel(r.retryTimer);
  if (eng.previous) {
    eng.cancel(eng.previous.timer);
    eng.previous = null;
  }
  for (const link of [...eng.side]) closeSide(eng, link);
  eng.deps.sessionEnded(wasLive);
  eng.deps.mic.stopCapture();
  if (eng.waSocket) closeLink(eng.waSocket);
  eng.waSocket = null;
}
