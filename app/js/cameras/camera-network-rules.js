// The network camera form without its form: which models a catalog offers, the connection
// defaults a model brings, the checks before anything is sent and the request that adds it.
// DOM-free.

export const NO_MODEL_NOTE = 'Supported profile; actual camera compatibility needs hardware verification.';
export const NEEDS_MODEL_AND_ADDRESS = 'Choose a camera model and enter its IP address.';
export const NEEDS_HTTPS = 'Enable HTTPS before entering camera login credentials.';

/** The catalog operation for a camera type. */
export const catalogOperation = (type) => (type === 'ptz' ? 'ptz-catalog' : 'external-catalog');

/** The models a catalog reply offers for a camera type. */
export function catalogModels(type, reply) {
  const list = type === 'ptz'
    ? (reply && Array.isArray(reply.profiles) ? reply.profiles : [])
    : (reply && Array.isArray(reply.models) ? reply.models : []).filter((m) => m && m.provider === 'blackmagic-rest');
  return list.filter((m) => m && typeof m === 'object');
}

export const modelValue = (m) => String(m.id || m.model);
export const modelText = (m) => String(m.brand || '') + ' ' + String(m.model || '');

const usesHttpPort = (type, m) => type === 'blackmagic' || Boolean(m && m.protocol === 'panasonic-http');

/** Whether ticking HTTPS changes the model's default port. */
export const httpsMovesPort = usesHttpPort;

/**
 * The defaults a chosen model brings: its port (443 or 80 for web cameras, by HTTPS), whether
 * it takes a UDP reply port and that port's default, and the note shown under the form.
 */
export function modelDefaults(type, m, https) {
  const port = usesHttpPort(type, m) ? (https ? 443 : 80) : (m && m.port) || 52381;
  const visca = type === 'ptz' && Boolean(m) && m.protocol === 'visca-udp';
  return {
    port: String(port),
    visca,
    reply: visca ? String(m.replyPort || 0) : null,
    note: m && m.note ? String(m.note) : NO_MODEL_NOTE,
  };
}

/** A default replaces what the field holds only while it is empty or still the last default. */
export const defaulted = (value, lastDefault, next) => (value === '' || value === lastDefault ? next : value);

/** The reason the form cannot be sent yet, or null. */
export function addCheck({ model, host, username, password, https }) {
  if (!model || !String(host).trim()) return NEEDS_MODEL_AND_ADDRESS;
  if ((username || password) && !https) return NEEDS_HTTPS;
  return null;
}

/** [operation, payload] that adds the camera the form describes; `id` is its new id's suffix. */
export function addRequest({ type, model, host, label, username, password, port, https, replyPort, id }) {
  const common = { label, host: String(host).trim(), port: Number(port), username, password, https };
  if (type === 'ptz') {
    return ['ptz-add', { id: 'ptz-' + id, ...common,
      profile: modelValue(model), replyPort: model.protocol === 'visca-udp' ? Number(replyPort) : 0 }];
  }
  return ['external-add', { id: 'ext-' + id, ...common, provider: 'blackmagic-rest', model: model.model }];
}
