// Voice input on the workspace page: the microphone, the cloud engine (the relay) and the
// Basic speech engine, the engine selection and fallback, the voice diagnostics ring and the
// Listen start, wired to the reader's run state, the transport and the follower. The rules
// without a page are in voice-input.js.

import { $, micLabel, micState } from '../dom/page-elements.js';
import { devFlag } from '../shell/dev-flag.js';
import { say } from '../shell/page-status.js';
import { saveSettings, setSetting, settings } from '../settings/live-settings.js';
import { store } from '../shell/store.js';
import { follower } from '../reader/page-follower.js';
import { stopTransport } from '../reader/transport-view.js';
import { withCue } from '../reader/countdown-view.js';
import { currentScript } from '../reader/script-view.js';
import { onScriptLoaded } from '../reader/script-loader.js';
import { isRunning, runMode, runTime, setRunning, setStartedAt } from '../reader/run-state.js';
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
import { VOICE_NOTICE_VERSION, proAudioText } from './voice-notice-text.js';
import { applySettings } from '../settings/design-view.js';
import {
  NOTICE_KEY, NOT_STARTED, badgeClassName, basicRunsHere, copiedText, needsProOnly, noticeAcceptLabel, noticeSettings, noticeShown,
} from './voice-input.js';

export { VOICE_NOTICE_VERSION };

// What the microphone and the engines share of the run: the reader's run state.
const session = Object.defineProperties({}, {
  running: { get: isRunning, set: setRunning, enumerable: true },
  mode: { get: runMode, enumerable: true },
  startedAt: { get: () => runTime().startedAt, set: setStartedAt, enumerable: true },
});
const reading = () => follower.state;
const inDesktop = () => Boolean(desktopHandle());
const basicRuns = () => basicRunsHere(inDesktop(), recognizerConstructor(globalThis));

let noticeAcceptedHere = false;
let noticeOpen = null;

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
function syncProModeControls() {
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
  if (isRunning() || cloud.dgLive) return;
  showBadge(selectionBadge(settings.engine, settings.proMode, basicRuns()));
}

// A mode chosen while listening applies to the next result: no reconnect, the reader stays.
function chooseProMode(value) {
  setSetting('proMode', storedMode(value));
  saveSettings();
  syncProModeControls();
  if (cloud.dgLive) {
    if (cloud.proStats) cloud.proStats.trackingMode = settings.proMode;
    setBadge('whisper');
  }
}

function bindProModeControls() {
  const panel = $('proModeSel');
  if (panel) panel.addEventListener('change', () => chooseProMode(panel.value));
  const transport = $('transportProMode');
  if (transport) {
    transport.addEventListener('change', () => {
      if (!panel) { chooseProMode(transport.value); return; }
      panel.value = transport.value;
      panel.dispatchEvent(new Event('change'));
    });
  }
  const engineSel = $('engineSel');
  if (engineSel) engineSel.addEventListener('change', () => queueMicrotask(syncProModeControls));
  syncProModeControls();
}
function clearBadge() {
  showBadge({ className: '', text: '', title: '' });
  syncProModeControls();
}

export const ring = createDiagRing({
  store,
  engines: () => ({
    label: label(),
    running: isRunning(),
    graph: Boolean(mic.graph.waNode),
    cloudLive: cloud.dgLive,
    recognition: Boolean(engine.recognition),
    srStats: engine.srStats,
    proStats: cloud.proStats,
  }),
  version: () => VERSION,
});
export const diagEvent = (kind, detail) => ring.diagEvent(kind, detail);
export const diagReport = () => ring.diagReport();

function voiceNoticeAcked() {
  return noticeAcceptedHere || store.get(NOTICE_KEY, null) === VOICE_NOTICE_VERSION;
}

function voiceNoticeRefused() {
  if (micState) micState.classList.remove('listening', 'reconnecting');
  setLabel('standby');
  say(NOT_STARTED);
}

// The engine and fallback chosen in the notice are the saved preference; the settings
// panel's selects show them too.
function keepNoticeChoices(engineChoice, fallbackChoice) {
  const chosen = noticeSettings(engineChoice ? engineChoice.value : undefined, fallbackChoice ? fallbackChoice.value : undefined);
  for (const [key, value] of Object.entries(chosen)) setSetting(key, value);
  const engineSel = $('engineSel');
  if (engineSel) engineSel.value = settings.engine;
  const fallbackSel = $('fallbackSel');
  if (fallbackSel) fallbackSel.value = settings.proFallback;
  applySettings();
  saveSettings();
  syncProModeControls();
}

