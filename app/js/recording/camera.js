// The camera behind the script: start and stop with a watchdog (the web view's capture start
// can hang without answering), the device list, the first access request, and the picture in
// the open reader (mirrored or not).
//
// DOM-free. deps:
//   desktop (the program decides camera access itself, not a browser)
//   getUserMedia(constraints), listDevices(select, kind, first, fallback, saved, isCurrent)
//   select() -> camSel or null, settings {camId, mirrorCam}, setSetting(), saveSettings()
//   phase() -> the take's phase, stopRecording()
//   reader() -> {doc, feed} of the open reader, or null
//   ui: { hint(text), message(text, bad), permButton(show), changed() (the camera came or went) }
//   setTimeout, clearTimeout, wait(ms)

import { cameraTrouble, troubleMessage, TROUBLE_HINT } from './camera-trouble.js';

export const WATCHDOG_MS = 8000;
const RETRY_MS = 500;
const RELEASE_MS = 400;

export const HINT = Object.freeze({
  starting: 'starting…',
  requesting: 'requesting…',
  timedOut: TROUBLE_HINT.timeout,
  blocked: TROUBLE_HINT.refused,
});
export const ACCESS_TIMED_OUT = troubleMessage('timeout');
export const ACCESS_BLOCKED = troubleMessage('refused');

function named(name, message) {
  const err = new Error(message);
  err.name = name;
  return err;
}

function stopStream(stream) {
  if (!stream) return;
  for (const tr of stream.getTracks()) {
    try { tr.stop(); } catch { /* stopped */ }
  }
}

const liveVideo = (s) => Boolean(s && s.getVideoTracks().some((tr) => tr.readyState === 'live'));

