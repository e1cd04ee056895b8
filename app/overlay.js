// The overlay window's page: a mirror of the workspace's prompter. It shows the script the
// workspace sends, eases toward the scroll offset it is given, paints the current word, and
// reports back its vsync tick (the prompter's clock), what a human does here, and its geometry.
import { POPUP_CSS } from './js/reader/reader-document.js';
import { OVERLAY_TITLE } from './js/build-facts.js';
import { injectedHost } from './js/shell/desktop-host.js';
import { mirrorFrameMs, mirrorStep } from './js/reader/mirror-ease.js';

const HUMAN_WINDOW_MS = 500;
const GEOM_EVERY_MS = 1000;
// How long one ask of the workspace keeps the ticks coming (it asks again while it waits on them).
const TICKS_HELD_MS = 1000;
const CAM_START_MS = 8000;
const CAM_RETRY_MS = 1000;
const CAM_TRIES = 5;

// The reading stylesheet, the same text as the workspace's reader document, goes first so the
// page's own rules above it still win where they must.
const sheet = document.createElement('style');
sheet.id = 'kv-reader-css';
sheet.textContent = POPUP_CSS;
document.head.prepend(sheet);

document.title = OVERLAY_TITLE;

// The page's one record: the host, its elements, what it shows and the camera it holds.
function createPage(host) {
  const $ = (id) => document.getElementById(id);
  return {
    host,
    scrollArea: $('scrollArea'),
    scriptText: $('scriptText'),
    eyeline: $('eyeline'),
    cd: $('cd'),
    feed: $('camFeed'),
    appClasses: '',
    live: false,
    noCam: true,
    targetTop: 0,
    haveTarget: false,
    shownIdx: -1,
    applying: false,
    appliedTop: 0,
    humanUntil: 0,
    ticksUntil: 0,
    framing: false,
    // The previous frame's time and when the frames were last asked for, for easing by elapsed
    // time (prevFrameT null: the first frame of a run).
    prevFrameT: null,
    wokeAt: 0,
    lastGeom: '',
    spans: [],
    // The camera picture: this page captures the same device the workspace shows (the web view
    // shares one capture source between pages), following the workspace's "cam" body class.
    camWant: '',
    camOwn: null,
    camGen: 0,
    camTries: 0,
  };
}

function send(page, event, payload) {
  try {
    const p = page.host.event.emitTo('main', event, payload);
    if (p && typeof p.catch === 'function') p.catch(() => {});
  } catch {
    // the workspace may be gone; reports are best effort
  }
}

function rebuildBody(page) {
  let cls = page.appClasses;
  if (page.live) cls += ' kv-live';
  if (page.noCam) cls += ' kv-nocam';
  document.body.setAttribute('class', cls.trim());
}

function stopOwnCamera(page) {
  if (page.camOwn) for (const t of page.camOwn.getTracks()) { try { t.stop(); } catch { /* stopped */ } }
  page.camOwn = null;
}

function clearFeed(page) {
  try { page.feed.srcObject = null; } catch { /* no media support */ }
  page.feed.removeAttribute('src');
  page.noCam = true;
  rebuildBody(page);
}

function followCamera(page, bodyClass, camId) {
  const want = /(^|\s)cam(\s|$)/.test(bodyClass) ? `id:${camId}` : '';
  if (want === page.camWant) return;
  page.camWant = want;
  const my = ++page.camGen;
  page.camTries = 0;
  stopOwnCamera(page);
  clearFeed(page);
  if (want) capture(page, my, camId);
}

function capture(page, my, camId) {
  const md = navigator.mediaDevices;
  if (!md || typeof md.getUserMedia !== 'function') return;
  const size = { width: { ideal: 1920 }, height: { ideal: 1080 } };
  const video = camId ? { deviceId: { exact: camId }, ...size } : size;
  page.camTries++;
  let timer;
  // While this window is hidden the request never settles: bound it and try again.
  const bounded = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error('camera did not start')), CAM_START_MS);
    md.getUserMedia({ video, audio: false }).then((s) => {
      clearTimeout(timer);
      if (my !== page.camGen) { for (const t of s.getTracks()) t.stop(); return; }
      resolve(s);
    }, (err) => { clearTimeout(timer); reject(err); });
  });
  bounded.then((s) => {
    page.camOwn = s;
    page.feed.srcObject = s;
    const p = page.feed.play();
    if (p && typeof p.catch === 'function') p.catch(() => {});
  }, (err) => {
    if (my !== page.camGen || (err && err.name === 'NotAllowedError') || page.camTries >= CAM_TRIES) return;
    setTimeout(() => { if (my === page.camGen) capture(page, my, camId); }, CAM_RETRY_MS);
  });
}

