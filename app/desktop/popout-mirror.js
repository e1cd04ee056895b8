// Bridge layer, the pop-out mirror: window.open of the prompter answers a stand-in for the
// reader window. The reader document lives in a hidden viewport in this page; its words,
// styles, frames and countdown are mirrored to the native reader window (the overlay), and
// that window's ticks, keys, scrolls, geometry and close come back.
(function () {
  'use strict';
  var D = typeof window !== 'undefined' ? window.__KV_DESKTOP__ : undefined;
  if (!D) return;
  D.sections.push('popout-mirror');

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
    try { return Promise.resolve(D.invoke(cmd, args || {})); } catch (e) { return Promise.reject(e); }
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
      try { cb(t); } catch (e) { D.log('frame callback failed:', e && e.message); }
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
    call('overlay_show', { focus: false }).then(adoptBounds, function (e) { D.log('overlay_show failed', e); });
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

  call('overlay_bounds').then(adoptBounds, function (e) { D.log('overlay_bounds failed', e); });
  // The workspace going away ends the pop-out too (a reload would otherwise leave a stale script up).
  window.addEventListener('pagehide', function () { if (!proxyClosed) closeOverlay(); });

  D.prompterOpen = function () { return !proxyClosed; };
})();
