// Desktop layer, the stand-in overlay window: window.open by the overlay window's name answers a window
// that forwards moves, sizes, focus and close to the native overlay window and
// runs its animation frames on that window's ticks; the document inside it is the hidden
// viewport of overlay-mirror.js. The overlay's keys, scrolls, geometry and close come back.
import { OVERLAY_SIZE } from '../js/build-facts.js';

const OVERLAY_WINDOW_NAME = 'orlavocePrompter';
const TICK_FALLBACK_MS = 150;
// While frame callbacks wait, the overlay window is asked for its ticks this often; it sends them
// for a while after each ask, so at rest (nothing waiting) neither window runs frames.
const TICK_ASK_MS = 250;
// With neither ticks nor this window's frames for this long (both windows starved of frames on a
// loaded machine), a timer runs the prompter's step, so it never waits past the step the
// follower takes for the time gone by (it counts at most 250 ms of a gap).
const TIMER_FALLBACK_MS = 200;

// The stand-in's state: the native window's last known bounds, whether it is open, the frame
// callbacks waiting for the next tick and the handlers the reader gave it.
function createStandIn(D, { overlayViewport, keepAwake }) {
  return {
    D,
    keepAwake,
    viewport: overlayViewport,
    bounds: { x: 0, y: 0, width: OVERLAY_SIZE.width, height: OVERLAY_SIZE.height },
    proxy: null,
    closed: true,
    queue: new Map(),
    nextFrameId: 0,
    lastTick: -Infinity,
    lastFlush: -Infinity,
    timer: null,
    lastAsk: -Infinity,
    fallbackRunning: false,
    resizeHandlers: [],
    unloadHandlers: [],
  };
}

const now = () => performance.now();

function ignore(p) {
  if (p && typeof p.catch === 'function') p.catch(() => {});
}

function call(s, cmd, args) {
  try {
    return Promise.resolve(s.D.invoke(cmd, args || {}));
  } catch (e) {
    return Promise.reject(e);
  }
}

function adoptBounds(s, b) {
  if (!b || typeof b !== 'object') return;
  for (const k of ['x', 'y', 'width', 'height']) {
    if (typeof b[k] === 'number' && isFinite(b[k])) s.bounds[k] = b[k];
  }
}

// The prompter's animation clock: overlay ticks, or this window's frames when they stop, or a
// timer when neither comes.
function flush(s) {
  const due = s.queue;
  s.queue = new Map();
  const t = now();
  s.lastFlush = t;
  due.forEach((cb) => {
    try {
      cb(t);
    } catch (e) {
      s.D.log('frame callback failed:', e && e.message);
    }
  });
  // A timer already armed looks at the last flush when it fires and waits on from there, so a
  // flush on every tick does not clear and arm one each time.
  if (s.timer === null) armTimer(s);
}

function armTimer(s) {
  if (s.timer !== null) clearTimeout(s.timer);
  s.timer = null;
  if (s.closed || s.queue.size === 0) return;
  s.timer = setTimeout(() => {
    s.timer = null;
    if (s.closed || s.queue.size === 0) return;
    if (now() - s.lastFlush < TIMER_FALLBACK_MS) {
      armTimer(s);
      return;
    }
    flush(s);
    s.viewport.frame();
  }, Math.max(0, TIMER_FALLBACK_MS - (now() - s.lastFlush)));
}

// Something waits on the prompter's clock: the overlay window is asked for its ticks.
function askTicks(s) {
  if (s.closed || now() - s.lastAsk < TICK_ASK_MS || typeof s.D.emitTo !== 'function') return;
  s.lastAsk = now();
  try {
    ignore(s.D.emitTo('overlay', 'kv:ticks-wanted', {}));
  } catch {
    // the overlay window may be gone; the fallback frames run instead
  }
}

// This window's frames stand in for the overlay's ticks only while something waits on them:
// a loop left running with nothing queued kept the workspace painting 60 times a second.
function runFallback(s) {
  if (s.fallbackRunning) return;
  s.fallbackRunning = true;
  requestAnimationFrame(function fallback() {
    if (s.queue.size === 0) {
      s.fallbackRunning = false;
      return;
    }
    if (now() - s.lastTick > TICK_FALLBACK_MS) flush(s);
    requestAnimationFrame(fallback);
  });
}

function closeOverlay(s) {
  s.closed = true;
  armTimer(s);
  s.viewport.stop();
  if (typeof s.keepAwake === 'function') s.keepAwake(false);
  ignore(call(s, 'overlay_hide'));
  const handlers = s.unloadHandlers;
  s.unloadHandlers = [];
  s.resizeHandlers = [];
  for (const fn of handlers) {
    try {
      fn.call(s.proxy, new Event('unload'));
    } catch {
      // one handler's failure leaves the others to run
    }
  }
}

