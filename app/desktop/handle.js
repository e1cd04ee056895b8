// Desktop layer, the handle (published as __KV_DESKTOP__), through which the other sections
// and the page reach the native side: invoke, events, the native log. Only here is the
// native side's presence checked; without it there is no handle and no section installs.
import { pageGlobal } from './globals.js';

export function createHandle() {
  if (typeof window === 'undefined' || !pageGlobal('__OVHOST_INTERNALS__')) return null;

  var host = pageGlobal('__OVHOST__') || {};
  var core = host.core || {};
  var events = host.event || {};

  var invoke = typeof core.invoke === 'function'
    ? core.invoke
    : function (cmd, args) {
        return pageGlobal('__OVHOST_INTERNALS__').postMessage({ cmd: cmd, args: args || {} }).then(function (r) {
          if (r && r.ok) return r.value;
          throw r ? r.error : 'no answer';
        });
      };

  var D = {
    invoke: invoke,
    signedIn: false,
    baseUrl: '',
    user: null,
    sections: ['handle'],
  };
  if (typeof events.emitTo === 'function') D.emitTo = events.emitTo;
  if (typeof events.listen === 'function') D.listen = events.listen;

  function chatty() {
    return !!(pageGlobal('KV_DESKTOP_DEBUG') || pageGlobal('KV_SELFTEST'));
  }

  function toNative(level, msg) {
    try {
      var p = invoke('kv_log', { level: String(level), msg: String(msg) });
      if (p && typeof p.catch === 'function') p.catch(function () {});
    } catch (e) {
      // logging never raises
    }
  }

  function textOf(v) {
    if (v !== null && typeof v === 'object') {
      try {
        var json = JSON.stringify(v);
        if (json !== undefined) return json;
      } catch (e) {
        // not serialisable: its plain text form
      }
    }
    return String(v);
  }

  function log() {
    var line = Array.prototype.map.call(arguments, textOf).join(' ');
    try { console.log('[desktop]', line); } catch (e) { /* no console */ }
    if (chatty()) toNative('info', line);
  }

  D.toNative = toNative;
  D.log = log;

  invoke('api_base_url').then(function (base) {
    if (typeof base === 'string') D.baseUrl = base;
  }, function () {});
  return D;
}
