// The camera and take engine on the workspace page: the controls of the camera pane, the
// record button, the picture in the reader, and the records the reader, the session teardown
// and the record studio use. The button's and the delays' rules are in recording-section.js.

import { $, note } from '../dom/page-elements.js';
import { say } from '../shell/page-status.js';
import { settings, setSetting, saveSettings } from '../settings/live-settings.js';
import { desktopHandle, nativeSave, recordingCap, streamSave } from '../shell/desktop-host.js';
import { isRunning } from '../reader/run-state.js';
import { popupAlive, readerDocument, onReaderOpen } from '../reader/window-view.js';
import { currentScript } from '../reader/script-view.js';
import { setTeardownPart } from '../shell/teardown-parts.js';
import { downloadBlob } from '../dom/download-blob.js';
import { createCamera } from './camera.js';
import { createSinks } from './sinks.js';
import { createTakeEngine } from './take-engine.js';
import { chooseRecorder } from './recorder-choice.js';
import {
  MEMORY_DOWNLOAD_RELEASE_MS, hasNamedCamera, recordButtonAction, scriptNameOf, storageDelays,
} from './recording-section.js';

// What the record studio supplies (its dialog paints every recording control and holds the
// destination: { paint, close, destination }) and the takes database's calls the sinks use
// ({ putTake, videoTx, saveVideoBlob }); both given to initRecording.
let studio = null;
let takesApi = null;

/** Puts other calls in place of the takes database's: the self-tests' stand-ins for it. */
export function connectTakes(api) {
  takesApi = api;
}

function scriptName() {
  return scriptNameOf(currentScript().item);
}

function reader() {
  if (!popupAlive()) return null;
  const doc = readerDocument();
  const feed = doc && doc.getElementById('camFeed');
  return doc && feed ? { doc, feed } : null;
}

function readerBody() {
  const r = reader();
  return r ? r.doc.body : null;
}

/** The status line and the studio's status line. */
export function recordingMessage(text, bad = false) {
  say(text, bad);
  const status = $('recordStatus');
  if (status) status.textContent = text;
}

const desktop = Boolean(desktopHandle());
// Built by initRecording, with the microphone the voice section owns.
let camera;
let engine;
let recorder;

function buildCamera(mic) {
  return createCamera({
    desktop,
    getUserMedia: (c) => navigator.mediaDevices.getUserMedia(c),
    listDevices: (...args) => mic.listDevices(...args),
    select: () => $('camSel'),
    settings,
    setSetting,
    saveSettings,
    phase: () => engine.phase,
    stopRecording: () => engine.stopRecording(),
    reader,
    ui: {
      hint: (text) => { const h = $('camHint'); if (h) h.textContent = text; },
      message: recordingMessage,
      permButton: (show) => { const b = $('camPermBtn'); if (b) b.hidden = !show; },
      changed: () => studio.paint(),
    },
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (h) => clearTimeout(h),
    wait: (ms) => new Promise((r) => setTimeout(r, ms)),
  });
}

// Delays (ms) a developer adds to the takes database's open and close.
const slowStorage = { open: 0, close: 0 };
const pause = (ms) => (ms > 0 ? new Promise((r) => setTimeout(r, ms)) : undefined);
function buildSinks() {
  return createSinks({
    libraryDelay: (which) => pause(slowStorage[which]),
    streamSave,
    savePicker: () => (typeof window.showSaveFilePicker === 'function' ? (o) => window.showSaveFilePicker(o) : null),
    takes: () => takesApi,
    ext: () => engine.fileName().split('.').pop(),
    activeScriptName: scriptName,
    failure: () => engine.failure,
    uuid: () => crypto.randomUUID(),
    now: () => Date.now(),
    message: recordingMessage,
  });
}

