// The record studio: the modal dialog in which the presenter frames the shot, chooses camera,
// microphone and where the take goes, and starts it; and paintRecording, which shows the
// take's phase on every recording control.
//
// The camera and the take are the take engine's, given as the studio is bound:
//   bindRecordStudio({ phase, camStream, camResLabel, populateCams, startCamera(devId),
//                      changeCamera(devId) (camSel's change handler; a promise of its end),
//                      stopCamera, stopRecording, micStream, populateMics, recordingMessage(text, bad) })
// and calls paintRecording() whenever the phase or the camera changes, and closeRecordStudio()
// when a take starts recording; the engine handles recBtn itself. Until it is connected the
// studio shows an idle engine without a camera.

import { $ } from '../dom/page-elements.js';
import { say } from '../shell/page-status.js';
import { settings } from '../settings/live-settings.js';
import { popupAlive, readerDocument, onReaderClose } from '../reader/window-view.js';
import { setTeardownPart } from '../shell/teardown-parts.js';

export const MSG = Object.freeze({
  reopenReader: 'Reopen the reader to record.',
  statusFirst: 'Turn on your camera to frame your shot.',
  cameraOff: 'Camera is off. Turn it on to record; you can still prompt without a camera.',
  cameraUnavailable: 'Camera unavailable. Check browser/OS permission, connect a webcam or capture input, and try again. ',
  readyCameraOff: 'Camera: off — turn on a webcam or capture input to record.',
  readyMic: 'Microphone: permission granted',
  readyMicLater: 'Microphone: access requested when you start recording.',
});

const REC_BTN = { recording: 'Stop & save', idle: 'Start recording', starting: 'Preparing…', saving: 'Saving…' };
const SETUP_BTN = { recording: '■ Stop recording', idle: '● Record', starting: 'Preparing…', saving: 'Saving…' };
// Disabled while a take is busy.
const LOCKED_WHILE_BUSY = ['studioCamera', 'studioMic', 'recordDestination', 'studioCameraOff', 'camSel', 'micSel', 'camPermBtn', 'studioEnableCamera'];

function setRecordStatus(text) {
  const s = $('recordStatus');
  if (s) s.textContent = text;
}

// What the studio shows and drives: the take engine, the camera and the voice section's
// microphone; until they are given, an idle studio with nothing to show.
const engine = {
  phase: () => 'idle',
  camStream: () => null,
  camResLabel: () => '',
  populateCams: async () => {},
  startCamera: async () => false,
  changeCamera: (devId) => chooseIn('camSel', devId),
  stopCamera: () => {},
  stopRecording: () => {},
  micStream: () => null,
  populateMics: async () => {},
  recordingMessage: (text, bad = false) => {
    say(text, bad);
    setRecordStatus(text);
  },
};

let recordStudioRequest = 0;
let paintedPhase = null;
const phaseListeners = [];

/** Puts these calls in place of the studio's parts and paints (a self-test's stand-ins go in here too). */
export function connectRecordStudio(parts) {
  Object.assign(engine, parts);
  paintRecording();
}

/** fn(phase) runs when paintRecording sees a phase other than the last one it painted. */
export function onRecordingPhase(fn) {
  phaseListeners.push(fn);
}

const liveTrack = (stream, kind) => {
  if (!stream || typeof stream.getTracks !== 'function') return false;
  return stream.getTracks().some((t) => t.kind === kind && t.readyState === 'live');
};
const cameraLive = () => liveTrack(engine.camStream(), 'video');

const controlViewActive = () => {
  const cv = $('controlView');
  return Boolean(cv && cv.classList.contains('active'));
};

function selectedText(select) {
  if (!select) return '';
  const o = select.options[select.selectedIndex];
  return o ? o.textContent : '';
}

// Copies the options of `from` into `to`, the no-device option under `noneLabel`.
function copyOptions(from, to, noneLabel) {
  if (!from || !to) return;
  const options = Array.from(from.options).map((o) => {
    const c = document.createElement('option');
    c.value = o.value;
    c.textContent = o.value === '' ? noneLabel : o.textContent;
    return c;
  });
  if (!options.some((o) => o.value === '')) {
    const none = document.createElement('option');
    none.value = '';
    none.textContent = noneLabel;
    options.unshift(none);
  }
  to.replaceChildren(...options);
  to.value = from.value;
}