// Where Basic cannot run it is offered nowhere: not as an engine, not as the fallback, and the
// notice does not describe it.
function offerOnlyEnginesThatRun() {
  if (basicRuns()) return;
  // Auto and Basic both mean Sorrindel Pro here, and a failure can only stop.
  if (needsProOnly(settings)) {
    setSetting('engine', 'deepgram');
    setSetting('proFallback', 'never');
    saveSettings();
  }
  for (const id of ['engineSel', 'voiceNoticeEngine']) {
    const sel = $(id);
    if (!sel) continue;
    for (const opt of [...sel.options]) if (opt.value !== 'deepgram') opt.remove();
    sel.value = 'deepgram';
  }
  for (const id of ['fallbackSel', 'voiceNoticeFallback']) {
    const sel = $(id);
    if (!sel) continue;
    for (const opt of [...sel.options]) if (opt.value === 'basic') opt.remove();
    sel.value = 'never';
  }
  const basicText = $('voiceNoticeBasic');
  if (basicText) basicText.hidden = true;
  const help = document.querySelector('#grp-fallback .help-btn');
  if (help) help.dataset.help = 'What happens when Sorrindel Pro cannot be reached: voice tracking stops and says why.';
}

// Shows the first-use notice unless the current version was accepted; answers the choice.
export function ensureVoiceNotice({ force = false } = {}) {
  if (!force && voiceNoticeAcked()) return Promise.resolve(true);
  if (noticeOpen) return noticeOpen;
  const dialog = $('voiceNotice');
  const accept = $('voiceNoticeAccept');
  const cancel = $('voiceNoticeCancel');
  if (!dialog || !accept || !cancel || typeof dialog.showModal !== 'function') return Promise.resolve(false);
  const engineChoice = $('voiceNoticeEngine');
  const fallbackChoice = $('voiceNoticeFallback');
  offerOnlyEnginesThatRun();
  const shown = noticeShown(settings, basicRuns());
  if (engineChoice) engineChoice.value = shown.engine;
  if (fallbackChoice) fallbackChoice.value = shown.fallback;
  const proText = $('voiceNoticePro');
  const local = proAudioText(settings.deepgramUrl);
  if (proText && local) proText.textContent = local;
  accept.textContent = noticeAcceptLabel(force, voiceNoticeAcked());
  noticeOpen = new Promise((resolve) => {
    const finish = (ok) => {
      accept.removeEventListener('click', onAccept);
      cancel.removeEventListener('click', onCancel);
      dialog.removeEventListener('close', onClose);
      if (dialog.open) dialog.close();
      noticeOpen = null;
      if (ok) {
        keepNoticeChoices(engineChoice, fallbackChoice);
        noticeAcceptedHere = true;
        store.set(NOTICE_KEY, VOICE_NOTICE_VERSION);
      }
      resolve(ok);
    };
    const onAccept = () => finish(true);
    const onCancel = () => finish(false);
    const onClose = () => finish(false);
    accept.addEventListener('click', onAccept);
    cancel.addEventListener('click', onCancel);
    dialog.addEventListener('close', onClose);
    try {
      window.focus();
      dialog.showModal();
    } catch {
      finish(false);
    }
  });
  return noticeOpen;
}

export const mic = createMic({
  mediaDevices: () => navigator.mediaDevices,
  micSel: () => $('micSel'),
  settings,
  setSetting,
  saveSettings,
  state: session,
  hasRecognition: () => Boolean(engine.recognition),
  ui: { getLabel: label, setLabel, say, setListening },
  diagEvent,
  currentGen: () => select.voiceGen,
  stopTransport: () => stopTransport(),
  startVoice: () => startVoice(),
  AudioContext: () => new (globalThis.AudioContext || globalThis.webkitAudioContext)(),
});

export const engine = createBrowserEngine({
  Recognition: recognizerConstructor(globalThis),
  state: session,
  hasMicStream: () => Boolean(mic.micStream),
  clearHeard: () => follower.clearHeard(),
  norm,
  advanceWith: (words) => follower.advanceWith(words),
  currentGen: () => select.voiceGen,
  hasCaptureGraph: () => Boolean(mic.graph.waNode),
  noticeAccepted: voiceNoticeAcked,
  noticeRefused: voiceNoticeRefused,
  acquireMic: () => mic.acquireMic(),
  stopTransport: () => stopTransport(),
  ui: { getLabel: label, setLabel, say, setListening, setBadge, setGo },
  diagEvent,
  sessionStarted: () => window.dispatchEvent(new Event('kv-session-start')),
});

export const latency = createLatencyStore({ on: latencyOn(globalThis.location ? globalThis.location.search : '') });
// The first viewport move after a result is its word-to-motion latency.
if (latency.stats.on) recordViewportMovesIn(latency);