function buildTakeEngine({ mic, diagEvent }, sinks) {
  return createTakeEngine({
    now: () => Date.now(),
    uuid: () => crypto.randomUUID(),
    setInterval: (fn, ms) => setInterval(fn, ms),
    clearInterval: (h) => clearInterval(h),
    dispatch: (name) => window.dispatchEvent(new Event(name)),
    diagEvent,
    camera: { stream: () => camera.camStream, resLabel: () => camera.camResLabel() },
    mic: {
      stream: () => mic.micStream,
      acquire: () => mic.acquireMic(),
      inUse: (s) => isRunning() && mic.micStream === s && Boolean(mic.graph.waNode),
      release: (s) => {
        if (mic.micStream === s) mic.releaseMic();
        else for (const tr of s.getTracks()) tr.stop();
      },
    },
    recorder,
    sinks,
    takes: () => takesApi,
    destination: () => studio.destination(),
    scriptName,
    nativeSave,
    download: (blob, name) => downloadBlob(blob, name, MEMORY_DOWNLOAD_RELEASE_MS),
    cap: recordingCap,
    makeStream: (tracks) => new MediaStream(tracks),
    makeBlob: (parts, type) => new Blob(parts, { type }),
    ui: {
      message: recordingMessage,
      status: (text) => { const s = $('recordStatus'); if (s) s.textContent = text; },
      statusText: () => (note && !note.hidden ? note.textContent : ''),
      paint: () => studio.paint(),
      closeStudio: () => studio.close(),
      recording: (on) => { const b = readerBody(); if (b) b.classList.toggle('recording', on); },
      time: (label) => { const r = reader(); const el = r && r.doc.getElementById('recTime'); if (el) el.textContent = label; },
      hint: (text) => { const h = $('camHint'); if (h) h.textContent = text; },
      setupLabel: (text) => { const b = $('recordSetupBtn'); if (b) b.textContent = text; },
      recButtonOn: (on) => { const b = $('recBtn'); if (b) b.classList.toggle('on', on); },
    },
  });
}

/** What the record studio, the Recordings dialog and the self-tests read and call. */
export const recording = {
  get phase() { return engine.phase; },
  get failure() { return engine.failure; },
  get camStream() { return camera.camStream; },
  get recorderKind() { return recorder.kind; },
  camResLabel: () => camera.camResLabel(),
  startRecording: () => engine.startRecording(),
  stopRecording: () => engine.stopRecording(),
  startCamera: (id) => camera.startCamera(id),
  stopCamera: () => camera.stopCamera(),
  requestCameraAccess: () => camera.requestCameraAccess(),
  populateCams: () => camera.populateCams(),
  attachCamToPopup: () => camera.attachCamToPopup(),
  onCameraSelect: () => camera.onSelectChange(),
  cameraTrouble: () => camera.lastTrouble(),
  settled: () => engine.settled(),
};

/** What the reader's transport calls: whether a take holds the reader, and the camera stop. */
export const recordingControl = {
  busy: () => engine.phase !== 'idle',
  stopCamera: () => camera.stopCamera(),
};

/**
 * The developer hook's recording member: the take engine, the camera and the takes database
 * driven and read the way a test harness needs them.
 */
export function recordingTestHook({ teardown, takes, takeBlob }) {
  return {
    startCamera: (id) => camera.startCamera(id),
    start: () => engine.startRecording(),
    stop: () => engine.stopRecording(),
    phase: () => engine.phase,
    failure: () => engine.failure,
    state: () => ({
      ...engine.snapshot(),
      cap: recordingCap() ?? null,
    }),
    note: () => (note ? note.textContent : ''),
    teardown: (bound) => teardown(bound),
    slowStorage: (openMs = 0, closeMs = 0) => {
      Object.assign(slowStorage, storageDelays(openMs, closeMs));
    },
    takes: () => takes(),
    takeBlob: (take) => takeBlob(take),
  };
}

/**
 * Builds the camera and the take engine over the voice section's microphone (`mic`,
 * `diagEvent`), the record studio's `studio` and the takes database's `takes`, and binds the
 * camera pane.
 */
export function initRecording({ mic, diagEvent, studio: studioParts, takes }) {
  studio = studioParts;
  takesApi = takes;
  camera = buildCamera(mic);
  recorder = chooseRecorder();
  engine = buildTakeEngine({ mic, diagEvent }, buildSinks());
  setTeardownPart('recorder', {
    phase: () => engine.phase,
    progress: () => engine.progress,
    failure: () => engine.failure,
    stop: () => engine.stopRecording(),
  });
  setTeardownPart('camera', { stop: () => camera.stopCamera() });
  onReaderOpen(() => {
    camera.attachCamToPopup();
    // A reader reopened during a take (Pop out, Read here) shows its recording dot too.
    const body = readerBody();
    if (body && engine.phase === 'recording') body.classList.add('recording');
  });

  const sel = $('camSel');
  if (sel) {
    sel.addEventListener('change', () => { camera.onSelectChange(); });
    sel.addEventListener('mousedown', (ev) => {
      if (hasNamedCamera(Array.from(sel.options, (o) => o.value))) return;
      ev.preventDefault();
      camera.requestCameraAccess();
    });
  }
  const perm = $('camPermBtn');
  if (perm) perm.addEventListener('click', () => { camera.requestCameraAccess(); });
  const btn = $('recBtn');
  if (btn) {
    btn.addEventListener('click', () => {
      const action = recordButtonAction(engine.phase);
      if (action === 'stop') engine.stopRecording();
      else if (action === 'start') engine.startRecording();
    });
  }
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') engine.onHidden();
  });
  camera.populateCams();
  studio.paint();
}
