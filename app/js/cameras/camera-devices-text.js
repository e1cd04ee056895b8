// What the camera-device dialog says, without the dialog: its own errors, a command's error as
// the status line shows it, a setting's key as a label, the outcome of a PTZ command, and the
// vendor-SDK panel when its support is missing.

// An error the dialog raises itself (its own checks, a refused PTZ command).
export class DialogError {
  constructor(message) { this.message = message; }
}

export function errorText(e) {
  if (e instanceof DialogError) return 'Error: ' + e.message;
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return 'Error: ' + e.message;
  return String(e);
}

export const VENDOR_MISSING = 'Sony camera support is not included in this installation. Install a Orlavoce build that includes Sony support.';

/** The vendor-SDK panel's lines when its support is missing: the service's reason follows ours. */
export function vendorMissingLines(sony) {
  const reason = sony && typeof sony.error === 'string' ? sony.error : '';
  return reason ? [VENDOR_MISSING, reason] : [VENDOR_MISSING];
}

/** "whiteBalance" -> "White Balance". */
export function spacedLabel(key) {
  const s = String(key).replace(/([A-Z])/g, ' $1');
  return s.charAt(0).toUpperCase() + s.slice(1);
}

// [confirmed by the camera, only sent]
const PTZ_TEXTS = {
  ptzStop: ['The camera confirmed the stop. Check that it is stationary.', 'Stop sent — watch the camera to confirm it stopped.'],
  ptzProbe: ['The camera answered the connection check.', 'Connection check sent; the camera has not answered yet.'],
  ptzHome: ['The camera confirmed it is moving to home.', 'Home sent — watch the camera to confirm it moved.'],
  ptzPresetRecall: ['The camera confirmed the preset recall.', 'Preset recall sent — watch the camera to confirm it moved.'],
  ptzPresetSave: ['The camera confirmed the preset was saved.', 'Preset save sent; the camera has not confirmed it yet.'],
};

/** The status line after a PTZ command's reply; a failed one throws a DialogError. */
export function ptzOutcome(action, reply) {
  const r = reply || {};
  if (r.state === 'failed') throw new DialogError(String(r.error || r.detail || 'The camera did not accept this command.'));
  if (r.confirmed === true || r.state === 'confirmed') return PTZ_TEXTS[action][0];
  if (r.state === 'unknown') return 'Outcome unknown: ' + String(r.detail || 'the camera did not answer') + '. Check the camera.';
  return PTZ_TEXTS[action][1];
}
