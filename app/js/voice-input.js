// Voice input on the workspace page: the microphone, the Basic speech engine, the voice
// diagnostics ring and the Listen start, wired to the shared page state, the transport
// and the follower.

import { $, devFlag, micLabel, micState, say, saveSettings, settings, state, store } from './page-state.js';
import { follower, setFollowerDiag } from './reader/follower-view.js';
import { setVoiceControl, stopTransport } from './reader/transport-view.js';
import { withCue } from './reader/countdown-view.js';
import { onScriptLoaded } from './reader/script-loader-view.js';
import { isRunning, runMode, runTime, setRunning, setStartedAt } from './reader/run-state.js';
import { norm } from './voice/normalize.js';
import { createDiagRing } from './voice/diag-ring.js';
import { createMic } from './voice/mic.js';
import { createBrowserEngine, recognizerConstructor } from './voice/browser-engine.js';

export const VOICE_NOTICE_VERSION = '2026-10-17-r1';
const NOTICE_KEY = 'ov_voice_notice';
const UNAVAILABLE = 'Basic voice recognition is unavailable in this browser. Open Orlavoce in Chrome, Edge or Safari, or use manual scrolling.';
const NOT_STARTED = 'Voice tracking has not started. Nothing was sent. Press Listen to review where audio goes and start.';

// What the microphone and the speech engine share: the voice fields of the page state,
// the run flags through the reader's run state, the heard words through the follower.
const VOICE_FIELDS = ['recognition', 'micStream', 'finalCount', 'interimEmitted', 'lastTentative'];
const session = Object.defineProperties({}, {
  ...Object.fromEntries(VOICE_FIELDS.map((k) => [k, { get: () => state[k], set: (v) => { state[k] = v; }, enumerable: true }])),
  running: { get: isRunning, set: setRunning, enumerable: true },
  mode: { get: runMode, enumerable: true },
  startedAt: { get: () => runTime().startedAt, set: setStartedAt, enumerable: true },
  heardBuf: { get: () => follower.state.heardBuf, set: (v) => { follower.state.heardBuf = v; }, enumerable: true },
});

let voiceGen = 0;
let voiceStarting = null;
let noticeAcceptedHere = false;
let noticeOpen = null;

const label = () => (micLabel ? micLabel.textContent : '');
const setLabel = (text) => { if (micLabel) micLabel.textContent = text; };
const setListening = (on) => { if (micState) micState.classList.toggle('listening', on); };
function setGo(text) {
  const go = $('goBtn');
  if (go) go.textContent = text;
}
function setBadge(engine) {
  const badge = $('engineBadge');
  if (!badge || engine !== 'browser') return;
  badge.className = 'active eng-browser';
  badge.textContent = 'Browser';
  badge.title = 'Using browser speech engine (Google/Microsoft)';
}

export const ring = createDiagRing({
  store,
  engines: () => ({
    label: label(),
    running: isRunning(),
    graph: Boolean(mic.graph.waNode),
    cloudLive: false,
    recognition: Boolean(state.recognition),
    srStats: engine.srStats,
    proStats: null,
  }),
  version: () => globalThis.KV_VERSION,
});
export const diagEvent = (kind, detail) => ring.diagEvent(kind, detail);
export const diagReport = () => ring.diagReport();

export function voiceNoticeAcked() {
  return noticeAcceptedHere || store.get(NOTICE_KEY, null) === VOICE_NOTICE_VERSION;
}

export function voiceNoticeRefused() {
  if (micState) micState.classList.remove('listening', 'reconnecting');
  setLabel('standby');
  say(NOT_STARTED);
}

