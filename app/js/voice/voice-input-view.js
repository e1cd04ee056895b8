// Voice input on the workspace page: the microphone, the cloud engine (which streams to the voice relay) and the
// Basic speech engine, the engine selection and fallback, the voice diagnostics ring, the voice
// notice (voice-notice-view.js) and the Listen start, wired to the reader's run state, the transport and the follower that the page
// hands in. The rules without a page are in voice-input.js.

import { $, micLabel, micState } from '../dom/page-elements.js';
import { devFlag } from '../shell/dev-flag.js';
import { store } from '../shell/store.js';
import { say } from '../shell/page-status.js';
import { saveSettings, setSetting, settings } from '../settings/live-settings.js';
import { norm } from './words/normalize.js';
import { VERSION } from '../build-facts.js';
import { addTestHooks, desktopHandle, voiceDebug } from '../shell/desktop-host.js';
import { createDiagRing } from './diag-ring.js';
import { createMic } from './mic/mic.js';
import { createBrowserEngine, recognizerConstructor } from './basic/browser-engine.js';
import { createCloudEngine } from './cloud/engine.js';
import { createTranscriptIntake } from './intake/transcript-intake.js';
import { createLatencyStore, latencyOn, recordViewportMovesIn } from './cloud/latency-store.js';
import { buildContextVocab, buildVocabFromText, passageText } from './cloud/keyterms.js';
import { createEngineSelect, engineBadge, modeControls, selectionBadge, storedMode } from './engine-select.js';
import { plainTextOf } from '../library/rich-text.js';
import { createVoiceNotice } from './voice-notice-view.js';
import { badgeClassName, basicRunsHere, copiedText } from './voice-input.js';

const inDesktop = () => Boolean(desktopHandle());
const basicRuns = () => basicRunsHere(inDesktop(), recognizerConstructor(globalThis));

const label = () => (micLabel ? micLabel.textContent : '');
const setLabel = (text) => { if (micLabel) micLabel.textContent = text; };
const setListening = (on) => { if (micState) micState.classList.toggle('listening', on); };
const setReconnecting = (on) => { if (micState) micState.classList.toggle('reconnecting', on); };
const noteText = () => { const n = $('note'); return n ? n.textContent : ''; };
function setGo(text) {
  const go = $('goBtn');
  if (go) go.textContent = text;
}
function showBadge({ className, text, title }) {
  const badge = $('engineBadge');
  if (!badge) return;
  badge.className = badgeClassName(className);
  badge.textContent = text;
  badge.title = title;
}
function setBadge(engine) {
  showBadge(engineBadge(engine, settings.proMode));
}
// The tracking-mode selects and hints follow the settings; while nothing listens the badge
// shows the selected engine and mode.
function syncProModeControls(v) {
  const shown = modeControls(settings.engine, settings.proMode);
  for (const id of ['proModeSel', 'transportProMode']) {
    const sel = $(id);
    if (!sel) continue;
    sel.value = shown.mode;
    sel.disabled = shown.disabled;
  }
  const transportHint = $('transportVoiceHint');
  if (transportHint) transportHint.textContent = shown.transportHint;
  const panelHint = $('proModeHint');
  if (panelHint) panelHint.textContent = shown.panelHint;
  if (v.run.isRunning() || v.cloud.dgLive) return;
  showBadge(selectionBadge(settings.engine, settings.proMode, basicRuns()));
}

// A mode chosen while listening applies to the next result: no reconnect, the reader stays.
function chooseProMode(v, value) {
  setSetting('proMode', storedMode(value));
  saveSettings();
  syncProModeControls(v);
  if (v.cloud.dgLive) {
    if (v.cloud.proStats) v.cloud.proStats.trackingMode = settings.proMode;
    setBadge('whisper');
  }
}

function bindProModeControls(v) {
  const panel = $('proModeSel');
  if (panel) panel.addEventListener('change', () => chooseProMode(v, panel.value));
  const transport = $('transportProMode');
  if (transport) {
    transport.addEventListener('change', () => {
      if (!panel) { chooseProMode(v, transport.value); return; }
      panel.value = transport.value;
      panel.dispatchEvent(new Event('change'));
    });
  }
  const engineSel = $('engineSel');
  if (engineSel) engineSel.addEventListener('change', () => queueMicrotask(() => syncProModeControls(v)));
  syncProModeControls(v);
}
function clearBadge(v) {
  showBadge({ className: '', text: '', title: '' });
  syncProModeControls(v);
}

function buildRing(v) {
  return createDiagRing({
    store,
    engines: () => ({
      label: label(),
      running: v.run.isRunning(),
      graph: Boolean(v.mic.graph.waNode),
      cloudLive: v.cloud.dgLive,
      recognition: Boolean(v.engine.recognition),
      srStats: v.engine.srStats,
      proStats: v.cloud.proStats,
    }),
    version: () => VERSION,
  });
}