function paint(page, i) {
  const { spans } = page;
  const n = spans.length;
  if (!n) return;
  const s = page.shownIdx;
  const lo = s === -1 ? 0 : Math.max(0, Math.min(i, s) - 1);
  const hi = s === -1 ? n - 1 : Math.min(n - 1, Math.max(i, s) + 1);
  for (let k = lo; k <= hi; k++) {
    const cl = spans[k].classList;
    cl.toggle('spoken', k < i);
    cl.toggle('current', k === i);
  }
}

function reportGeom(page) {
  let p;
  try {
    p = page.host.core.invoke('overlay_bounds', {});
  } catch {
    return;
  }
  Promise.resolve(p).then((b) => {
    if (!b || typeof b !== 'object') return;
    const g = {
      x: b.x, y: b.y, width: b.width, height: b.height,
      inner_width: window.innerWidth, inner_height: window.innerHeight,
      visible: b.visible, decorated: b.decorated, focused: b.focused,
    };
    const json = JSON.stringify(g);
    if (json === page.lastGeom) return;
    page.lastGeom = json;
    send(page, 'kv:overlay-geom', g);
  }, () => {});
}

// What the workspace sends, by event.
const HANDLERS = {
  'kv:doc'(page, p) {
    page.scriptText.innerHTML = p && typeof p.html === 'string' ? p.html : '';
    page.spans = Array.from(page.scriptText.querySelectorAll('span.w[data-i]'));
    page.live = true;
    rebuildBody(page);
    reportGeom(page);
    page.shownIdx = -1;
    page.haveTarget = false;
    wakeFrames(page);
  },
  'kv:style'(page, p) {
    p = p || {};
    const { scriptText } = page;
    document.documentElement.setAttribute('style', typeof p.rootCss === 'string' ? p.rootCss : '');
    page.appClasses = typeof p.bodyClass === 'string' ? p.bodyClass : '';
    rebuildBody(page);
    scriptText.setAttribute('class', typeof p.scriptClass === 'string' ? p.scriptClass : '');
    scriptText.setAttribute('style', typeof p.scriptStyle === 'string' ? p.scriptStyle : '');
    if (typeof p.eyeCol === 'string' && p.eyeCol) page.eyeline.style.setProperty('--eyecol', p.eyeCol);
    followCamera(page, page.appClasses, typeof p.camId === 'string' ? p.camId : '');
  },
  'kv:frame'(page, p) {
    if (!p) return;
    if (typeof p.top === 'number' && Number.isFinite(p.top)) {
      page.targetTop = p.top;
      page.haveTarget = true;
    }
    if (typeof p.idx === 'number' && Number.isInteger(p.idx) && p.idx >= 0 && p.idx !== page.shownIdx && page.spans.length) {
      paint(page, p.idx);
      page.shownIdx = p.idx;
    }
    wakeFrames(page);
  },
  // The workspace's prompter waits on this window's ticks.
  'kv:ticks-wanted'(page) {
    page.ticksUntil = Date.now() + TICKS_HELD_MS;
    wakeFrames(page);
  },
  'kv:cd'(page, p) {
    p = p || {};
    page.cd.textContent = typeof p.text === 'string' ? p.text : '';
    page.cd.style.display = p.show === true ? 'flex' : 'none';
  },
  // The workspace closed the overlay: give the camera up until the next style asks again, and
  // the script's words until the next document (the hidden window kept them all).
  'kv:cam-off'(page) {
    page.camWant = '';
    page.camGen++;
    stopOwnCamera(page);
    clearFeed(page);
    page.scriptText.replaceChildren();
    page.spans = [];
    page.shownIdx = -1;
  },
  // A self-test's ping: a snapshot of this window's state goes back to the workspace.
  'kv:selftest-ping'(page, p) {
    send(page, 'kv:selftest-pong', selftestSnapshot(page, p));
  },
};