// Shows the first-use notice unless the current version was accepted; answers the choice.
export function ensureVoiceNotice({ force = false } = {}) {
  if (!force && voiceNoticeAcked()) return Promise.resolve(true);
  if (noticeOpen) return noticeOpen;
  const dialog = $('voiceNotice');
  const accept = $('voiceNoticeAccept');
  const cancel = $('voiceNoticeCancel');
  if (!dialog || !accept || !cancel || typeof dialog.showModal !== 'function') return Promise.resolve(false);
  accept.textContent = force && voiceNoticeAcked() ? 'Save' : 'Start listening';
  noticeOpen = new Promise((resolve) => {
    const finish = (ok) => {
      accept.removeEventListener('click', onAccept);
      cancel.removeEventListener('click', onCancel);
      dialog.removeEventListener('close', onClose);
      if (dialog.open) dialog.close();
      noticeOpen = null;
      if (ok) {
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
  saveSettings,
  state: session,
  ui: { getLabel: label, setLabel, say, setListening },
  diagEvent,
  currentGen: () => voiceGen,
  stopTransport: () => stopTransport(),
  startVoice: () => startVoice(),
  AudioContext: () => new (globalThis.AudioContext || globalThis.webkitAudioContext)(),
});

export const engine = createBrowserEngine({
  Recognition: recognizerConstructor(globalThis),
  state: session,
  norm,
  advanceWith: (words) => follower.advanceWith(words),
  currentGen: () => voiceGen,
  hasCaptureGraph: () => Boolean(mic.graph.waNode),
  noticeAccepted: voiceNoticeAcked,
  noticeRefused: voiceNoticeRefused,
  acquireMic: () => mic.acquireMic(),
  stopTransport: () => stopTransport(),
  ui: { getLabel: label, setLabel, say, setListening, setBadge, setGo },
  diagEvent,
  sessionStarted: () => window.dispatchEvent(new Event('kv-session-start')),
});

// Starts voice tracking. Only the Basic engine exists on this page so far; without a
// recogniser (the desktop web view has none) it says so.
export function startVoice() {
  if (voiceStarting) return voiceStarting;
  if (isRunning()) return Promise.resolve();
  const gen = ++voiceGen;
  const run = (async () => {
    if (!recognizerConstructor(globalThis)) {
      setLabel('voice tracking unavailable');
      setGo('Listen');
      say(UNAVAILABLE, true);
      return;
    }
    await engine.startListening('', gen);
  })();
  const pending = run.finally(() => {
    if (voiceStarting === pending) voiceStarting = null;
  });
  voiceStarting = pending;
  return pending;
}

function stopVoice() {
  voiceGen++;
  voiceStarting = null;
  engine.stopRecognition();
  mic.stopAudioCapture();
  window.dispatchEvent(new Event('kv-session-end'));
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
      if (out) out.textContent = `copied ${report.split('\n').length} lines`;
    } catch {
      if (out) out.textContent = report;
    }
  });
}

function addTestHook() {
  if (!devFlag) return;
  const hook = (globalThis.__KV_TEST__ = globalThis.__KV_TEST__ || {});
  Object.assign(hook, {
    log: () => ring.diagLog.slice(),
    clearLog: () => ring.clear(),
    report: () => diagReport(),
    srStats: () => engine.srStats,
    // The cloud engine and its latency store are not on this page yet.
    proStats: () => null,
    latStats: () => null,
  });
}

export function initVoiceInput() {
  setFollowerDiag(diagEvent);
  // A new script: the engine's count of delivered results starts over.
  onScriptLoaded(() => {
    state.finalCount = 0;
    state.interimEmitted = 0;
    state.lastTentative = null;
  });
  setVoiceControl({
    start: () => listen(),
    connecting: () => Boolean(voiceStarting),
    stop: () => stopVoice(),
    releaseMic: () => mic.releaseMic(),
    fillMics: () => mic.populateMics(),
  });
  window.addEventListener('kv-session-start', () => ring.sessionStart());
  window.addEventListener('kv-session-end', () => ring.sessionEnd());
  const sel = $('micSel');
  if (sel) {
    if (settings.micId) sel.value = settings.micId;
    sel.addEventListener('change', () => mic.onMicChange());
  }
  const md = navigator.mediaDevices;
  if (md && typeof md.addEventListener === 'function') md.addEventListener('devicechange', () => mic.populateMics());
  bindCopyDiagnostics();
  addTestHook();
}