export function createCamera(deps) {
  const ui = deps.ui;
  let camStream = null;
  let cameraProbe = null;
  let cameraRequest = 0;
  let cameraListRequest = 0;
  // Why the last camera start or access request failed, or null after one that worked.
  let lastTrouble = null;
  const troubleOf = (err) => cameraTrouble(err, { desktop: Boolean(deps.desktop) });

  function attempt(constraints, ms, isCurrent) {
    return new Promise((resolve, reject) => {
      if (!isCurrent()) {
        reject(named('AbortError', 'Camera request cancelled'));
        return;
      }
      let done = false;
      let timedOut = false;
      const timer = deps.setTimeout(() => {
        if (done) return;
        done = true;
        timedOut = true;
        reject(named('TimeoutError', 'camera did not start'));
      }, ms);
      Promise.resolve()
        .then(() => deps.getUserMedia(constraints))
        .then((stream) => {
          if (timedOut || !isCurrent()) {
            stopStream(stream);
            if (!done) {
              done = true;
              deps.clearTimeout(timer);
              reject(named('AbortError', 'Camera request cancelled'));
            }
            return;
          }
          done = true;
          deps.clearTimeout(timer);
          resolve(stream);
        }, (err) => {
          if (timedOut || done) return;
          done = true;
          deps.clearTimeout(timer);
          reject(err);
        });
    });
  }

  /** One request, and one retry 500 ms after a failure that is neither a refusal nor a cancel. */
  async function gumWatchdog(constraints, ms = WATCHDOG_MS, isCurrent = () => true) {
    try {
      return await attempt(constraints, ms, isCurrent);
    } catch (err) {
      const name = err && err.name;
      if (!isCurrent() || name === 'NotAllowedError' || name === 'AbortError') throw err;
      await deps.wait(RETRY_MS);
      return attempt(constraints, ms, isCurrent);
    }
  }

  async function populateCams() {
    const my = ++cameraListRequest;
    const select = deps.select();
    try {
      await deps.listDevices(select, 'videoinput', 'Off (no camera)', 'Camera', deps.settings.camId, () => my === cameraListRequest);
    } catch {
      return;
    }
    if (my !== cameraListRequest || !select) return;
    const named = Array.from(select.options || []).some((o) => o.value);
    ui.permButton(!named);
  }

  function camResLabel() {
    const track = camStream && camStream.getVideoTracks()[0];
    const s = track && typeof track.getSettings === 'function' ? track.getSettings() : null;
    return s && s.width && s.height ? `${s.width}×${s.height}` : '';
  }

  function attachCamToPopup() {
    const r = deps.reader();
    if (!r || !r.doc || !r.feed) return;
    const body = r.doc.body;
    if (camStream) {
      r.feed.srcObject = camStream;
      const mirror = deps.settings.mirrorCam !== false;
      r.feed.classList.toggle('selfie', mirror);
      body.classList.toggle('selfie', mirror);
      body.classList.add('cam');
      const p = r.feed.play && r.feed.play();
      if (p && typeof p.catch === 'function') p.catch(() => {});
    } else {
      r.feed.srcObject = null;
      body.classList.remove('cam', 'selfie');
    }
  }

  function stopCamera() {
    cameraRequest++;
    stopStream(cameraProbe);
    cameraProbe = null;
    if (deps.phase() !== 'idle') deps.stopRecording();
    const had = camStream !== null;
    stopStream(camStream);
    camStream = null;
    ui.hint('');
    if (had && ui.changed) ui.changed();
    const r = deps.reader();
    if (r && r.feed) {
      r.feed.srcObject = null;
      if (r.doc && r.doc.body) r.doc.body.classList.remove('cam');
    }
  }

  async function startCamera(devId) {
    if (deps.phase() !== 'idle') return false;
    stopCamera();
    const my = ++cameraRequest;
    const isCurrent = () => my === cameraRequest;
    ui.hint(HINT.starting);
    const video = devId
      ? { deviceId: { exact: devId }, width: { ideal: 1920 }, height: { ideal: 1080 } }
      : { width: { ideal: 1920 }, height: { ideal: 1080 } };
    let stream;
    try {
      stream = await gumWatchdog({ video, audio: false }, WATCHDOG_MS, isCurrent);
    } catch (err) {
      if (isCurrent()) {
        lastTrouble = troubleOf(err);
        ui.hint(lastTrouble.hint);
      }
      return false;
    }
    if (!isCurrent()) {
      stopStream(stream);
      return false;
    }
    camStream = stream;
    lastTrouble = null;
    await populateCams();
    if (!isCurrent()) return false;
    attachCamToPopup();
    ui.hint(camResLabel());
    if (ui.changed) ui.changed();
    return true;
  }

  async function onSelectChange() {
    const select = deps.select();
    const id = select ? select.value : '';
    deps.setSetting('camId', id);
    deps.saveSettings();
    if (!id) {
      stopCamera();
      return false;
    }
    return startCamera(id);
  }

  async function requestCameraAccess() {
    if (deps.phase() !== 'idle') return false;
    if (liveVideo(camStream)) return true;
    stopCamera();
    const my = ++cameraRequest;
    const isCurrent = () => my === cameraRequest;
    ui.hint(HINT.requesting);
    let probe = null;
    try {
      probe = await gumWatchdog({ video: true, audio: false }, WATCHDOG_MS, isCurrent);
      cameraProbe = probe;
      await populateCams();
      if (!isCurrent()) return false;
      const select = deps.select();
      const first = select ? Array.from(select.options || []).find((o) => o.value) : null;
      stopStream(probe);
      if (cameraProbe === probe) cameraProbe = null;
      ui.hint('');
      await deps.wait(RELEASE_MS);
      if (!isCurrent()) return false;
      if (select && !select.value && first) select.value = first.value;
      if (select && select.value && !camStream) await onSelectChange();
      return Boolean(camStream);
    } catch (err) {
      if (isCurrent()) {
        lastTrouble = troubleOf(err);
        ui.hint(lastTrouble.hint);
        ui.message(lastTrouble.message, true);
      }
      return false;
    } finally {
      stopStream(probe);
      if (cameraProbe === probe) cameraProbe = null;
    }
  }

  return {
    gumWatchdog,
    populateCams,
    startCamera,
    stopCamera,
    requestCameraAccess,
    attachCamToPopup,
    camResLabel,
    onSelectChange,
    lastTrouble: () => lastTrouble,
    get camStream() { return camStream; },
  };
}
