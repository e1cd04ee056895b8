// Desktop layer, the handle (published as __KV_DESKTOP__), through which the other sections
// and the page reach the native side: invoke, events, the native log. Only here is the
// native side's presence checked; without it there is no handle and no section starts.
import { pageGlobal } from './globals.js';

// The command call: the injected host's own, else a message through its internals.
function commandCall(core, internals) {
  if (typeof core.invoke === 'function') return core.invoke;
  return (cmd, args) => internals.postMessage({ cmd, args: args || {} }).then((r) => {
    if (r && r.ok) return r.value;
    throw r ? r.error : 'no answer';
  });
}

const chatty = () => Boolean(pageGlobal('KV_DESKTOP_DEBUG') || pageGlobal('KV_SELFTEST'));

function toNative(invoke, level, msg) {
  try {
    const p = invoke('kv_log', { level: String(level), msg: String(msg) });
    if (p && typeof p.catch === 'function') p.catch(() => {});
  } catch {
    // logging never raises
  }
}

function textOf(v) {
  if (v !== null && typeof v === 'object') {
    try {
      const json = JSON.stringify(v);
      if (json !== undefined) return json;
    } catch {
      // not serialisable: its plain text form
    }
  }
  return String(v);
}

function log(invoke, values) {
  const line = values.map(textOf).join(' ');
  try { console.log('[desktop]', line); } catch { /* no console */ }
  if (chatty()) toNative(invoke, 'info', line);
}

export function createHandle() {
  if (typeof window === 'undefined' || !pageGlobal('__OVHOST_INTERNALS__')) return null;
  const host = pageGlobal('__OVHOST__') || {};
  const events = host.event || {};
  const invoke = commandCall(host.core || {}, pageGlobal('__OVHOST_INTERNALS__'));
  const D = {
    invoke,
    signedIn: false,
    baseUrl: '',
    user: null,
    sections: ['handle'],
    toNative: (level, msg) => toNative(invoke, level, msg),
    log: (...values) => log(invoke, values),
  };
  if (typeof events.emitTo === 'function') D.emitTo = events.emitTo;
  if (typeof events.listen === 'function') D.listen = events.listen;
  invoke('api_base_url').then((base) => {
    if (typeof base === 'string') D.baseUrl = base;
  }, () => {});
  return D;
}
