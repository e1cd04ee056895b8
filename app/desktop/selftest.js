// Desktop layer, self-tests: launch flags ending in "-probe" arm a probe that drives the program
// through its own controls and writes what it saw to the probe log. Nothing runs without a flag.
// With the window global KV_SELFTEST, an outside harness also gets __KV_DESKTOP_TEST__.
import { publish, pageGlobal } from './globals.js';

export function install(D) {
  D.sections.push('selftest');

  var nativeFetch = D.nativeFetch || (typeof window.fetch === 'function' ? window.fetch.bind(window) : null);
  var nativeOpen = D.nativeOpen || window.open;

  if (pageGlobal('KV_SELFTEST')) {
    publish('__KV_DESKTOP_TEST__', {
      doc: function () {
        var vp = D.overlayViewport;
        var w = vp && typeof vp.open === 'function' ? vp.open() : null;
        return w ? w.document : null;
      },
      invoke: D.invoke,
      listen: D.listen,
      emitTo: D.emitTo,
      nativeFetch: nativeFetch,
      nativeOpen: nativeOpen,
      toNative: D.toNative,
      isPatched: function () { return window.open !== nativeOpen; },
    });
  }

  function wait(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  // Settles once cond() holds, checked every 100 ms, or after ms whatever it says.
  function until(cond, ms) {
    var end = Date.now() + ms;
    return new Promise(function (resolve) {
      (function check() {
        var ok = false;
        try { ok = !!cond(); } catch (e) { ok = false; }
        if (ok || Date.now() >= end) resolve(ok);
        else setTimeout(check, 100);
      })();
    });
  }
  function $(id) { return document.getElementById(id); }
  function json(v) {
    try { var t = JSON.stringify(v); return t === undefined ? String(v) : t; } catch (e) { return String(v); }
  }
  function errText(e) { return e && e.message ? e.message : String(e); }
  function afterLoad(fn) {
    if (document.readyState === 'complete') fn();
    else window.addEventListener('load', function () { fn(); });
  }
  function writer(prefix) {
    return function (msg) { D.probe(prefix + msg); };
  }
  function callChange(el) {
    if (!el) return;
    if (typeof el.onchange === 'function') el.onchange({ target: el });
    else el.dispatchEvent(new Event('change', { bubbles: true }));
  }

  // ---- CSP ----
  function cspProbe() {
    var say = writer('[csp-probe] ');
    afterLoad(function () {
      setTimeout(function () {
        var box = document.createElement('div');
        var img = document.createElement('img');
        // Assembled at run time, so this file holds no inline handler markup.
        img.setAttribute(['on', 'error'].join(''), 'window.__cspPwned=1');
        img.setAttribute('src', '');
        box.appendChild(img);
        var link = document.createElement('a');
        link.id = 'kv-csp-jl';
        link.setAttribute('href', ['java', 'script:'].join('') + 'window.__cspPwned=2');
        link.textContent = 'csp';
        box.appendChild(link);
        (document.body || document.documentElement).appendChild(box);
        try { link.click(); } catch (e) { /* refused */ }
        try {
          var f = nativeFetch ? nativeFetch('https://csp-probe.invalid/x') : null;
          if (f && typeof f.catch === 'function') f.catch(function () {});
        } catch (e) { /* refused */ }
        setTimeout(function () {
          var count = typeof D.violationCount === 'function' ? D.violationCount() : 0;
          say('executed=' + (window.__cspPwned || 0) + ' violations=' + count);
          if (box.parentNode) box.parentNode.removeChild(box);
        }, 1500);
      }, 3000);
    });
  }

  // ---- microphone ----
  function mediaProbe() {
    var say = writer('[probe] ');
    say('requesting microphone');
    var md = navigator.mediaDevices;
    Promise.resolve()
      .then(function () { return md.getUserMedia({ audio: true }); })
      .then(function (stream) {
        var tracks = stream.getAudioTracks();
        say('OK tracks=' + tracks.length + ' label=' + (tracks[0] ? tracks[0].label : ''));
        stream.getTracks().forEach(function (t) { t.stop(); });
      }, function (e) {
        say('FAILED ' + ((e && e.name) || 'Error') + ': ' + ((e && e.message) || String(e)));
      })
      .then(function () { return D.invoke('media_permission_status', { kind: 'audio' }); })
      .then(function (s) { say('tcc-after=' + s); }, function (e) { say('tcc-after=' + errText(e)); });
  }

  // ---- camera ----
  function mirrorConsole(say) {
    ['log', 'warn', 'error'].forEach(function (level) {
      var own = console[level];
      console[level] = function () {
        try {
          say('[console.' + level + '] ' + Array.prototype.map.call(arguments, function (a) {
            return a !== null && typeof a === 'object' ? json(a) : String(a);
          }).join(' '));
        } catch (e) { /* never raise */ }
        return own.apply(console, arguments);
      };
    });
    window.addEventListener('error', function (ev) {
      say('[console.uncaught] ' + (ev.message || '') + ' @ ' + (ev.filename || '') + ':' + (ev.lineno || 0));
    });
    window.addEventListener('unhandledrejection', function (ev) {
      var r = ev.reason;
      say('[console.unhandledrejection] ' + (r && r.message ? r.message : String(r)));
    });
  }

  function trackText(stream) {
    var t = stream && stream.getVideoTracks ? stream.getVideoTracks()[0] : null;
    if (!t) return 'no-track';
    var s = typeof t.getSettings === 'function' ? t.getSettings() : {};
    function q(v) { return v === undefined || v === null ? '?' : v; }
    return 'state=' + t.readyState + ' muted=' + t.muted + ' ' + q(s.width) + 'x' + q(s.height) + '@' +
      (typeof s.frameRate === 'number' ? Math.round(s.frameRate) : '?') + 'fps label=' + json(t.label);
  }

  function cameraProbe() {
    var say = writer('[camprobe] ');
    mirrorConsole(say);
    var lastVideo = null;
    var md = navigator.mediaDevices;
    if (md && typeof md.getUserMedia === 'function') {
      var gum = md.getUserMedia.bind(md);
      md.getUserMedia = function (c) {
        return gum(c).then(function (s) {
          if (s && s.getVideoTracks && s.getVideoTracks().length) lastVideo = s;
          return s;
        });
      };
    }
    function shadowCam() {
      var vp = D.overlayViewport;
      var w = vp && typeof vp.open === 'function' ? vp.open() : null;
      return w ? w.document.getElementById('camFeed') : null;
    }
    function appStream() {
      var cam = shadowCam();
      return (cam && cam.srcObject) || lastVideo;
    }
    function watch(name, stream) {
      var t = stream && stream.getVideoTracks ? stream.getVideoTracks()[0] : null;
      if (!t) return;
      ['mute', 'unmute', 'ended'].forEach(function (ev) {
        t.addEventListener(ev, function () { say(name + ' track event: ' + ev); });
      });
    }
    // No native save dialog opens during the run.
    var streamed = 0;
    publish('KV_STREAM_SAVE', {
      begin: function (name) { say('stream begin ' + name); return Promise.resolve('/probe/' + name); },
      chunk: function (blob) { streamed += (blob && (blob.size || blob.byteLength)) || 0; return Promise.resolve(); },
      end: function () { say('stream saved bytes=' + streamed); return Promise.resolve('/probe/done'); },
      abort: function () { return Promise.resolve(); },
    });
    publish('KV_NATIVE_SAVE', function (blob) {
      say('recorded blob bytes=' + (blob ? blob.size : 0) + ' type=' + (blob ? blob.type : ''));
      return Promise.resolve(true);
    });
    function snapshot(tag) {
      if (typeof D.emitTo !== 'function' || typeof D.listen !== 'function') return Promise.resolve(say(tag + ' overlay: emit failed'));
      return new Promise(function (resolve) {
        var done = false;
        var unlisten = null;
        function finish(line) {
          if (done) return;
          done = true;
          say(tag + line);
          if (typeof unlisten === 'function') try { unlisten(); } catch (e) { /* gone */ }
          resolve();
        }
        Promise.resolve(D.listen('kv:selftest-pong', function (ev) { finish(' overlay: ' + json(ev && ev.payload)); }))
          .then(function (u) { unlisten = u; return D.emitTo('overlay', 'kv:selftest-ping', { tag: tag }); })
          .catch(function () { finish(' overlay: emit failed'); });
        setTimeout(function () { finish(' overlay: PING TIMEOUT'); }, 2500);
      });
    }
    function click(id) { var b = $(id); if (!b) throw new Error('missing ' + id); b.click(); }
    function shadowLine(prefix) {
      var cam = shadowCam();
      var body = cam ? cam.ownerDocument.body : null;
      return cam ? prefix + 'srcObject=' + !!cam.srcObject + ' selfie=' + cam.classList.contains('selfie') +
        ' bodyClass=' + (body ? body.className : '') : prefix + 'MISSING';
    }

    afterLoad(function () {
      wait(2500)
        .then(function () {
          return Promise.all([D.invoke('media_permission_status', { kind: 'video' }), D.invoke('media_permission_status', { kind: 'audio' })]);
        })
        .then(function (s) {
          say('tcc video=' + s[0] + ' audio=' + s[1]);
          return md && md.enumerateDevices ? md.enumerateDevices() : [];
        })
        .then(function (list) {
          var cams = list.filter(function (d) { return d.kind === 'videoinput'; }).map(function (d) {
            return { id: String(d.deviceId || '').slice(0, 8), label: d.label };
          });
          say('at-rest videoinputs=' + json(cams));
          return Promise.race([D.invoke('request_media_permission', { kind: 'audio' }), wait(8000).then(function () { return 'timeout'; })]);
        })
        .then(function (answer) {
          say('audio request => ' + json(answer));
          var sel = $('camSel');
          var option = sel ? Array.prototype.find.call(sel.options, function (o) { return o.value; }) : null;
          if (option) {
            sel.value = option.value;
            callChange(sel);
            return null;
          }
          say('clicking camPermBtn (app flow)');
          click('camPermBtn');
          return wait(4500).then(function () {
            if (sel && sel.value) { say('app flow selected camera: ok'); return null; }
            say('app flow did NOT select \u2014 falling back to live-harvest');
            return md.getUserMedia({ video: true }).then(function (s) {
              var t = s.getVideoTracks()[0];
              var id = t && t.getSettings ? t.getSettings().deviceId : '';
              s.getTracks().forEach(function (x) { x.stop(); });
              if (!id) { say('NO deviceId even while live'); return; }
              if (sel) {
                var o = document.createElement('option');
                o.value = id;
                o.textContent = 'probe cam';
                sel.appendChild(o);
                sel.value = id;
                callChange(sel);
              }
            });
          });
        })
        .then(function () { return wait(3500); })
        .then(function () {
          say('main after select: ' + trackText(appStream()));
          var list = $('scriptList');
          if (list && !list.children.length) {
            say('library empty \u2014 creating probe script');
            click('newBtn');
            var name = $('edName');
            if (name) { name.value = 'cam probe'; name.dispatchEvent(new Event('input', { bubbles: true })); }
            var ed = $('edArea');
            if (ed) {
              var p = document.createElement('p');
              p.textContent = new Array(40).join('probe words flow onward ').trim();
              ed.textContent = '';
              ed.appendChild(p);
              ed.dispatchEvent(new Event('input', { bubbles: true }));
            }
            click('edSave');
            return wait(600);
          }
          return null;
        })
        .then(function () {
          var row = document.querySelector('#scriptList [data-id], #scriptList li, #scriptList > *');
          if (row) row.click();
          var start = $('startBtn');
          say('startBtn disabled=' + (start ? start.disabled : 'missing'));
          click('startBtn');
          return wait(2500);
        })
        .then(function () {
          say(shadowLine('shadow camFeed: '));
          say('main after open: ' + trackText(appStream()));
          watch('main', appStream());
          return snapshot('preview');
        })
        .then(function () { click('mirrorCamBtn'); return wait(600); })
        .then(function () {
          var cam = shadowCam();
          say('mirror-toggled shadow: selfie=' + !!(cam && cam.classList.contains('selfie')) +
            ' bodyClass=' + (cam ? cam.ownerDocument.body.className : ''));
          return snapshot('mirror-toggled');
        })
        .then(function () { click('mirrorCamBtn'); return wait(600); })
        .then(function () { return snapshot('mirror-restored'); })
        .then(function () {
          say('clicking Record; main before: ' + trackText(appStream()));
          click('recBtn');
          return wait(3500);
        })
        .then(function () {
          var rec = $('recBtn');
          var hint = $('camHint');
          say('recording: recBtn=' + json(rec ? rec.textContent : '') + ' camHint=' + json(hint ? hint.textContent : '') +
            ' main: ' + trackText(appStream()));
          say(shadowLine('recording shadow camFeed: '));
          return snapshot('recording');
        })
        .then(function () { click('recBtn'); return wait(1200); })
        .then(function () { return snapshot('stopped'); })
        .then(function () {
          say('main after stop: ' + trackText(appStream()));
          say('DONE');
        })
        .catch(function (e) { say('FAILED ' + errText(e)); });
    });
  }

  // ---- sign-up ----
  var SIGNUP_RESUME_KEY = 'kv_signup_probe_resume';
  function signupProbe() {
    var say = writer('[signupprobe] ');
    function exists(id) { return !!$(id); }
    var finished = false;
    function finishSignup() {
      if (finished) return;
      finished = true;
      try { window.sessionStorage.removeItem(SIGNUP_RESUME_KEY); } catch (e) { /* none */ }
      say('signed out; form back=' + exists('kv-a-go'));
      say('DONE');
    }
    var resumed = false;
    try { resumed = window.sessionStorage.getItem(SIGNUP_RESUME_KEY) === '1'; } catch (e) { resumed = false; }
    if (resumed) {
      // The reloaded page builds the sign-in form with the workspace's modules.
      until(function () { return exists('kv-a-go'); }, 20000).then(finishSignup);
      return;
    }
    // The sign-in gate starts with the workspace's modules: wait for its form, not a fixed time.
    until(function () { return exists('kv-a-swap'); }, 20000)
      .then(function () {
        var auth = $('kv-auth');
        var shown = !!auth && !auth.hidden && getComputedStyle(auth).display !== 'none' && auth.getClientRects().length > 0;
        say('auth overlay=' + !!auth + ' visible=' + shown);
        if (!exists('kv-a-swap')) {
          say('FAILED no auth form \u2014 app is signed in; aborting without touching the session');
          return null;
        }
        return D.invoke('probe_signup_account').then(function (account) {
          $('kv-a-swap').click();
          return wait(300).then(function () { return account; });
        }).then(function (account) {
          say('signup form: consent=' + exists('kv-a-consent') + ' terms=' + exists('kv-a-terms') + ' privacy=' + exists('kv-a-privacy'));
          var consent = $('kv-a-consent');
          var go = $('kv-a-go');
          if (!consent || !go) { say('FAILED consent controls missing'); return null; }
          say('unchecked: go.disabled=' + go.disabled);
          var email = $('kv-a-email');
          var pass = $('kv-a-pass');
          email.value = account.email;
          email.dispatchEvent(new Event('input', { bubbles: true }));
          pass.value = account.password;
          pass.dispatchEvent(new Event('input', { bubbles: true }));
          var enter = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true });
          pass.dispatchEvent(enter);
          say('enter-while-unchecked msg=' + json($('kv-a-msg') ? $('kv-a-msg').textContent : ''));
          var terms = $('kv-a-terms');
          if (terms) terms.click();
          say('terms click dispatched (system browser should open /terms)');
          consent.checked = true;
          callChange(consent);
          say('checked: go.disabled=' + go.disabled);
          go.click();
          return until(function () { return exists('kv-a-continue'); }, 20000).then(function () {
            say('after submit: unverified-screen=' + exists('kv-a-continue') + ' msg=' + json($('kv-a-msg') ? $('kv-a-msg').textContent : ''));
            if (!exists('kv-a-continue')) { say('FAILED signup did not reach the unverified screen'); return null; }
            // Signing out reloads the page; the run goes on in the reloaded page.
            try { window.sessionStorage.setItem(SIGNUP_RESUME_KEY, '1'); } catch (e) { /* finishes here */ }
            return Promise.resolve(D.signOut()).then(function () { return wait(1500); }).then(finishSignup);
          });
        });
      })
      .catch(function (e) { say('FAILED ' + errText(e)); });
  }

  // ---- speech ----
  function speechProbe() {
    var say = writer('[speechprobe] ');
    var SR = window.SpeechRecognition || window.webkitSpeechRecognition;
    if (typeof SR !== 'function') { say('no SpeechRecognition constructor'); return; }
    var rec = new SR();
    var results = 0;
    var errors = [];
    rec.continuous = true;
    rec.interimResults = true;
    rec.lang = 'en-US';
    rec.onstart = function () { say('onstart'); };
    rec.onaudiostart = function () { say('onaudiostart'); };
    rec.onspeechstart = function () { say('onspeechstart'); };
    rec.onresult = function (ev) {
      results++;
      var r = ev.results[ev.results.length - 1];
      say('onresult #' + results + (r.isFinal ? ' FINAL ' : ' interim ') + json(r[0] ? r[0].transcript : ''));
    };
    rec.onerror = function (ev) { errors.push(ev.error); say('onerror ' + ev.error + ' ' + (ev.message || '')); };
    rec.onend = function () { say('onend results=' + results + ' errors=' + errors.join(',')); };
    setTimeout(function () {
      Promise.resolve(D.invoke('request_media_permission', { kind: 'audio' })).catch(function () {}).then(function () {
        try { rec.start(); say('start() called'); } catch (e) { say('start() threw ' + errText(e)); }
      });
    }, 2500);
    setTimeout(function () {
      try { rec.stop(); } catch (e) { /* ended */ }
      say('stopped after 20s: results=' + results);
    }, 22500);
  }

  // ---- onboarding ----
  function onboardingProbe() {
    var say = writer('[obprobe] ');
    function card() {
      var c = $('kv-ob-callout');
      if (c) return c;
      var m = $('kv-onboarding');
      return m && !m.hidden ? m.querySelector('.kv-ob-card') : null;
    }
    function snap(tag) {
      var ob = D.onboarding;
      var c = card();
      var msg = c ? c.querySelector('.kv-ob-msg') : null;
      var line = tag + ' title=' + json(ob && ob.title ? ob.title() : '') + ' hud=' + json(msg ? msg.textContent : '');
      if (c) {
        var r = c.getBoundingClientRect();
        line += ' card=' + Math.round(r.left) + ',' + Math.round(r.top) + ' ' + Math.round(r.width) + 'x' + Math.round(r.height) +
          ' vw=' + window.innerWidth + ' overflow=' + (c.scrollWidth > c.clientWidth + 1) + ' pastEdge=' + (r.right > window.innerWidth + 1);
      } else {
        line += ' (no card)';
      }
      say(line);
    }
    function next() { if (D.onboarding) D.onboarding.next(); }
    var plan = [
      ['welcome', 1500], ['step1', 6000], ['step2', 5000], ['step3', 900], ['step4.1', 600], ['step4.2', 900],
      ['step4.3', 900], ['step4.4', 2200], ['step5.1', 600], ['step5.2', 600], ['step5.3', 1800], ['step6', 800],
    ];
    var extras = {
      step1: function () {
        var who = document.querySelector('.kv-ob-who');
        say('step1 who=' + json(who ? who.textContent : ''));
      },
      step2: function () {
        var level = $('kv-ob-level');
        var msg = card() && card().querySelector('.kv-ob-msg');
        say('step2 meterWidth=' + json(level ? level.style.width : '') + ' msg=' + json(msg ? msg.textContent : ''));
      },
      step3: function () {
        var v = $('kv-ob-cam');
        var msg = card() && card().querySelector('.kv-ob-msg');
        say('step3 video=' + (v ? v.videoWidth + 'x' + v.videoHeight + ' paused=' + v.paused : 'none') + ' msg=' + json(msg ? msg.textContent : ''));
      },
      'step4.4': function () {
        var rows = document.querySelectorAll('#scriptList *');
        var found = Array.prototype.some.call(rows, function (r) { return /Practice: your first read/.test(r.textContent || ''); });
        say('practice row=' + found);
      },
      step6: function () {
        return Promise.resolve(D.invoke('overlay_bounds')).then(function (b) {
          say('step6 overlay=' + json(b));
          var top = $('kv-ob-top');
          if (top) { top.checked = true; callChange(top); }
        }, function (e) { say('step6 overlay=' + json(errText(e))); });
      },
    };
    try { localStorage.removeItem('kv_onboarding'); } catch (e) { /* no storage */ }
    var chain = wait(3000).then(function () {
      if (!D.startOnboarding) throw new Error('onboarding is not available');
      D.startOnboarding();
    });
    plan.forEach(function (p) {
      chain = chain.then(function () {
        snap(p[0]);
        return extras[p[0]] ? extras[p[0]]() : null;
      }).then(function () {
        next();
        return wait(p[1]);
      });
    });
    chain.then(function () {
      snap('step7');
      return wait(34000);
    }).then(function () {
      var prog = document.querySelector('.kv-ob-prog');
      var msg = card() && card().querySelector('.kv-ob-msg');
      say('step7 result prog=' + json(prog ? prog.textContent : '') + ' msg=' + json(msg ? msg.textContent : ''));
      return wait(500);
    }).then(function () {
      var stored = null;
      try { stored = localStorage.getItem('kv_onboarding'); } catch (e) { /* none */ }
      var m = $('kv-onboarding');
      var shown = !!((m && !m.hidden) || $('kv-ob-callout'));
      say('done stored=' + stored + ' visible=' + shown);
      say('DONE');
    }).catch(function (e) { say('FAILED ' + errText(e)); });
  }

  // ---- menu ----
  function menuProbe() {
    var host = window.__OVHOST__;
    var emit = host && host.event && host.event.emit;
    if (typeof emit !== 'function') return;
    var say = writer('[menuprobe] ');
    function send(id) { return Promise.resolve(emit.call(host.event, 'kv:menu', id)); }
    afterLoad(function () {
      wait(3000)
        .then(function () { return send('shortcuts'); })
        .then(function () { return wait(800); })
        .then(function () {
          var d = $('kv-shortcuts');
          var rows = d ? d.querySelectorAll('tr').length : 0;
          var first = d ? d.querySelector('kbd, td') : null;
          say('shortcuts dialog=' + !!d + ' rows=' + rows + ' first=' + json(first ? first.textContent : null));
          return send('shortcuts');
        })
        .then(function () { return wait(300); })
        .then(function () {
          say('closed=' + !$('kv-shortcuts'));
          return send('updates');
        })
        .then(function () { return wait(4000); })
        .then(function () {
          var n = $('kv-notice');
          say('updates notice=' + json(n ? n.textContent : null));
          return send('account');
        })
        .then(function () { return wait(600); })
        .then(function () {
          say('account panel=' + !!$('kv-account'));
          say('DONE');
        })
        .catch(function (e) { say('FAILED ' + errText(e)); });
    });
  }

  // ---- close ----
  function closeProbe() {
    var say = writer('[closeprobe] ');
    afterLoad(function () {
      setTimeout(function () {
        say('requesting main window close');
        var host = window.__OVHOST__;
        var close = host && host.window && typeof host.window.close === 'function'
          ? function () { return host.window.close(); }
          : function () { return D.invoke('window:close'); };
        try {
          Promise.resolve(close()).catch(function (e) { say('close() failed ' + errText(e)); });
        } catch (e) {
          say('close() failed ' + errText(e));
        }
      }, 4000);
    });
  }

  // ---- focus ----
  function focusProbe() {
    var say = writer('[focusprobe] ');
    function check(tag) {
      return D.invoke('overlay_bounds').then(function (b) {
        say(tag + ' visible=' + b.visible + ' focused=' + b.focused + ' at=' + Math.round(b.x) + ',' + Math.round(b.y));
      });
    }
    wait(2500)
      .then(function () {
        say('cold: showing prompter');
        return D.invoke('overlay_show', { focus: true });
      })
      .then(function () { return wait(800); })
      .then(function () { return check('cold'); })
      .then(function () { return D.invoke('overlay_hide'); })
      .then(function () {
        say('hidden; runner should now front another app (10s)');
        return wait(10000);
      })
      .then(function () {
        say('background: showing prompter');
        return D.invoke('overlay_show', { focus: true });
      })
      .then(function () { return wait(800); })
      .then(function () { return check('background'); })
      .then(function () { say('DONE'); })
      .catch(function (e) { say('FAILED ' + errText(e)); });
  }

  var PROBES = {
    '--csp-probe': cspProbe,
    '--media-probe': mediaProbe,
    '--cam-probe': cameraProbe,
    '--signup-probe': signupProbe,
    '--speech-probe': speechProbe,
    '--onboarding-probe': onboardingProbe,
    '--menu-probe': menuProbe,
    '--close-probe': closeProbe,
    '--focus-probe': focusProbe,
  };

  Promise.resolve()
    .then(function () { return D.invoke('launch_args'); })
    .then(function (args) {
      if (!Array.isArray(args)) return;
      Object.keys(PROBES).forEach(function (flag) {
        if (args.indexOf(flag) < 0) return;
        D.armProbe();
        try { PROBES[flag](); } catch (e) { D.probe('FAILED ' + flag + ' ' + errText(e)); }
      });
    }, function () { /* no flags: nothing runs */ });
}