// What the stand-in does itself; everything else goes to the viewport's window.
function ownMembers(s, fw) {
  return {
    moveTo(x, y) {
      s.bounds.x = x;
      s.bounds.y = y;
      ignore(call(s, 'overlay_set_position', { x: Number(x), y: Number(y) }));
    },
    resizeTo(w, h) {
      s.bounds.width = w;
      s.bounds.height = h;
      ignore(call(s, 'overlay_set_size', { width: Number(w), height: Number(h) }));
    },
    focus() { ignore(call(s, 'overlay_focus')); },
    blur() {},
    close() { if (!s.closed) closeOverlay(s); },
    requestAnimationFrame(cb) {
      s.nextFrameId += 1;
      s.queue.set(s.nextFrameId, cb);
      askTicks(s);
      runFallback(s);
      if (s.timer === null) armTimer(s);
      return s.nextFrameId;
    },
    cancelAnimationFrame(id) { s.queue.delete(id); },
    addEventListener(type, fn, opts) {
      if (type === 'beforeunload' || type === 'unload') {
        s.unloadHandlers.push(fn);
        return;
      }
      if (type === 'resize') s.resizeHandlers.push(fn);
      fw.addEventListener(type, fn, opts);
    },
    removeEventListener(type, fn, opts) {
      if (type === 'resize') s.resizeHandlers = s.resizeHandlers.filter((h) => h !== fn);
      if (type === 'beforeunload' || type === 'unload') {
        s.unloadHandlers = s.unloadHandlers.filter((h) => h !== fn);
        return;
      }
      fw.removeEventListener(type, fn, opts);
    },
  };
}

function geometryGetters(s, fw) {
  return {
    closed: () => s.closed,
    document: () => fw.document,
    innerWidth: () => fw.innerWidth,
    innerHeight: () => fw.innerHeight,
    outerWidth: () => s.bounds.width,
    outerHeight: () => s.bounds.height,
    screenX: () => s.bounds.x,
    screenLeft: () => s.bounds.x,
    screenY: () => s.bounds.y,
    screenTop: () => s.bounds.y,
  };
}

function makeProxy(s, fw) {
  const own = ownMembers(s, fw);
  const getters = geometryGetters(s, fw);
  const has = (o, name) => Object.prototype.hasOwnProperty.call(o, name);
  return new Proxy({}, {
    get(_t, name) {
      if (has(getters, name)) return getters[name]();
      if (has(own, name)) return own[name];
      const v = fw[name];
      return typeof v === 'function' ? v.bind(fw) : v;
    },
    set(_t, name, value) {
      fw[name] = value;
      return true;
    },
    has: (_t, name) => name in own || name in getters || name in fw,
  });
}

function openStandIn(s) {
  const fw = s.viewport.open();
  s.closed = false;
  // The overlay window comes to the front and takes the keyboard (its keys come back here):
  // shown unfocused it would open behind the workspace that was just clicked.
  call(s, 'overlay_show', { focus: true }).then((b) => adoptBounds(s, b), (e) => s.D.log('overlay_show failed', e));
  s.proxy = makeProxy(s, fw);
  s.viewport.start();
  runFallback(s);
  return s.proxy;
}

function listen(s, event, fn) {
  if (typeof s.D.listen !== 'function') return;
  try {
    ignore(s.D.listen(event, (e) => fn(e ? e.payload : undefined)));
  } catch {
    // no events in this host
  }
}

// The overlay window's hand input, replayed in the viewport it shows.
function listenForInput(s) {
  listen(s, 'kv:overlay-scroll', (p) => {
    const area = s.viewport.element('scrollArea');
    if (!s.closed && area && p && typeof p.top === 'number' && isFinite(p.top)) area.scrollTop = p.top;
  });
  listen(s, 'kv:overlay-wheel', () => {
    const area = s.viewport.element('scrollArea');
    if (s.closed || !area) return;
    const W = area.ownerDocument.defaultView.WheelEvent;
    area.dispatchEvent(new W('wheel', { bubbles: true }));
  });
  listen(s, 'kv:overlay-key', (p) => {
    const d = s.viewport.document();
    if (s.closed || !d || !p) return;
    const K = d.defaultView.KeyboardEvent;
    d.dispatchEvent(new K('keydown', { key: String(p.key || ''), code: String(p.code || ''), bubbles: true, cancelable: true }));
  });
}

// The overlay window's ticks, close and geometry.
function listenForWindow(s) {
  listen(s, 'kv:overlay-tick', () => {
    s.lastTick = now();
    flush(s);
    s.viewport.frame();
  });
  listen(s, 'kv:overlay-close', () => {
    if (s.closed) return;
    closeOverlay(s);
    // Closing the overlay window keeps the script open: the reader comes back inline, where
    // it was, as "Read here" brings it back.
    const readHere = document.getElementById('reopenBtn');
    const control = document.getElementById('controlView');
    if (readHere && control && control.classList.contains('popped-out')) readHere.click();
  });
  listen(s, 'kv:overlay-geom', (b) => {
    if (!b || typeof b !== 'object') return;
    adoptBounds(s, b);
    s.viewport.resize(b.inner_width, b.inner_height);
    for (const fn of s.resizeHandlers.slice()) {
      try {
        fn.call(s.proxy, new Event('resize'));
      } catch {
        // one handler's failure leaves the others to run
      }
    }
  });
}

// Needs the hidden viewport (without it, it does not start) and keepAwake(on) (without it, the
// display is left as it is). Offers overlayOpen() and the page's own window.open (nativeOpen).
export function start(D, given) {
  if (!given.overlayViewport) return null;
  const s = createStandIn(D, given);

  const nativeOpen = window.open;
  window.open = (...args) => {
    if (args[1] !== OVERLAY_WINDOW_NAME) return nativeOpen.apply(window, args);
    return openStandIn(s);
  };
  listenForInput(s);
  listenForWindow(s);

  call(s, 'overlay_bounds').then((b) => adoptBounds(s, b), (e) => D.log('overlay_bounds failed', e));
  // The workspace going away ends the overlay too (a reload would otherwise leave a stale script up).
  window.addEventListener('pagehide', () => { if (!s.closed) closeOverlay(s); });

  return { nativeOpen, overlayOpen: () => !s.closed };
}
