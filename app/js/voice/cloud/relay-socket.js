// Sockets to the voice relay: the target of one connection, opening with a deadline while
// early messages and an early close are kept, and wiring the handlers afterwards. DOM-free.

import { subprotocolSafe } from './voice-token.js';
import { isLoopbackRelay } from './relay-address.js';

const PROTOCOL_VERSION = 'orlavoce.v1';
const TOKEN_PROTOCOL_PREFIX = 'ov-token.';
const DEFAULT_OPEN_MS = 3500;
export const OPEN_MS = 5000;
const STRIPPED_PARAMS = ['t', 'key', 'keyterm'];

// The relay URL without credentials or vocabulary in it; null when it cannot be built.
export function relayUrl(endpoint, base, lat = false) {
  const text = String(endpoint || '').trim();
  if (!text) return null;
  let url;
  try {
    url = new URL(text, base);
  } catch {
    return null;
  }
  if (url.protocol !== 'ws:' && url.protocol !== 'wss:') return null;
  for (const p of STRIPPED_PARAMS) url.searchParams.delete(p);
  if (lat) url.searchParams.set('lat', '1');
  return url.href;
}

// {url, protocols, config} for one connection, or null. The script passage rides along only
// to a relay on this computer; for any other relay it is left out whatever the caller gives.
export function relayTarget({ endpoint, base, token, keyterms, passage, lat = false }) {
  const url = relayUrl(endpoint, base, lat);
  if (!url || !subprotocolSafe(token)) return null;
  const config = { type: 'kv_config', keyterms: Array.isArray(keyterms) ? keyterms.slice() : [] };
  if (typeof passage === 'string' && passage && isLoopbackRelay(url)) config.passage = passage;
  return { url, protocols: [PROTOCOL_VERSION, TOKEN_PROTOCOL_PREFIX + token], config };
}

// Opens a socket; answers a link {ws, early, closedEarly, retired, wired} or null. Until the link
// is wired every message is kept and a close is remembered, so a refusal sent at once is not lost.
export function openRelaySocket(target, timeoutMs, deps) {
  const later = deps.setTimeout || setTimeout;
  const cancel = deps.clearTimeout || clearTimeout;
  const spec = typeof target === 'string' ? { url: target, protocols: [] } : target;
  return new Promise((resolve) => {
    let ws;
    try {
      ws = new deps.WebSocket(spec.url, spec.protocols);
      ws.binaryType = 'arraybuffer';
    } catch {
      resolve(null);
      return;
    }
    const link = { ws, early: [], closedEarly: null, retired: false, wired: false };
    let settled = false;
    const settle = (value) => {
      if (settled) return;
      settled = true;
      cancel(timer);
      resolve(value);
    };
    const timer = later(() => {
      if (settled) return;
      try { ws.close(); } catch { /* never opened */ }
      settle(null);
    }, timeoutMs || DEFAULT_OPEN_MS);
    ws.onmessage = (ev) => link.early.push(ev);
    ws.onclose = (ev) => {
      link.closedEarly = { code: ev.code, reason: String(ev.reason || ''), wasClean: !!ev.wasClean };
      settle(null);
    };
    ws.onerror = () => {
      if (ws.readyState !== 1) settle(null);
    };
    ws.onopen = () => {
      if (settled) {
        try { ws.close(); } catch { /* closing */ }
        return;
      }
      try {
        if (spec.config) ws.send(JSON.stringify(spec.config));
      } catch {
        try { ws.close(); } catch { /* closing */ }
        settle(null);
        return;
      }
      settle(link);
    };
  });
}

// Parses one relay frame: a JSON object with a type, else null (binary and junk are ignored).
export function parseRelayMessage(ev) {
  if (!ev || typeof ev.data !== 'string') return null;
  try {
    const msg = JSON.parse(ev.data);
    return msg && typeof msg === 'object' && typeof msg.type === 'string' ? msg : null;
  } catch {
    return null;
  }
}

export function detach(link) {
  if (!link) return;
  link.ws.onmessage = null;
  link.ws.onclose = null;
  link.ws.onerror = null;
}

export function closeLink(link, code, reason) {
  if (!link) return;
  detach(link);
  try {
    if (code) link.ws.close(code, reason);
    else link.ws.close();
  } catch { /* already closed */ }
}