function selftestSnapshot(page, got) {
  const { feed, scriptText, scrollArea } = page;
  const css = (el) => (el ? getComputedStyle(el) : null);
  const body = css(document.body);
  const cam = css(feed);
  const stream = feed && feed.srcObject;
  const track = stream && stream.getVideoTracks ? stream.getVideoTracks()[0] : null;
  return {
    got,
    scriptSpans: scriptText ? scriptText.querySelectorAll('span').length : 0,
    inner: `${window.innerWidth}x${window.innerHeight}`,
    scrollHeight: scrollArea ? scrollArea.scrollHeight : 0,
    scrollTop: scrollArea ? scrollArea.scrollTop : 0,
    bodyBg: body ? body.backgroundColor : '',
    bodyClass: document.body.className,
    fontSize: scriptText ? css(scriptText).fontSize : '',
    camDisplay: cam ? cam.display : '',
    camBg: cam ? cam.backgroundColor : '',
    camTransform: cam ? cam.transform : '',
    camVideo: feed ? `${feed.videoWidth}x${feed.videoHeight} paused=${feed.paused}` : '',
    camTrack: track ? `${track.readyState} muted=${track.muted}` : 'no-stream',
  };
}

// Each display frame: the tick the workspace's prompter runs on while it asks for them, and the
// ease toward its offset unless a human moved this window's text a moment ago. The ease goes by
// the time since the previous frame, so a window that gets few frames keeps up all the same.
// With nothing to tick, ease or wait for, the frames stop until a message or a scroll wakes them.
function frame(page, frameT) {
  const { scrollArea } = page;
  const t = Date.now();
  const ms = mirrorFrameMs(frameT, page.prevFrameT, page.wokeAt);
  page.prevFrameT = frameT;
  const ticking = page.live && t < page.ticksUntil;
  if (ticking) send(page, 'kv:overlay-tick', 0);
  let easing = false;
  if (page.haveTarget && t >= page.humanUntil) {
    const before = scrollArea.scrollTop;
    const next = mirrorStep(before, page.targetTop, ms);
    if (next !== null) {
      scrollArea.scrollTop = next;
      page.appliedTop = scrollArea.scrollTop;
      page.applying = page.appliedTop !== before; // no scroll event follows a write that moved nothing
      easing = page.applying;
    }
    // Two frames at one time move nothing; the next one will.
    if (ms === 0 && Math.abs(page.targetTop - before) > 0.4) easing = true;
  }
  const waiting = page.haveTarget && t < page.humanUntil;
  page.framing = ticking || easing || waiting;
  if (page.framing) requestAnimationFrame((ft) => frame(page, ft));
  else page.prevFrameT = null;
}

function wakeFrames(page) {
  if (page.framing) return;
  page.framing = true;
  page.prevFrameT = null;
  page.wokeAt = performance.now();
  requestAnimationFrame((ft) => frame(page, ft));
}

// What a human does here: wheel, touch and pointer hold the easing off for a moment and are
// told to the workspace, with the scroll they made; keys go to the workspace as they are.
function bindHuman(page) {
  const { scrollArea } = page;
  const human = () => {
    page.humanUntil = Date.now() + HUMAN_WINDOW_MS;
    wakeFrames(page);
    send(page, 'kv:overlay-wheel', {});
  };
  for (const type of ['wheel', 'touchmove', 'pointerdown']) scrollArea.addEventListener(type, human, { passive: true });
  scrollArea.addEventListener('scroll', () => {
    if (page.applying && Math.abs(scrollArea.scrollTop - page.appliedTop) < 1) {
      page.applying = false;
      return;
    }
    page.applying = false;
    wakeFrames(page);
    if (Date.now() < page.humanUntil) send(page, 'kv:overlay-scroll', { top: scrollArea.scrollTop });
  });
  window.addEventListener('keydown', (ev) => send(page, 'kv:overlay-key', { key: ev.key, code: ev.code }));
}

function start(host) {
  const page = createPage(host);
  for (const [event, fn] of Object.entries(HANDLERS)) {
    host.event.listen(event, (e) => fn(page, e ? e.payload : undefined));
  }
  page.feed.addEventListener('playing', () => {
    page.noCam = false;
    rebuildBody(page);
  });
  wakeFrames(page);
  bindHuman(page);
  window.addEventListener('resize', () => reportGeom(page));
  setInterval(() => reportGeom(page), GEOM_EVERY_MS);
  reportGeom(page);
  send(page, 'kv:cam-need', {});
}

const host = injectedHost();
if (host && host.core && host.event) start(host);