export function paintRecording() {
  const phase = engine.phase();
  const busy = phase !== 'idle';
  const live = cameraLive();

  const rec = $('recBtn');
  if (rec) {
    rec.textContent = REC_BTN[phase] || REC_BTN.idle;
    rec.disabled = (busy && phase !== 'recording') || (!busy && !live);
  }
  const off = $('studioCameraOff');
  if (off) off.hidden = !live;
  const enable = $('studioEnableCamera');
  if (enable) enable.hidden = live;

  const ready = $('recordReadiness');
  if (ready) {
    const res = engine.camResLabel();
    const lines = [
      live ? `Camera: ready · ${res}` : MSG.readyCameraOff,
      liveTrack(engine.micStream(), 'audio') ? MSG.readyMic : MSG.readyMicLater,
      `Save to: ${selectedText($('recordDestination'))}`,
    ];
    ready.replaceChildren(...lines.map((t) => {
      const li = document.createElement('li');
      li.textContent = t;
      return li;
    }));
  }

  const setup = $('recordSetupBtn');
  if (setup) {
    setup.classList.toggle('is-recording', busy);
    // While recording, the take's timer writes the elapsed time here; only a new phase resets it.
    if (phase !== 'recording' || paintedPhase !== 'recording') setup.textContent = SETUP_BTN[phase] || SETUP_BTN.idle;
  }

  for (const id of LOCKED_WHILE_BUSY) {
    const el = $(id);
    if (el) el.disabled = busy;
  }

  const dlg = $('recordStudio');
  if (dlg && dlg.open) showPreview();

  if (phase !== paintedPhase) {
    const first = paintedPhase === null;
    paintedPhase = phase;
    if (!first) {
      for (const fn of phaseListeners) {
        try {
          fn(phase);
        } catch (err) {
          console.error(err);
        }
      }
    }
  }
}

// The live camera in the studio's picture, mirrored as the reader shows it.
function showPreview() {
  const preview = $('recordPreview');
  const stream = cameraLive() ? engine.camStream() : null;
  if (!preview) return stream;
  if (preview.srcObject !== stream) {
    preview.srcObject = stream;
    if (stream) {
      const p = preview.play();
      if (p && typeof p.catch === 'function') p.catch(() => {});
    }
  }
  preview.classList.toggle('selfie', Boolean(stream && settings.mirrorCam));
  return stream;
}

function syncStudio() {
  copyOptions($('camSel'), $('studioCamera'), 'Choose camera…');
  copyOptions($('micSel'), $('studioMic'), 'System default');
  const stream = showPreview();
  if (engine.phase() === 'idle') setRecordStatus(stream ? `Camera ready · ${engine.camResLabel()}` : MSG.cameraOff);
  paintRecording();
}

export async function openRecordStudio() {
  const n = ++recordStudioRequest;
  const doc = readerDocument();
  const current = () => n === recordStudioRequest && popupAlive() && readerDocument() === doc && controlViewActive();
  const giveUp = () => {
    if (controlViewActive() && !popupAlive() && n === recordStudioRequest) engine.recordingMessage(MSG.reopenReader, true);
  };
  if (!current()) return giveUp();
  await Promise.all([engine.populateCams(), engine.populateMics()].map((p) => Promise.resolve(p).catch(() => {})));
  if (!current()) return giveUp();
  syncStudio();
  const dlg = $('recordStudio');
  if (dlg && !dlg.open) dlg.showModal();
}

export function closeRecordStudio() {
  recordStudioRequest += 1;
  const dlg = $('recordStudio');
  if (dlg && dlg.open) dlg.close();
  const preview = $('recordPreview');
  if (preview) preview.srcObject = null;
}

async function enableCamera() {
  const chosen = $('studioCamera') ? $('studioCamera').value : '';
  let ok = false;
  try {
    ok = Boolean(await engine.startCamera(chosen));
  } catch (err) {
    console.error(err);
  }
  await Promise.resolve(engine.populateCams()).catch(() => {});
  syncStudio();
  if (ok) return;
  const trouble = typeof engine.cameraTrouble === 'function' ? engine.cameraTrouble() : null;
  setRecordStatus(trouble ? trouble.message : MSG.cameraUnavailable + ($('camHint') ? $('camHint').textContent : ''));
}

// Runs the select's change handler (which saves the choice and starts or stops the device).
function chooseIn(selectId, value) {
  const sel = $(selectId);
  if (!sel) return;
  sel.value = value;
  sel.dispatchEvent(new Event('change'));
}

let bound = false;
/** Binds the studio's controls, over the parts it shows and drives (see the top of this file). */
export function bindRecordStudio(parts) {
  connectRecordStudio(parts);
  if (bound) return;
  bound = true;
  const on = (id, type, fn) => {
    const el = $(id);
    if (el) el.addEventListener(type, fn);
  };
  on('recordSetupBtn', 'click', () => {
    const phase = engine.phase();
    if (phase === 'recording') engine.stopRecording();
    else if (phase === 'idle') openRecordStudio();
  });
  on('recordSettingsBtn', 'click', () => openRecordStudio());
  on('closeRecordStudio', 'click', closeRecordStudio);
  // Escape: the dialog closes itself; a late opening must not bring it back.
  on('recordStudio', 'cancel', () => {
    recordStudioRequest += 1;
  });
  on('studioEnableCamera', 'click', enableCamera);
  on('studioCamera', 'change', async (ev) => {
    try {
      await engine.changeCamera(ev.target.value);
    } catch (err) {
      console.error(err);
    }
    syncStudio();
  });
  on('studioMic', 'change', (ev) => chooseIn('micSel', ev.target.value));
  on('recordDestination', 'change', () => paintRecording());
  on('studioCameraOff', 'click', () => {
    engine.stopCamera();
    syncStudio();
  });
  onReaderClose(closeRecordStudio);
  setTeardownPart('studio', { close: closeRecordStudio });
  paintRecording();
}
