// Voice input on the workspace page: the microphone, the cloud engine (the relay) and the
// Basic speech engine, the engine selection and fallback, the voice diagnostics ring and the
// Listen start, wired to the reader's run state, the transport and the follower that the page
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
import { VOICE_NOTICE_VERSION, proAudioText } from './voice-notice-text.js';
import {
  NOTICE_KEY, NOT_STARTED, badgeClassName, basicRunsHere, copiedText, needsProOnly, noticeAcceptLabel, noticeSettings, noticeShown,
} from './voice-input.js';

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

function voiceNoticeAcked(v) {
  return v.noticeAcceptedHere || store.get(NOTICE_KEY, null) === VOICE_NOTICE_VERSION;
}

function voiceNoticeRefused() {
  if (micState) micState.classList.remove('listening', 'reconnecting');
  setLabel('standby');
  say(NOT_STARTED);
}

// The engine and fallback chosen in the notice are the saved preference; the settings
// panel's selects show them too.
function keepNoticeChoices(v, engineChoice, fallbackChoice) {
  const chosen = noticeSettings(engineChoice ? engineChoice.value : undefined, fallbackChoice ? fallbackChoice.value : undefined);
  for (const [key, value] of Object.entries(chosen)) setSetting(key, value);
  const engineSel = $('engineSel');
  if (engineSel) engineSel.value = settings.engine;
  const fallbackSel = $('fallbackSel');
  if (fallbackSel) fallbackSel.value = settings.proFallback;
  v.applySettings();
  saveSettings();
  syncProModeControls(v);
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
function ensureVoiceNotice(v, { force = false } = {}) {
  if (!force && voiceNoticeAcked(v)) return Promise.resolve(true);
  if (v.noticeOpen) return v.noticeOpen;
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
  accept.textContent = noticeAcceptLabel(force, voiceNoticeAcked(v));
  v.noticeOpen = new Promise((resolve) => {
    const finish = (ok) => {
      accept.removeEventListener('click', onAccept);
      cancel.removeEventListener('click', onCancel);
      dialog.removeEventListener('close', onClose);
      if (dialog.open) dialog.close();
      v.noticeOpen = null;
      if (ok) {
        keepNoticeChoices(v, engineChoice, fallbackChoice);
        v.noticeAcceptedHere = true;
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
  return v.noticeOpen;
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
    noticeAccepted: () => voiceNoticeAcked(v),
    noticeRefused: voiceNoticeRefused,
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
    noticeAccepted: () => voiceNoticeAcked(v),
    noticeRefused: voiceNoticeRefused,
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
    noticeAccepted: () => voiceNoticeAcked(v),
    ensureNotice: () => ensureVoiceNotice(v),
    noticeRefused: voiceNoticeRefused,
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
  if (!voiceNoticeAcked(v)) {
    const ok = await ensureVoiceNotice(v);
    if (!ok) {
      voiceNoticeRefused();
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
  offerOnlyEnginesThatRun();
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
  const v = { follower, run, reader, applySettings, noticeAcceptedHere: false, noticeOpen: null };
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
    ensureVoiceNotice: (opts) => ensureVoiceNotice(v, opts),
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
