// Desktop layer, the stand-in overlay window: window.open of the prompter answers a window
// that forwards moves, sizes, focus and close to the native overlay window and
// runs its animation frames on that window's ticks; the document inside it is the hidden
// viewport of overlay-mirror.js. The overlay's keys, scrolls, geometry and close come back.
import { OVERLAY_SIZE } from '../js/build-facts.js';

export function install(D) {
  if (!D.overlayViewport) return;
  D.sections.push('overlay-window');
  var viewport = D.overlayViewport;

  var PROMPTER_NAME = 'orlavocePrompter';
  var TICK_FALLBACK_MS = 150;
  var overlayBounds = { x: 0, y: 0, width: OVERLAY_SIZE.width, height: OVERLAY_SIZE.height };
  var proxy = null;
  var proxyClosed = true;
  var queue = new Map();
  var nextFrameId = 0;
  var lastTick = -Infinity;
  var resizeHandlers = [];
  var unloadHandlers = [];

  function ignore(p) {
    if (p && typeof p.catch === 'function') p.catch(function () {});
  }
  function call(cmd, args) {
    try { return Promise.resolve(D.invoke(cmd, args || {})); } catch (e) { return Promise.reject(e); }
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

  function closeOverlay() {
    proxyClosed = true;
    viewport.stop();
    if (typeof D.keepAwake === 'function') D.keepAwake(false);
    ignore(call('overlay_hide'));
    var handlers = unloadHandlers;
    unloadHandlers = [];
    resizeHandlers = [];
    handlers.forEach(function (fn) {
      try { fn.call(proxy, new Event('unload')); } catch (e) { /* ignored */ }
    });
  }

  function makeProxy(fw) {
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
        runFallback();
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
  D.nativeOpen = nativeOpen;
  window.open = function (url, name) {
    if (name !== PROMPTER_NAME) return nativeOpen.apply(window, arguments);
    var fw = viewport.open();
    proxyClosed = false;
    // The overlay window comes to the front and takes the keyboard (its keys come back here):
    // shown unfocused it would open behind the workspace that was just clicked.
    call('overlay_show', { focus: true }).then(adoptBounds, function (e) { D.log('overlay_show failed', e); });
    proxy = makeProxy(fw);
    viewport.start();
    runFallback();
    return proxy;
  };

  function listen(event, fn) {
    if (typeof D.listen !== 'function') return;
    try {
      ignore(D.listen(event, function (e) { fn(e ? e.payload : undefined); }));
    } catch (e) { /* no events */ }
  }

  listen('kv:overlay-scroll', function (p) {
    var area = viewport.element('scrollArea');
    if (!proxyClosed && area && p && typeof p.top === 'number' && isFinite(p.top)) area.scrollTop = p.top;
  });
  listen('kv:overlay-wheel', function () {
    var area = viewport.element('scrollArea');
    if (proxyClosed || !area) return;
    var W = area.ownerDocument.defaultView.WheelEvent;
    area.dispatchEvent(new W('wheel', { bubbles: true }));
  });
  listen('kv:overlay-key', function (p) {
    var d = viewport.document();
    if (proxyClosed || !d || !p) return;
    var K = d.defaultView.KeyboardEvent;
    d.dispatchEvent(new K('keydown', { key: String(p.key || ''), code: String(p.code || ''), bubbles: true, cancelable: true }));
  });
  listen('kv:overlay-tick', function () {
    lastTick = now();
    flush();
    viewport.frame();
  });
  listen('kv:overlay-close', function () {
    if (proxyClosed) return;
    closeOverlay();
    // Closing the overlay window keeps the script open: the reader comes back inline, where
    // it was, as "Read here" brings it back.
    var readHere = document.getElementById('reopenBtn');
    var control = document.getElementById('controlView');
    if (readHere && control && control.classList.contains('popped-out')) readHere.click();
  });
  listen('kv:overlay-geom', function (b) {
    if (!b || typeof b !== 'object') return;
    adoptBounds(b);
    viewport.resize(b.inner_width, b.inner_height);
    resizeHandlers.slice().forEach(function (fn) {
      try { fn.call(proxy, new Event('resize')); } catch (e) { /* ignored */ }
    });
  });

  // This window's frames stand in for the overlay's ticks only while something waits on them:
  // a loop left running with the overlay closed kept the workspace painting 60 times a second.
  var fallbackRunning = false;
  function runFallback() {
    if (fallbackRunning) return;
    fallbackRunning = true;
    requestAnimationFrame(function fallback() {
      if (proxyClosed && queue.size === 0) {
        fallbackRunning = false;
        return;
      }
      if (now() - lastTick > TICK_FALLBACK_MS) flush();
      requestAnimationFrame(fallback);
    });
  }

  call('overlay_bounds').then(adoptBounds, function (e) { D.log('overlay_bounds failed', e); });
  // The workspace going away ends the overlay too (a reload would otherwise leave a stale script up).
  window.addEventListener('pagehide', function () { if (!proxyClosed) closeOverlay(); });

  D.prompterOpen = function () { return !proxyClosed; };
}
