// What the "Your cameras" panel says and allows, from what a camera service reports: camera
// names, recording states, each camera's row, which record buttons work, and whether a typed
// address needs consent. No DOM; bridge-panel-view.js draws it.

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
