// Desktop layer, media: the native permission step in front of getUserMedia, and an audio
// context that resumes itself (the web view starts them suspended) and reports to diagnostics.
export function install(D) {
  D.sections.push('media');

  // The web view refuses capture the program was never allowed, without asking: make the
  // native request first, so the user is asked and a refusal gets a clear message.
  (function () {
    var md = navigator.mediaDevices;
    if (!md || typeof md.getUserMedia !== 'function') return;
    var own = md.getUserMedia.bind(md);
    // The decision is the program's own here, so it is changed in the program.
    var refusals = {
      audio: 'Microphone access is off for Orlavoce. Turn it on with Allow microphone in Customize \u203a Microphone & camera.',
      video: 'Camera access is off for Orlavoce. Turn it on with Allow camera access in Customize \u203a Microphone & camera.',
    };
    function refused(kind) {
      var err;
      try {
        err = new DOMException(refusals[kind], 'NotAllowedError');
      } catch (e) {
        err = new Error(refusals[kind]);
        err.name = 'NotAllowedError';
      }
      // Said to the user as it stands: where this program's own access setting is.
      err.userMessage = refusals[kind];
      return err;
    }
    // The web view's own failures, in this program's words: WebKit passes over monitor
    // sources and finds no microphone at all on a computer without one, and a refusal of its
    // own means the program's setting is off.
    var NOUN = { audio: 'microphone', video: 'camera', both: 'microphone or camera' };
    function failureText(name, kinds) {
      var which = kinds.length > 1 ? 'both' : kinds[0];
      var noun = NOUN[which];
      var Noun = noun.charAt(0).toUpperCase() + noun.slice(1);
      if (name === 'NotAllowedError' || name === 'SecurityError') return refusals[kinds[0]];
      if (name === 'NotFoundError' || name === 'OverconstrainedError')
        return 'No ' + noun + ' was found. Connect one, or choose another in Customize \u203a Microphone & camera, then try again.';
      if (name === 'NotReadableError' || name === 'TrackStartError')
        return 'The ' + noun + ' could not be opened. Another program may be using it: close that program, then try again.';
      if (name === 'AbortError') return '';
      return Noun + ' could not start (' + name + '). Check it in Customize \u203a Microphone & camera, then try again.';
    }
    function explained(err, kinds) {
      if (!err || typeof err !== 'object' || err.userMessage) return err;
      var text = failureText(String(err.name || 'Error'), kinds);
      if (text) {
        try { err.userMessage = text; } catch (e) { /* a frozen error keeps its own words */ }
      }
      return err;
    }
    // The voice pane's access line and its Allow action, which asks again after a refusal.
    var access = {
      audio: { state: 'micPermState', button: 'micPermBtn', name: 'Microphone' },
      video: { state: 'camPermState', button: 'camPermBtn', name: 'Camera' },
    };
    var STATE_TEXT = {
      authorized: ' access is on.',
      denied: ' access is off for Orlavoce.',
      restricted: ' access is blocked on this computer.',
      'not-determined': ' access has not been asked for yet.',
    };
    function showAccess(kind) {
      var a = access[kind];
      var state = document.getElementById(a.state);
      var button = document.getElementById(a.button);
      if (!state && !button) return;
      Promise.resolve()
        .then(function () { return D.invoke('media_permission_status', { kind: kind }); })
        .then(function (status) {
          var known = Object.prototype.hasOwnProperty.call(STATE_TEXT, status);
          if (state) {
            state.textContent = known ? a.name + STATE_TEXT[status] : '';
            state.hidden = !known;
          }
          if (button) button.hidden = !(status === 'denied' || status === 'not-determined');
        }, function (err) {
          if (state) {
            state.textContent = a.name + ' access could not be read: ' + String(err);
            state.hidden = false;
          }
        });
    }
    function bindAccess(kind) {
      var button = document.getElementById(access[kind].button);
      if (button) {
        button.addEventListener('click', function () {
          Promise.resolve()
            .then(function () { return D.invoke('request_media_permission', { kind: kind, again: true }); })
            .then(function () { showAccess(kind); }, function () { showAccess(kind); });
        });
      }
      showAccess(kind);
    }
    function bindAll() {
      bindAccess('audio');
      bindAccess('video');
    }
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', bindAll);
    else bindAll();

    md.getUserMedia = function (constraints) {
      var kinds = [];
      if (constraints && constraints.audio) kinds.push('audio');
      if (constraints && constraints.video) kinds.push('video');
      if (!kinds.length) return own(constraints);
      var i = 0;
      function next() {
        if (i >= kinds.length) return own(constraints).catch(function (err) { throw explained(err, kinds); });
        var kind = kinds[i++];
        return Promise.resolve()
          .then(function () { return D.invoke('request_media_permission', { kind: kind }); })
          .then(function (granted) { return granted === false ? false : true; }, function () { return true; })
          .then(function (ok) {
            if (!ok) {
              showAccess(kind);
              throw refused(kind);
            }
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
}
