// What a camera card says about a camera, without the card: its name, whether its identity
// changed, its state line, whether the new key may be trusted, and the texts of its settings.
// DOM-free.

/** {name, changed, connected, record, stateText} of a camera from the service's state. */
export function cameraStatus(cam) {
  const changed = cam.state === 'identityChanged' || cam.hostKey === 'mismatch';
  const connected = cam.state === 'connected';
  const record = cam.capabilities && cam.capabilities.record;
  const stateText = changed ? 'Blocked — camera identity changed'
    : connected ? (record && record.available === false ? 'Detected · recording control unavailable' : 'Connected')
      : 'Not connected';
  return { name: String(cam.label || cam.id || ''), changed, connected, record, stateText };
}

/** The trust button is live only while the box is ticked and the camera presents a key. */
export const mayTrust = (ticked, cam) => ticked && typeof cam.observedFingerprint === 'string' && cam.observedFingerprint !== '';

export const trustQuestion = (name) => 'Trust the new key for ' + name + '? Only do this if it matches the camera’s own screen.';
export const removeQuestion = (name) => 'Remove ' + name + ' from Orlavoce? This will not delete recordings.';

/** A setting's value as shown where it cannot be changed. */
export const shownValue = (p) => (p.label !== undefined && p.label !== null ? String(p.label) : 'Unavailable');

/** Whether the setting's current raw value is one of its options. */
export const knownOption = (p) => p.options.some((o) => o && String(o.raw) === String(p.raw));

/** The first, disabled option of a list that does not hold the current value. */
export const currentOptionText = (p) =>
  'Current: ' + (p.label !== undefined && p.label !== null ? String(p.label) : String(p.raw)) + ' (not in this list — choose a value)';

/** How a setting is changed: 'fixed' (shown only), 'options' (a list) or 'range' (a number). */
export function propertyKind(p, connected) {
  if (p.writable !== true || !connected) return 'fixed';
  if (Array.isArray(p.options)) return 'options';
  if (p.range && typeof p.range === 'object') return 'range';
  return 'fixed';
}
