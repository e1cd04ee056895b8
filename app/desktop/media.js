// Bridge layer, media: the native permission step in front of getUserMedia, and an audio
// context that resumes itself (the web view starts them suspended) and reports to diagnostics.
(function () {
  'use strict';
  var D = typeof window !== 'undefined' ? window.__KV_DESKTOP__ : undefined;
  if (!D) return;
  D.sections.push('media');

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
          .then(function () { return D.invoke('request_media_permission', { kind: kind }); })
          .then(function (granted) { return granted === false ? false : true; }, function () { return true; })
          .then(function (ok) {
            if (!ok) throw refused(kind);
            return next();
          });
      }
      return next();
    };
  })();

  (function () {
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
})();