function buildMic(v, diagEvent) {
  return createMic({
    mediaDevices: () => navigator.mediaDevices,
    micSel: () => $('micSel'),
    settings,
    setSetting,
    saveSettings,
    state: v.session,
    hasRecognition: () => Boolean(v.engine.recognition),
    ui: { getLabel: label, setLabel, say, setListening },
    diagEvent,
    currentGen: () => v.select.voiceGen,
    stopTransport: () => v.reader.stopTransport(),
    startVoice: () => v.select.startVoice(),
    AudioContext: () => new (globalThis.AudioContext || globalThis.webkitAudioContext)(),
  });
}

function buildBasicEngine(v, diagEvent) {
  return createBrowserEngine({
    Recognition: recognizerConstructor(globalThis),
    state: v.session,
    hasMicStream: () => Boolean(v.mic.micStream),
    clearHeard: () => v.follower.clearHeard(),
    norm,
    advanceWith: (words) => v.follower.advanceWith(words),
    currentGen: () => v.select.voiceGen,
    hasCaptureGraph: () => Boolean(v.mic.graph.waNode),
    noticeAccepted: v.notice.acked,
    noticeRefused: v.notice.refused,
    acquireMic: () => v.mic.acquireMic(),
    stopTransport: () => v.reader.stopTransport(),
    ui: { getLabel: label, setLabel, say, setListening, setBadge, setGo },
    diagEvent,
    sessionStarted: () => window.dispatchEvent(new Event('kv-session-start')),
  });
}

// The developer switch that sends no keyterms.
const keytermsOff = () => devFlag && store.get('kv_keyterms_off', false) === true;

function contextVocab(v) {
  const item = v.reader.currentScript().item;
  const reading = v.follower.state;
  return buildContextVocab({ words: reading.words, currentIdx: reading.currentIdx, text: item ? plainTextOf(item) : '' });
}

function buildCloudEngine(v, intake, diagEvent) {
  const reading = () => v.follower.state;
  return createCloudEngine({
    WebSocket: globalThis.WebSocket,
    fetch: (...args) => globalThis.fetch(...args),
    endpoint: () => settings.deepgramUrl,
    base: () => globalThis.location.href,
    latency: v.latency,
    currentGen: () => v.select.voiceGen,
    session: {
      running: v.run.isRunning,
      voice: () => v.run.runMode() === 'voice',
      setRunning: v.run.setRunning,
      setStartedAt: v.run.setStartedAt,
    },
    noticeAccepted: v.notice.acked,
    noticeRefused: v.notice.refused,
    mic: {
      hasStream: () => Boolean(v.mic.micStream),
      acquire: () => v.mic.acquireMic(),
      startCapture: (send, gen) => v.mic.startAudioCapture(send, gen),
      stopCapture: () => v.mic.stopAudioCapture(),
      hasGraph: () => Boolean(v.mic.graph.waNode),
    },
    keyterms: {
      build: () => (keytermsOff() ? [] : contextVocab(v)),
      // Sent only to a relay on this computer (the relay target leaves it out otherwise).
      passage: () => (keytermsOff() ? '' : passageText({ words: reading().words, currentIdx: reading().currentIdx })),
      position: () => reading().currentIdx,
    },
    intake,
    mode: () => settings.proMode,
    ui: { setLabel, say, note: noteText, setListening, setReconnecting, setBadge, setGo },
    diagEvent,
    sessionStarted: () => window.dispatchEvent(new Event('kv-session-start')),
    sessionEnded: () => window.dispatchEvent(new Event('kv-session-end')),
    fallback: (reason, gen) => v.select.fallbackToBasic(reason, gen),
    debug: voiceDebug,
  });
}

function buildSelect(v, diagEvent) {
  return createEngineSelect({
    settings: () => settings,
    cloud: v.cloud,
    basic: {
      available: () => Boolean(recognizerConstructor(globalThis)),
      startListening: (message, gen) => v.engine.startListening(message, gen),
      stopRecognition: () => v.engine.stopRecognition(),
    },
    noticeAccepted: v.notice.acked,
    ensureNotice: () => v.notice.ensure(),
    noticeRefused: v.notice.refused,
    session: { running: v.run.isRunning, setRunning: v.run.setRunning },
    ui: { setLabel, say, setGo, setListening, setReconnecting, clearBadge: () => clearBadge(v) },
    diagEvent,
    desktop: inDesktop,
  });
}

function stopVoice(v) {
  v.select.stop();
  v.mic.stopAudioCapture();
}

