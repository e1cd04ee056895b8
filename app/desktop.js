// Bridge layer: turns the workspace page into the desktop program's page. Does nothing in an
// ordinary browser (no framework objects there).
(function () {
  'use strict';
  if (typeof window === 'undefined' || !window.__OVHOST_INTERNALS__) return;

  var host = window.__OVHOST__ || {};
  var core = host.core || {};
  var events = host.event || {};

  var invoke = typeof core.invoke === 'function'
    ? core.invoke
    : function (cmd, args) {
        return window.__OVHOST_INTERNALS__.postMessage({ cmd: cmd, args: args || {} }).then(function (r) {
          if (r && r.ok) return r.value;
          throw r ? r.error : 'no answer';
        });
      };

  var D = {
    invoke: invoke,
    signedIn: false,
    baseUrl: '',
    user: null,
  };
  if (typeof events.emitTo === 'function') D.emitTo = events.emitTo;
  if (typeof events.listen === 'function') D.listen = events.listen;

  function chatty() {
    return !!(window.KV_DESKTOP_DEBUG || window.KV_SELFTEST);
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
  window.__KV_DESKTOP__ = D;

  window.addEventListener('error', function (ev) {
    var msg = (ev && ev.message) || 'error';
    toNative('error', msg + ' @ ' + ((ev && ev.filename) || '?') + ':' + ((ev && ev.lineno) || 0));
  });
  window.addEventListener('unhandledrejection', function (ev) {
    var r = ev ? ev.reason : undefined;
    var text = r && r.stack ? r.stack : r && r.message ? r.message : String(r);
    toNative('error', 'unhandled rejection: ' + text);
  });

  invoke('api_base_url').then(function (base) {
    if (typeof base === 'string') D.baseUrl = base;
  }, function () {});

  // ---- section: fetch replacement for /api/ requests ----

  // ---- section: microphone and camera permission ----
  // The web view refuses capture the program was never allowed, without asking: make the
  // native request first, so the user is asked and a refusal gets a clear message.
  (function () {
    var md = navigator.mediaDevices;
    if (!md || typeof md.getUserMedia !== 'function') return;
    var own = md.getUserMedia.bind(md);
    var refusals = {
      audio: 'Microphone access is off for Orlavoce. Turn it on in System Settings \u203a Privacy & Security \u203a Microphone.',
      video: 'Camera access is off for Orlavoce. Turn it on in System Settings \u203a Privacy & Security \u203a Camera.',
    };
    function refused(kind) {
      var err;
      try {
        err = new DOMException(refusals[kind], 'NotAllowedError');
      } catch (e) {
        err = new Error(refusals[kind]);
        err.name = 'NotAllowedError';
      }
      return err;
    }
    md.getUserMedia = function (constraints) {
      var kinds = [];
      if (constraints && constraints.audio) kinds.push('audio');
      if (constraints && constraints.video) kinds.push('video');
      if (!kinds.length) return own(constraints);
      var i = 0;
      function next() {
        if (i >= kinds.length) return own(constraints);
        var kind = kinds[i++];
        return Promise.resolve()
          .then(function () { return invoke('request_media_permission', { kind: kind }); })
          .then(function (granted) { return granted === false ? false : true; }, function () { return true; })
          .then(function (ok) {
            if (!ok) throw refused(kind);
            return next();
          });
      }
      return next();
    };
  })();

  // ---- section: form controls and the audio-context wrapper ----
  (function () {
    function caret(colour) {
      var svg = '<svg xmlns="http://www.w3.org/2000/svg" width="12" height="8" viewBox="0 0 12 8">' +
        '<path d="M1 1.5 L6 6.5 L11 1.5" fill="none" stroke="' + colour +
        '" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"/></svg>';
      return 'url("data:image/svg+xml,' + encodeURIComponent(svg) + '")';
    }
    var css =
      'select{-webkit-appearance:none!important;appearance:none!important;background-image:' + caret('#A9B7CC') +
      '!important;background-repeat:no-repeat!important;background-position:right 11px center!important;' +
      'padding-right:30px!important;text-overflow:ellipsis;}' +
      'body[data-ui-theme="paper"] select{background-image:' + caret('#45506A') + '!important;}' +
      'select,option{font-family:var(--fui);font-size:11px;}';

    function addStyle() {
      if (document.getElementById('kv-desktop-controls')) return;
      var style = document.createElement('style');
      style.id = 'kv-desktop-controls';
      style.textContent = css;
      (document.body || document.documentElement).appendChild(style);
    }
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', addStyle);
    else addStyle();

    var Native = window.AudioContext || window.webkitAudioContext;
    if (!Native) return;
    function record(kind, fields) {
      try {
        if (typeof D.diag === 'function') D.diag(kind, fields);
      } catch (e) { /* diagnostics never raise */ }
    }
    function WrappedAudioContext(options) {
      var ctx = arguments.length > 0 ? new Native(options) : new Native();
      if (ctx.state === 'suspended') {
        try {
          ctx.resume().then(function () {
            record('audio.resume', { ok: true, state: ctx.state });
          }, function (err) {
            record('audio.resume', { ok: false, errorName: (err && err.name) || 'Error' });
          });
        } catch (err) {
          record('audio.resume', { ok: false, errorName: (err && err.name) || 'Error' });
        }
      }
      record('audio.context', { state: ctx.state, rate: ctx.sampleRate });
      return ctx;
    }
    WrappedAudioContext.prototype = Native.prototype;
    window.AudioContext = WrappedAudioContext;
    if (window.webkitAudioContext) window.webkitAudioContext = WrappedAudioContext;
  })();

  // ---- section: voice-session telemetry ----

  // ---- section: recording saves ----

  // ---- section: camera-service facade ----

  // ---- section: hidden prompter viewport and the overlay mirror ----

  // ---- section: keep-awake during a session ----

  // ---- section: keep-above toggle ----

  // ---- section: self-test handle and probes ----

  // ---- section: menu routing, notices and the shortcuts dialog ----

  // ---- section: update note ----

  // ---- section: page diagnostics at load ----
})();