const intake = createTranscriptIntake({
  follower,
  reader: { words: () => reading().words, currentIdx: () => reading().currentIdx },
  norm,
  mode: () => settings.proMode,
  stats: () => cloud.proStats,
  refresh: () => cloud.refreshCheck(),
});

// The developer switch that sends no keyterms.
const keytermsOff = () => devFlag && store.get('kv_keyterms_off', false) === true;

export const cloud = createCloudEngine({
  WebSocket: globalThis.WebSocket,
  fetch: (...args) => globalThis.fetch(...args),
  endpoint: () => settings.deepgramUrl,
  base: () => globalThis.location.href,
  latency,
  currentGen: () => select.voiceGen,
  session: {
    running: isRunning,
    voice: () => runMode() === 'voice',
    setRunning,
    setStartedAt,
  },
  noticeAccepted: voiceNoticeAcked,
  noticeRefused: voiceNoticeRefused,
  mic: {
    hasStream: () => Boolean(mic.micStream),
    acquire: () => mic.acquireMic(),
    startCapture: (send, gen) => mic.startAudioCapture(send, gen),
    stopCapture: () => mic.stopAudioCapture(),
    hasGraph: () => Boolean(mic.graph.waNode),
  },
  keyterms: {
    build: () => {
      if (keytermsOff()) return [];
      const item = currentScript().item;
      return buildContextVocab({ words: reading().words, currentIdx: reading().currentIdx, text: item ? plainTextOf(item) : '' });
    },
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
  fallback: (reason, gen) => select.fallbackToBasic(reason, gen),
  debug: voiceDebug,
});

export const select = createEngineSelect({
  settings: () => settings,
  cloud,
  basic: {
    available: () => Boolean(recognizerConstructor(globalThis)),
    startListening: (message, gen) => engine.startListening(message, gen),
    stopRecognition: () => engine.stopRecognition(),
  },
  noticeAccepted: voiceNoticeAcked,
  ensureNotice: () => ensureVoiceNotice(),
  noticeRefused: voiceNoticeRefused,
  session: { running: isRunning, setRunning },
  ui: { setLabel, say, setGo, setListening, setReconnecting, clearBadge },
  diagEvent,
  desktop: inDesktop,
});

export const startVoice = () => select.startVoice();

function stopVoice() {
  select.stop();
  mic.stopAudioCapture();
}

async function listen() {
  if (!voiceNoticeAcked()) {
    const ok = await ensureVoiceNotice();
    if (!ok) {
      voiceNoticeRefused();
      return;
    }
  }
  withCue(() => startVoice());
}

function bindCopyDiagnostics() {
  const btn = $('diagCopyBtn');
  const out = $('diagOut');
  if (!btn) return;
  btn.addEventListener('click', async () => {
    const report = diagReport();
    try {
      await navigator.clipboard.writeText(report);
      if (out) out.textContent = copiedText(report);
    } catch {
      if (out) out.textContent = report;
    }
  });
}

function addTestHook() {
  if (!devFlag) return;
  addTestHooks({
    log: () => ring.diagLog.slice(),
    clearLog: () => ring.clear(),
    report: () => diagReport(),
    srStats: () => engine.srStats,
    proStats: () => cloud.proStats,
    latStats: () => (latency.stats.on ? latency.stats : null),
    vocab: () => {
      const item = currentScript().item;
      return item ? buildVocabFromText(plainTextOf(item)) : [];
    },
    contextVocab: () => {
      const item = currentScript().item;
      return buildContextVocab({ words: reading().words, currentIdx: reading().currentIdx, text: item ? plainTextOf(item) : '' });
    },
    vocabOf: (text) => buildVocabFromText(String(text ?? '')),
  });
}

/** What the transport calls of the voice side: Listen, the start in progress, the stop, the microphone and the badge. */
export const voiceControl = {
  start: () => listen(),
  connecting: () => Boolean(select.starting),
  stop: () => stopVoice(),
  releaseMic: () => mic.releaseMic(),
  fillMics: () => mic.populateMics(),
  clearBadge,
};

export function initVoiceInput() {
  // A new script: the Basic engine's count of delivered results starts over.
  onScriptLoaded(() => engine.resetIntake());
  window.addEventListener('kv-session-start', () => ring.sessionStart());
  window.addEventListener('kv-session-end', () => ring.sessionEnd());
  const sel = $('micSel');
  if (sel) {
    if (settings.micId) sel.value = settings.micId;
    sel.addEventListener('change', () => mic.onMicChange());
  }
  const md = navigator.mediaDevices;
  if (md && typeof md.addEventListener === 'function') md.addEventListener('devicechange', () => mic.populateMics());
  offerOnlyEnginesThatRun();
  bindProModeControls();
  bindCopyDiagnostics();
  addTestHook();
}
