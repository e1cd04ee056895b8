// The camera behind the script: start and stop (each start behind a watchdog,
// camera-watchdog.js), the device list, the first access request, and the picture in the open
// reader (camera-feed.js). Its record holds the live stream, the access probe, the request
// counts that let a later start or list win, and why the last start failed.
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
import { WATCHDOG_MS, cameraConstraints, gumWatchdog, stopStream } from './camera-watchdog.js';
import { clearReaderFeed, resolutionLabel, showInReader } from './camera-feed.js';

export { WATCHDOG_MS };
const RELEASE_MS = 400;

export const HINT = Object.freeze({
  starting: 'starting…',
  requesting: 'requesting…',
  timedOut: TROUBLE_HINT.timeout,
  blocked: TROUBLE_HINT.refused,
});
export const ACCESS_TIMED_OUT = troubleMessage('timeout');
export const ACCESS_BLOCKED = troubleMessage('refused');

const liveVideo = (s) => Boolean(s && s.getVideoTracks().some((tr) => tr.readyState === 'live'));

export function createCamera(deps) {
  const c = {
    deps,
    ui: deps.ui,
    stream: null,
    probe: null, // the access request's stream, stopped once the device list is read
    request: 0,
    listRequest: 0,
    trouble: null, // why the last camera start or access request failed, or null after one that worked
  };
  return {
    gumWatchdog: (constraints, ms, isCurrent) => gumWatchdog(deps, constraints, ms, isCurrent),
    populateCams: () => populateCams(c),
    startCamera: (devId) => startCamera(c, devId),
    stopCamera: () => stopCamera(c),
    requestCameraAccess: () => requestCameraAccess(c),
    attachCamToPopup: () => attachCamToPopup(c),
    camResLabel: () => resolutionLabel(c.stream),
    onSelectChange: () => onSelectChange(c),
    lastTrouble: () => c.trouble,
    get camStream() { return c.stream; },
  };
}

/** A new start or access request; the answer tells whether it is still the latest. */
function newRequest(c) {
  const my = ++c.request;
  return () => my === c.request;
}

function failed(c, err) {
  c.trouble = cameraTrouble(err, { desktop: Boolean(c.deps.desktop) });
  c.ui.hint(c.trouble.hint);
}

async function populateCams(c) {
  const { deps } = c;
  const my = ++c.listRequest;
  const select = deps.select();
  try {
    await deps.listDevices(select, 'videoinput', 'Off (no camera)', 'Camera', deps.settings.camId, () => my === c.listRequest);
  } catch {
    return;
  }
  if (my !== c.listRequest || !select) return;
  const named = Array.from(select.options || []).some((o) => o.value);
  c.ui.permButton(!named);
}

function attachCamToPopup(c) {
  showInReader(c.deps.reader(), c.stream, c.deps.settings.mirrorCam !== false);
}

function stopCamera(c) {
  const { deps, ui } = c;
  c.request++;
  stopStream(c.probe);
  c.probe = null;
  if (deps.phase() !== 'idle') deps.stopRecording();
  const had = c.stream !== null;
  stopStream(c.stream);
  c.stream = null;
  ui.hint('');
  if (had && ui.changed) ui.changed();
  clearReaderFeed(deps.reader());
}

async function startCamera(c, devId) {
  const { deps, ui } = c;
  if (deps.phase() !== 'idle') return false;
  stopCamera(c);
  const isCurrent = newRequest(c);
  ui.hint(HINT.starting);
  let stream;
  try {
    stream = await gumWatchdog(deps, cameraConstraints(devId), WATCHDOG_MS, isCurrent);
  } catch (err) {
    if (isCurrent()) failed(c, err);
    return false;
  }
  if (!isCurrent()) {
    stopStream(stream);
    return false;
  }
  c.stream = stream;
  c.trouble = null;
  await populateCams(c);
  if (!isCurrent()) return false;
  attachCamToPopup(c);
  ui.hint(resolutionLabel(c.stream));
  if (ui.changed) ui.changed();
  return true;
}

async function onSelectChange(c) {
  const { deps } = c;
  const select = deps.select();
  const id = select ? select.value : '';
  deps.setSetting('camId', id);
  deps.saveSettings();
  if (!id) {
    stopCamera(c);
    return false;
  }
  return startCamera(c, id);
}

// Asks for any camera once so the device list gets its names, lets it go, then starts the
// chosen camera (or the first one).
async function requestCameraAccess(c) {
  const { deps, ui } = c;
  if (deps.phase() !== 'idle') return false;
  if (liveVideo(c.stream)) return true;
  stopCamera(c);
  const isCurrent = newRequest(c);
  ui.hint(HINT.requesting);
  let probe = null;
  try {
    probe = await gumWatchdog(deps, { video: true, audio: false }, WATCHDOG_MS, isCurrent);
    c.probe = probe;
    await populateCams(c);
    if (!isCurrent()) return false;
    const select = deps.select();
    const first = select ? Array.from(select.options || []).find((o) => o.value) : null;
    stopStream(probe);
    if (c.probe === probe) c.probe = null;
    ui.hint('');
    await deps.wait(RELEASE_MS);
    if (!isCurrent()) return false;
    if (select && !select.value && first) select.value = first.value;
    if (select && select.value && !c.stream) await onSelectChange(c);
    return Boolean(c.stream);
  } catch (err) {
    if (isCurrent()) {
      failed(c, err);
      ui.message(c.trouble.message, true);
    }
    return false;
  } finally {
    stopStream(probe);
    if (c.probe === probe) c.probe = null;
  }
}
