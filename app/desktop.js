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
  // A fetch whose URL is a string beginning "/api/" becomes the native command api_fetch, which
  // sends it to the account service with the device key; every other call goes to the
  // unpatched fetch (nativeFetch).
  function installApiFetch(win, invoke, log) {
    var nativeFetch = win.fetch.bind(win);
    var NO_BODY = { 204: true, 205: true, 304: true };

    function abortReason(signal) {
      if (signal.reason !== undefined) return signal.reason;
      return new win.DOMException('The operation was aborted.', 'AbortError');
    }

    function headerMap(init, input) {
      var source = (init && init.headers) || (input && typeof input === 'object' ? input.headers : undefined);
      var out = {};
      try {
        new win.Headers(source || undefined).forEach(function (value, name) { out[name] = value; });
      } catch (e) {
        return null; // a name or value the platform refuses: no headers are sent
      }
      return out;
    }

    function bodyText(init) {
      var body = init ? init.body : undefined;
      if (body === undefined || body === null) return Promise.resolve(null);
      if (typeof body === 'string') return Promise.resolve(body);
      if (typeof win.Blob !== 'undefined' && body instanceof win.Blob) return body.text();
      return Promise.resolve(String(body));
    }

    function errorText(e) {
      if (typeof e === 'string') return e;
      if (e && typeof e.message === 'string') return e.message;
      return String(e);
    }

    function proxied(url, input, init) {
      var signal = init && init.signal;
      return new Promise(function (resolve, reject) {
        if (signal && signal.aborted) {
          reject(abortReason(signal));
          return;
        }
        var settled = false;
        function onAbort() {
          if (settled) return;
          settled = true;
          reject(abortReason(signal)); // the native request runs to its end; its answer is dropped
        }
        if (signal) signal.addEventListener('abort', onAbort, { once: true });
        function done() {
          settled = true;
          if (signal) signal.removeEventListener('abort', onAbort);
        }
        function fail(e) {
          if (settled) return;
          done();
          var text = errorText(e);
          log('api_fetch failed', url, text);
          reject(new TypeError('Network request failed: ' + text));
        }
        var method = String((init && init.method) || (input && typeof input === 'object' && input.method) || 'GET').toUpperCase();
        var headers = headerMap(init, input);
        bodyText(init)
          .then(function (body) {
            return invoke('api_fetch', { req: { method: method, path: url, body: body, headers: headers } });
          })
          .then(function (answer) {
            if (settled) return;
            var res = new win.Response(NO_BODY[answer.status] ? null : answer.body, {
              status: answer.status,
              headers: answer.headers || {},
            });
            done();
            resolve(res);
          }, fail)
          .catch(fail);
      });
    }

    win.fetch = function fetch(input, init) {
      var url = typeof input === 'string' ? input : (input && typeof input.url === 'string' ? input.url : '');
      if (url.indexOf('/api/') !== 0) return nativeFetch(input, init);
      return proxied(url, input, init);
    };

    return nativeFetch;
  }
  var nativeFetch = installApiFetch(window, invoke, log);
  D.nativeFetch = nativeFetch;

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
  (function () {
    var PROMPTER_NAME = 'orlavocePrompter';
    var TICK_FALLBACK_MS = 150;
    var overlayBounds = { x: 0, y: 0, width: 1000, height: 650 };
    var viewport = { width: 1000, height: 650 };
    var shadow = null;
    var proxy = null;
    var proxyClosed = true;
    var queue = new Map();
    var nextFrameId = 0;
    var lastTick = -Infinity;
    var resizeHandlers = [];
    var unloadHandlers = [];
    var lastFrame = { top: -1, idx: -1 };
    var lastStyleKey = '';
    var lastCdKey = '';
    var observer = null;
    var mirrorGen = 0;
    var frameLoop = false;

    function ignore(p) {
      if (p && typeof p.catch === 'function') p.catch(function () {});
    }
    function call(cmd, args) {
      try { return Promise.resolve(invoke(cmd, args || {})); } catch (e) { return Promise.reject(e); }
    }
    function send(event, payload) {
      if (typeof D.emitTo !== 'function') return;
      try { ignore(D.emitTo('overlay', event, payload)); } catch (e) { /* sends are best effort */ }
    }
    function adoptBounds(b) {
      if (!b || typeof b !== 'object') return;
      ['x', 'y', 'width', 'height'].forEach(function (k) {
        if (typeof b[k] === 'number' && isFinite(b[k])) overlayBounds[k] = b[k];
      });
    }
    function now() { return performance.now(); }

    // The prompter's animation clock: overlay ticks, or this window's frames when they stop.
    function flush() {
      var due = queue;
      queue = new Map();
      var t = now();
      due.forEach(function (cb) {
        try { cb(t); } catch (e) { log('frame callback failed:', e && e.message); }
      });
    }

    function shadowDoc() {
      try { return shadow && shadow.contentWindow ? shadow.contentWindow.document : null; } catch (e) { return null; }
    }
    function el(id) {
      var d = shadowDoc();
      return d ? d.getElementById(id) : null;
    }

    function ensureShadow() {
      if (shadow) return shadow;
      shadow = document.createElement('iframe');
      shadow.id = 'kv-shadow-viewport';
      shadow.setAttribute('aria-hidden', 'true');
      shadow.setAttribute('tabindex', '-1');
      shadow.style.cssText = 'position:fixed;left:-30000px;top:0;border:0;margin:0;padding:0;' +
        'pointer-events:none;opacity:0;z-index:-2147483647;';
      (document.body || document.documentElement).appendChild(shadow);
      return shadow;
    }

    function sizeShadow() {
      if (!shadow) return;
      var w = Math.max(200, Math.round(viewport.width));
      var h = Math.max(150, Math.round(viewport.height));
      if (shadow.getAttribute('width') === String(w) && shadow.getAttribute('height') === String(h)) return;
      shadow.setAttribute('width', String(w));
      shadow.setAttribute('height', String(h));
      shadow.style.width = w + 'px';
      shadow.style.height = h + 'px';
    }

    function sendFrame() {
      if (proxyClosed) return;
      var area = el('scrollArea');
      var text = el('scriptText');
      if (!area || !text) return;
      var cur = text.querySelector('.w.current[data-i]');
      var idx = cur ? Number(cur.getAttribute('data-i')) : lastFrame.idx;
      var top = area.scrollTop;
      if (top !== lastFrame.top || idx !== lastFrame.idx) {
        lastFrame = { top: top, idx: idx };
        send('kv:frame', { top: top, idx: idx });
      }
      var cd = el('cd');
      if (cd) {
        var show = cd.style.display === 'flex';
        var key = (show ? '1' : '0') + cd.textContent;
        if (key !== lastCdKey) {
          lastCdKey = key;
          send('kv:cd', { show: show, text: cd.textContent });
        }
      }
    }

    function cameraId() {
      try {
        var s = JSON.parse(localStorage.getItem('kv_settings') || '{}');
        return s && typeof s.camId === 'string' ? s.camId : '';
      } catch (e) { return ''; }
    }

    function sendStyle(force) {
      var d = shadowDoc();
      if (!d || !d.body) return;
      var text = d.getElementById('scriptText');
      var eye = d.getElementById('eyeline');
      var payload = {
        rootCss: d.documentElement.getAttribute('style') || '',
        bodyClass: d.body.getAttribute('class') || '',
        scriptClass: (text && text.getAttribute('class')) || '',
        eyeCol: eye ? eye.style.getPropertyValue('--eyecol').trim() : '',
        camId: cameraId(),
      };
      var key = JSON.stringify(payload);
      if (!force && key === lastStyleKey) return;
      lastStyleKey = key;
      send('kv:style', payload);
    }

    function sendDoc() {
      var text = el('scriptText');
      if (!text) return;
      send('kv:doc', { html: text.innerHTML });
      sendStyle(true);
      // A frame painted before these words existed must be followed by a fresh one.
      lastFrame = { top: -1, idx: -1 };
      lastCdKey = '';
    }

    function isWord(node) {
      return node.nodeType === 1 && node.tagName === 'SPAN' && node.classList.contains('w');
    }

    function startMirror(gen) {
      if (gen !== mirrorGen || proxyClosed) return;
      var d = shadowDoc();
      var text = d && d.getElementById('scriptText');
      if (!text) {
        setTimeout(function () { startMirror(gen); }, 30);
        return;
      }
      // The camera picture's loopback (camera subsystem) starts here.
      if (observer) observer.disconnect();
      observer = new MutationObserver(function (records) {
        var doc = false;
        var style = false;
        records.forEach(function (r) {
          if (r.type === 'childList') { if (r.target === text) doc = true; }
          else if (!isWord(r.target)) style = true;
        });
        if (doc) sendDoc();
        else if (style) sendStyle(false);
      });
      observer.observe(d, { attributes: true, attributeFilter: ['style', 'class'], subtree: true, childList: true });
      sendDoc();
      if (!frameLoop) {
        frameLoop = true;
        requestAnimationFrame(function loop() {
          sendFrame();
          requestAnimationFrame(loop);
        });
      }
    }

    function closeOverlay() {
      proxyClosed = true;
      mirrorGen++;
      if (observer) { observer.disconnect(); observer = null; }
      if (typeof D.keepAwake === 'function') D.keepAwake(false);
      ignore(call('overlay_hide'));
      // The camera loopback is closed here (camera subsystem).
      var handlers = unloadHandlers;
      unloadHandlers = [];
      resizeHandlers = [];
      handlers.forEach(function (fn) {
        try { fn.call(proxy, new Event('unload')); } catch (e) { /* ignored */ }
      });
    }

    function makeProxy() {
      var fw = shadow.contentWindow;
      var own = {
        moveTo: function (x, y) {
          overlayBounds.x = x;
          overlayBounds.y = y;
          ignore(call('overlay_set_position', { x: Number(x), y: Number(y) }));
        },
        resizeTo: function (w, h) {
          overlayBounds.width = w;
          overlayBounds.height = h;
          ignore(call('overlay_set_size', { width: Number(w), height: Number(h) }));
        },
        focus: function () { ignore(call('overlay_focus')); },
        blur: function () {},
        close: function () { if (!proxyClosed) closeOverlay(); },
        requestAnimationFrame: function (cb) {
          nextFrameId += 1;
          queue.set(nextFrameId, cb);
          return nextFrameId;
        },
        cancelAnimationFrame: function (id) { queue.delete(id); },
        addEventListener: function (type, fn, opts) {
          if (type === 'resize') {
            resizeHandlers.push(fn);
            fw.addEventListener(type, fn, opts);
          } else if (type === 'beforeunload' || type === 'unload') {
            unloadHandlers.push(fn);
          } else {
            fw.addEventListener(type, fn, opts);
          }
        },
        removeEventListener: function (type, fn, opts) {
          if (type === 'resize') resizeHandlers = resizeHandlers.filter(function (h) { return h !== fn; });
          if (type === 'beforeunload' || type === 'unload') {
            unloadHandlers = unloadHandlers.filter(function (h) { return h !== fn; });
            return;
          }
          fw.removeEventListener(type, fn, opts);
        },
      };
      var getters = {
        closed: function () { return proxyClosed; },
        document: function () { return fw.document; },
        innerWidth: function () { return fw.innerWidth; },
        innerHeight: function () { return fw.innerHeight; },
        outerWidth: function () { return overlayBounds.width; },
        outerHeight: function () { return overlayBounds.height; },
        screenX: function () { return overlayBounds.x; },
        screenLeft: function () { return overlayBounds.x; },
        screenY: function () { return overlayBounds.y; },
        screenTop: function () { return overlayBounds.y; },
      };
      return new Proxy({}, {
        get: function (_t, name) {
          if (Object.prototype.hasOwnProperty.call(getters, name)) return getters[name]();
          if (Object.prototype.hasOwnProperty.call(own, name)) return own[name];
          var v = fw[name];
          return typeof v === 'function' ? v.bind(fw) : v;
        },
        set: function (_t, name, value) {
          fw[name] = value;
          return true;
        },
        has: function (_t, name) { return name in own || name in getters || name in fw; },
      });
    }

    var nativeOpen = window.open;
    window.open = function (url, name) {
      if (name !== PROMPTER_NAME) return nativeOpen.apply(window, arguments);
      ensureShadow();
      proxyClosed = false;
      call('overlay_show', { focus: false }).then(adoptBounds, function (e) { log('overlay_show failed', e); });
      sizeShadow();
      proxy = makeProxy();
      var gen = ++mirrorGen;
      Promise.resolve().then(function () { startMirror(gen); });
      return proxy;
    };

    function listen(event, fn) {
      if (typeof D.listen !== 'function') return;
      try {
        ignore(D.listen(event, function (e) { fn(e ? e.payload : undefined); }));
      } catch (e) { /* no events */ }
    }

    listen('kv:overlay-scroll', function (p) {
      var area = el('scrollArea');
      if (!proxyClosed && area && p && typeof p.top === 'number' && isFinite(p.top)) area.scrollTop = p.top;
    });
    listen('kv:overlay-wheel', function () {
      var area = el('scrollArea');
      if (proxyClosed || !area) return;
      var W = area.ownerDocument.defaultView.WheelEvent;
      area.dispatchEvent(new W('wheel', { bubbles: true }));
    });
    listen('kv:overlay-key', function (p) {
      var d = shadowDoc();
      if (proxyClosed || !d || !p) return;
      var K = d.defaultView.KeyboardEvent;
      d.dispatchEvent(new K('keydown', { key: String(p.key || ''), code: String(p.code || ''), bubbles: true, cancelable: true }));
    });
    listen('kv:overlay-tick', function () {
      lastTick = now();
      flush();
      sendFrame();
    });
    listen('kv:overlay-close', function () {
      if (proxyClosed) return;
      closeOverlay();
      // The reader is gone from the presenter's view: a running session (microphone, relay)
      // ends as Back ends it.
      var back = document.getElementById('backBtn');
      if (back) back.click();
    });
    listen('kv:overlay-geom', function (b) {
      if (!b || typeof b !== 'object') return;
      adoptBounds(b);
      if (typeof b.inner_width === 'number' && isFinite(b.inner_width)) viewport.width = b.inner_width;
      if (typeof b.inner_height === 'number' && isFinite(b.inner_height)) viewport.height = b.inner_height;
      sizeShadow();
      resizeHandlers.slice().forEach(function (fn) {
        try { fn.call(proxy, new Event('resize')); } catch (e) { /* ignored */ }
      });
    });

    requestAnimationFrame(function fallback() {
      if (now() - lastTick > TICK_FALLBACK_MS) flush();
      requestAnimationFrame(fallback);
    });

    call('overlay_bounds').then(adoptBounds, function (e) { log('overlay_bounds failed', e); });
    // The workspace going away ends the pop-out too (a reload would otherwise leave a stale script up).
    window.addEventListener('pagehide', function () { if (!proxyClosed) closeOverlay(); });

    D.prompterOpen = function () { return !proxyClosed; };
  })();

  // ---- section: keep-awake during a session ----
  (function () {
    var asked = false;
    function keepAwake(on) {
      on = !!on;
      if (on === asked) return;
      asked = on;
      try {
        Promise.resolve(invoke('set_keep_awake', { on: on })).catch(function (e) { log('keep-awake failed', e); });
      } catch (e) {
        log('keep-awake failed', e);
      }
    }
    D.keepAwake = keepAwake;
    // Capture phase: seen before the buttons handle the click.
    document.addEventListener('click', function (ev) {
      var t = ev.target;
      if (!t || typeof t.closest !== 'function') return;
      if (t.closest('#goBtn')) {
        setTimeout(function () {
          keepAwake(typeof D.prompterOpen === 'function' && D.prompterOpen());
        }, 50);
      } else if (t.closest('#backBtn')) {
        keepAwake(false);
      }
    }, true);
    window.addEventListener('kv-session-end', function () { keepAwake(false); });
  })();

  // ---- section: keep-above toggle ----
  (function () {
    var HELP = 'Keeps the prompter window above your other applications, so it stays visible over slides or a call. Desktop app only.';
    var attempts = 0;
    function addRow() {
      attempts += 1;
      var pane = document.getElementById('pane-behavior');
      if (document.getElementById('kv-top')) return true;
      if (!pane) return false;
      var grid = pane.querySelector('.grid') || pane;
      var group = document.createElement('section');
      group.className = 'set-group';
      group.id = 'grp-prompter-window';
      var row = document.createElement('div');
      row.className = 'set-label-row';
      var h = document.createElement('h3');
      h.className = 'set-label';
      h.textContent = 'Prompter window';
      var help = document.createElement('button');
      help.type = 'button';
      help.className = 'help-btn';
      help.setAttribute('aria-label', 'Help: Prompter window');
      help.setAttribute('data-help', HELP);
      help.title = HELP;
      help.textContent = '?';
      row.appendChild(h);
      row.appendChild(help);
      var btn = document.createElement('button');
      btn.type = 'button';
      btn.id = 'kv-top';
      btn.className = 'switch';
      btn.setAttribute('role', 'switch');
      btn.setAttribute('aria-checked', 'false');
      var label = document.createElement('span');
      label.className = 'sw-label';
      label.textContent = 'Keep above other windows';
      var track = document.createElement('span');
      track.className = 'sw-track';
      track.setAttribute('aria-hidden', 'true');
      var st = document.createElement('span');
      st.className = 'sw-state';
      st.setAttribute('aria-hidden', 'true');
      st.textContent = 'Off';
      btn.appendChild(label);
      btn.appendChild(track);
      btn.appendChild(st);
      btn.addEventListener('click', function () {
        var on = btn.classList.toggle('on');
        btn.setAttribute('aria-checked', on ? 'true' : 'false');
        st.textContent = on ? 'On' : 'Off';
        try {
          Promise.resolve(invoke('overlay_set_always_on_top', { onTop: on })).catch(function () {});
        } catch (e) { /* ignored */ }
      });
      group.appendChild(row);
      group.appendChild(btn);
      grid.appendChild(group);
      return true;
    }
    if (!addRow()) {
      var timer = setInterval(function () {
        if (addRow() || attempts >= 62) clearInterval(timer);
      }, 100);
    }
  })();

  // ---- section: self-test handle and probes ----

  // ---- section: menu routing, notices and the shortcuts dialog ----

  // ---- section: update note ----

  // ---- section: page diagnostics at load ----
})();