async function listen(v) {
  if (!v.notice.acked()) {
    const ok = await v.notice.ensure();
    if (!ok) {
      v.notice.refused();
      return;
    }
  }
  v.reader.withCue(() => v.select.startVoice());
}

function bindCopyDiagnostics(v) {
  const btn = $('diagCopyBtn');
  const out = $('diagOut');
  if (!btn) return;
  btn.addEventListener('click', async () => {
    const report = v.ring.diagReport();
    try {
      await navigator.clipboard.writeText(report);
      if (out) out.textContent = copiedText(report);
    } catch {
      if (out) out.textContent = report;
    }
  });
}

function addTestHook(v) {
  if (!devFlag) return;
  addTestHooks({
    log: () => v.ring.diagLog.slice(),
    clearLog: () => v.ring.clear(),
    report: () => v.ring.diagReport(),
    srStats: () => v.engine.srStats,
    proStats: () => v.cloud.proStats,
    latStats: () => (v.latency.stats.on ? v.latency.stats : null),
    vocab: () => {
      const item = v.reader.currentScript().item;
      return item ? buildVocabFromText(plainTextOf(item)) : [];
    },
    contextVocab: () => contextVocab(v),
    vocabOf: (text) => buildVocabFromText(String(text ?? '')),
  });
}

function startVoiceInput(v) {
  // A new script: the Basic engine's count of delivered results starts over.
  v.reader.onScriptLoaded(() => v.engine.resetIntake());
  window.addEventListener('kv-session-start', () => v.ring.sessionStart());
  window.addEventListener('kv-session-end', () => v.ring.sessionEnd());
  const sel = $('micSel');
  if (sel) {
    if (settings.micId) sel.value = settings.micId;
    sel.addEventListener('change', () => v.mic.onMicChange());
  }
  const md = navigator.mediaDevices;
  if (md && typeof md.addEventListener === 'function') md.addEventListener('devicechange', () => v.mic.populateMics());
  v.notice.offerOnlyEnginesThatRun();
  bindProModeControls(v);
  bindCopyDiagnostics(v);
  addTestHook(v);
}

/**
 * Builds the voice section. deps: `follower` the page's follower (its state is the reading the
 * engines and keyterms read; it takes the words heard), `run` the reader's run state
 * ({ isRunning, runMode, runTime, setRunning, setStartedAt }), `reader` what the voice side
 * calls of the reader ({ stopTransport, withCue(fn), currentScript(), onScriptLoaded(fn) }),
 * `applySettings()` what applies the settings the voice notice chose. Answers the section's
 * parts and `start()`, which binds its controls once the page's sections exist.
 */
export function createVoiceSection({ follower, run, reader, applySettings }) {
  const v = { follower, run, reader };
  v.notice = createVoiceNotice({ basicRuns, applySettings, chosen: () => syncProModeControls(v) });
  // What the microphone and the engines share of the run: the reader's run state.
  v.session = Object.defineProperties({}, {
    running: { get: run.isRunning, set: run.setRunning, enumerable: true },
    mode: { get: run.runMode, enumerable: true },
    startedAt: { get: () => run.runTime().startedAt, set: run.setStartedAt, enumerable: true },
  });
  v.ring = buildRing(v);
  const diagEvent = (kind, detail) => v.ring.diagEvent(kind, detail);
  v.mic = buildMic(v, diagEvent);
  v.engine = buildBasicEngine(v, diagEvent);
  v.latency = createLatencyStore({ on: latencyOn(globalThis.location ? globalThis.location.search : '') });
  // The first viewport move after a result is its word-to-motion latency.
  if (v.latency.stats.on) recordViewportMovesIn(v.latency);
  const intake = createTranscriptIntake({
    follower,
    reader: { words: () => follower.state.words, currentIdx: () => follower.state.currentIdx },
    norm,
    mode: () => settings.proMode,
    stats: () => v.cloud.proStats,
    refresh: () => v.cloud.refreshCheck(),
  });
  v.cloud = buildCloudEngine(v, intake, diagEvent);
  v.select = buildSelect(v, diagEvent);
  return {
    mic: v.mic,
    engine: v.engine,
    cloud: v.cloud,
    select: v.select,
    ring: v.ring,
    latency: v.latency,
    diagEvent,
    ensureVoiceNotice: (opts) => v.notice.ensure(opts),
    /** What the transport calls of the voice side: Listen, the start in progress, the stop, the microphone and the badge. */
    control: {
      start: () => listen(v),
      connecting: () => Boolean(v.select.starting),
      stop: () => stopVoice(v),
      releaseMic: () => v.mic.releaseMic(),
      fillMics: () => v.mic.populateMics(),
      clearBadge: () => clearBadge(v),
    },
    start: () => startVoiceInput(v),
  };
}
