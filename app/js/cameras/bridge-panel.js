// What the "Your cameras" panel says and allows, from what a camera service reports: camera
// names, recording states, each camera's row, which record buttons work, and whether a typed
// address needs consent, and the words of the connection and its commands. No DOM; the
// bridge-*-view.js modules draw it.

export const POLL_MS = 3000;
export const PREVIEW_MS = 500;

export const cameraName = (cam) => (cam && (cam.label || cam.name || cam.id)) || '';
const isConnected = (cam) => cam && cam.state === 'connected';
const recordCap = (cam) => cam && cam.capabilities && cam.capabilities.record;
const canRecord = (cam) => !!(recordCap(cam) && recordCap(cam).available === true);

export function errorText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  return String(e);
}

// Whether a typed address is plain http to a machine other than this one: sending a token
// there needs the user's consent.
export function needsPlainHttpConsent(address) {
  let url;
  try {
    url = new URL(String(address).trim());
  } catch {
    return false;
  }
  if (url.protocol !== 'http:') return false;
  const host = url.hostname.replace(/^\[|\]$/g, '');
  return !(host === 'localhost' || host === '::1' || /^127\./.test(host));
}

// The recording state shown for one camera.
export function recordingText(cam, fresh) {
  const status = (cam && cam.status) || {};
  const rs = status.recordingState;
  const knownState = !(typeof rs === 'number' && Number.isFinite(rs)) || rs === 0 || rs === 1;
  if (!fresh || !isConnected(cam) || !knownState) return 'Recording state unknown';
  if (status.recording === true) return '● Recording on camera';
  if (status.recording === false) return 'Not recording';
  return 'Recording state unavailable';
}

// Which of Start and Stop may be pressed for the selected cameras.
export function recordButtons(cameras, selectedIds, { busy, fresh }) {
  const selected = cameras.filter((c) => selectedIds.has(c.id));
  const base = !busy && fresh && selected.length > 0;
  const recording = (c) => !!(c.status && c.status.recording === true);
  return {
    start: base && selected.every((c) => isConnected(c) && canRecord(c) && !recording(c)),
    stop: base && selected.every((c) => isConnected(c) && (canRecord(c) || recording(c))),
  };
}

// One camera's row: its title, its detail line, why recording control is missing (or null),
// the preview button's label (or null for none) and the camera's alarms.
export function cameraRow(cam, fresh, alarms = []) {
  const live = fresh && isConnected(cam);
  let detail = (cam.model || '') + ' · ';
  if (live) detail += canRecord(cam) ? 'Recording control available' : 'Recording control unavailable';
  else detail += cam.state || 'unavailable';
  const battery = cam.status && cam.status.battery;
  if (live && typeof battery === 'number' && Number.isFinite(battery) && battery >= 0) detail += ' · Battery ' + battery + '%';
  const cap = recordCap(cam);
  const liveView = cam.capabilities && cam.capabilities.liveView;
  return {
    title: cameraName(cam) + ' · ' + recordingText(cam, fresh),
    detail,
    why: live && cap && cap.available === false ? cap.reason || 'Recording control is not available for this camera.' : null,
    preview: live && liveView && liveView.available !== false ? (liveView.available === true ? 'Preview' : 'Try preview') : null,
    alarms: alarms.filter((a) => a && a.cameraId === cam.id)
      .map((a) => (a.level === 'critical' ? '⚠ ' : '') + String(a.message ?? '')),
  };
}

// What the panel says about the connection and its commands.
export const PANEL_TEXT = Object.freeze({
  connecting: 'Connecting…',
  noDesktop: 'Use the updated Orlavoce desktop app to connect to LensGate on your local network.',
  disconnected: 'Disconnected. Cameras may continue recording; disconnect does not stop them.',
  noCameras: 'No cameras added yet. Choose Add or manage cameras to get started.',
  unavailable: 'Unavailable — camera recording state is unknown. ',
  notState: 'This address did not return LensGate camera state.',
  accepted: 'Command accepted. Check each camera’s reported recording state below; acceptance does not confirm a take.',
  builtInMissing: 'Install Orlavoce desktop to use its built-in camera service.',
  builtInStarting: 'Starting built-in cameras…',
  builtInReady: 'Camera controls are built into Orlavoce.',
  setupMissing: 'Camera setup is built into Orlavoce desktop.',
  noPreview: 'The camera is not sending a preview. Check its remote-control mode and close other camera apps, then try again.',
});

/** A state reply's cameras (objects only) and alarms; throws when it holds no camera list. */
export function readState(reply) {
  const cameras = reply && reply.view && reply.view.cameras;
  if (!Array.isArray(cameras)) throw new Error(PANEL_TEXT.notState);
  return {
    cameras: cameras.filter((c) => c && typeof c === 'object'),
    alarms: Array.isArray(reply.alarms) ? reply.alarms : [],
  };
}

/** The selection kept after a poll: only cameras the service still lists. */
export function keptSelection(selected, cameras) {
  const ids = new Set(cameras.map((c) => c.id));
  return new Set([...selected].filter((id) => ids.has(id)));
}

/** The status line after a poll that answered; `time` is when, as the user reads it. */
export const onlineText = (count, time) => (count
  ? 'Camera service online · status updated ' + time
  : PANEL_TEXT.noCameras);

export const sendingText = (start, count) =>
  (start ? 'Sending start to ' : 'Sending stop to ') + count + ' selected camera(s)…';

/** One camera's command failure, by its label or id. */
export const commandFailure = (cam, e) => (cam.label || cam.id) + ': ' + errorText(e);

/** The command line once every selected camera answered: their failures, or the acceptance. */
export const commandText = (failures) => (failures.length ? failures.join(' · ') : PANEL_TEXT.accepted);
