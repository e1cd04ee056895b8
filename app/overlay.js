// The overlay window's page: a mirror of the workspace's prompter. It shows the script the
// workspace sends, eases toward the scroll offset it is given, paints the current word, and
// reports back its vsync tick (the prompter's clock), what a human does here, and its geometry.
import { POPUP_CSS } from './js/reader/popup-css.js';
import { OVERLAY_TITLE } from './js/build-facts.js';
import { injectedHost } from './js/shell/desktop-host.js';

const HUMAN_WINDOW_MS = 500;
const JUMP_PX = 240;
const EASE = 0.35;
const DEAD_PX = 0.4;
const GEOM_EVERY_MS = 1000;
const CAM_START_MS = 8000;
const CAM_RETRY_MS = 1000;
const CAM_TRIES = 5;

// The reading stylesheet, the same text as the workspace's reader document, goes first so the
// page's own rules above it still win where they must.
const sheet = document.createElement('style');
sheet.id = 'kv-popup-css';
sheet.textContent = POPUP_CSS;
document.head.prepend(sheet);

document.title = OVERLAY_TITLE;

const host = injectedHost();
if (host && host.core && host.event) start(host);

function start(host) {
  const $ = (id) => document.getElementById(id);
  const scrollArea = $('scrollArea');
  const scriptText = $('scriptText');
  const eyeline = $('eyeline');
  const cd = $('cd');
  const feed = $('camFeed');

  let appClasses = '';
  let live = false;
  let noCam = true;
  let targetTop = 0;
  let haveTarget = false;
  let shownIdx = -1;
  let applying = false;
  let appliedTop = 0;
  let humanUntil = 0;
  let lastGeom = '';
  let spans = [];
  // The camera picture: this page captures the same device the workspace shows (the web view
  // shares one capture source between pages), following the workspace's "cam" body class.
  let camWant = '';
  let camOwn = null;
  let camGen = 0;
  let camTries = 0;

  const send = (event, payload) => {
    try {
      const p = host.event.emitTo('main', event, payload);
      if (p && typeof p.catch === 'function') p.catch(() => {});
    } catch {
      // the workspace may be gone; reports are best effort
    }
  };

  function rebuildBody() {
    let cls = appClasses;
    if (live) cls += ' kv-live';
    if (noCam) cls += ' kv-nocam';
    document.body.setAttribute('class', cls.trim());
  }

  function stopOwnCamera() {
    if (camOwn) for (const t of camOwn.getTracks()) { try { t.stop(); } catch { /* stopped */ } }
    camOwn = null;
  }

  function clearFeed() {
    try { feed.srcObject = null; } catch { /* no media support */ }
    feed.removeAttribute('src');
    noCam = true;
    rebuildBody();
  }

  function followCamera(bodyClass, camId) {
    const want = /(^|\s)cam(\s|$)/.test(bodyClass) ? `id:${camId}` : '';
    if (want === camWant) return;
    camWant = want;
    const my = ++camGen;
    camTries = 0;
    stopOwnCamera();
    clearFeed();
    if (want) capture(my, camId);
  }

  function capture(my, camId) {
    const md = navigator.mediaDevices;
    if (!md || typeof md.getUserMedia !== 'function') return;
    const size = { width: { ideal: 1920 }, height: { ideal: 1080 } };
    const video = camId ? { deviceId: { exact: camId }, ...size } : size;
    camTries++;
    let timer;
    // While this window is hidden the request never settles: bound it and try again.
    const bounded = new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new Error('camera did not start')), CAM_START_MS);
      md.getUserMedia({ video, audio: false }).then((s) => {
        clearTimeout(timer);
        if (my !== camGen) { for (const t of s.getTracks()) t.stop(); return; }
        resolve(s);
      }, (err) => { clearTimeout(timer); reject(err); });
    });
    bounded.then((s) => {
      camOwn = s;
      feed.srcObject = s;
      const p = feed.play();
      if (p && typeof p.catch === 'function') p.catch(() => {});
    }, (err) => {
      if (my !== camGen || (err && err.name === 'NotAllowedError') || camTries >= CAM_TRIES) return;
      setTimeout(() => { if (my === camGen) capture(my, camId); }, CAM_RETRY_MS);
    });
  }

  function paint(i) {
    const n = spans.length;
    if (!n) return;
    const s = shownIdx;
    const lo = s === -1 ? 0 : Math.max(0, Math.min(i, s) - 1);
    const hi = s === -1 ? n - 1 : Math.min(n - 1, Math.max(i, s) + 1);
    for (let k = lo; k <= hi; k++) {
      const cl = spans[k].classList;
      cl.toggle('spoken', k < i);
      cl.toggle('current', k === i);
    }
  }

  function reportGeom() {
    let p;
    try {
      p = host.core.invoke('overlay_bounds', {});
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
      if (json === lastGeom) return;
      lastGeom = json;
      send('kv:overlay-geom', g);
    }, () => {});
  }

  const handlers = {
    'kv:doc'(p) {
      scriptText.innerHTML = p && typeof p.html === 'string' ? p.html : '';
      spans = Array.from(scriptText.querySelectorAll('span.w[data-i]'));
      live = true;
      rebuildBody();
      reportGeom();
      shownIdx = -1;
      haveTarget = false;
    },
    'kv:style'(p) {
      p = p || {};
      document.documentElement.setAttribute('style', typeof p.rootCss === 'string' ? p.rootCss : '');
      appClasses = typeof p.bodyClass === 'string' ? p.bodyClass : '';
      rebuildBody();
      scriptText.setAttribute('class', typeof p.scriptClass === 'string' ? p.scriptClass : '');
      scriptText.setAttribute('style', typeof p.scriptStyle === 'string' ? p.scriptStyle : '');
      if (typeof p.eyeCol === 'string' && p.eyeCol) eyeline.style.setProperty('--eyecol', p.eyeCol);
      followCamera(appClasses, typeof p.camId === 'string' ? p.camId : '');
    },
    'kv:frame'(p) {
      if (!p) return;
      if (typeof p.top === 'number' && Number.isFinite(p.top)) {
        targetTop = p.top;
        haveTarget = true;
      }
      if (typeof p.idx === 'number' && Number.isInteger(p.idx) && p.idx >= 0 && p.idx !== shownIdx && spans.length) {
        paint(p.idx);
        shownIdx = p.idx;
      }
    },
    'kv:cd'(p) {
      p = p || {};
      cd.textContent = typeof p.text === 'string' ? p.text : '';
      cd.style.display = p.show === true ? 'flex' : 'none';
    },
    // The workspace closed the overlay: give the camera up until the next style asks again.
    'kv:cam-off'() {
      camWant = '';
      camGen++;
      stopOwnCamera();
      clearFeed();
    },
  };
  // A self-test's ping: a snapshot of this window's state goes back to the workspace.
  handlers['kv:selftest-ping'] = (p) => send('kv:selftest-pong', selftestSnapshot(p));
  for (const [event, fn] of Object.entries(handlers)) {
    host.event.listen(event, (e) => fn(e ? e.payload : undefined));
  }

  function selftestSnapshot(got) {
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

  feed.addEventListener('playing', () => {
    noCam = false;
    rebuildBody();
  });

  function frame() {
    if (live) send('kv:overlay-tick', 0);
    if (haveTarget && Date.now() >= humanUntil) {
      const d = targetTop - scrollArea.scrollTop;
      if (Math.abs(d) > DEAD_PX) {
        const before = scrollArea.scrollTop;
        scrollArea.scrollTop = before + (Math.abs(d) > JUMP_PX ? d : EASE * d);
        appliedTop = scrollArea.scrollTop;
        applying = appliedTop !== before; // no scroll event follows a write that moved nothing
      }
    }
    requestAnimationFrame(frame);
  }
  requestAnimationFrame(frame);

  const human = () => {
    humanUntil = Date.now() + HUMAN_WINDOW_MS;
    send('kv:overlay-wheel', {});
  };
  for (const type of ['wheel', 'touchmove', 'pointerdown']) scrollArea.addEventListener(type, human, { passive: true });
  scrollArea.addEventListener('scroll', () => {
    if (applying && Math.abs(scrollArea.scrollTop - appliedTop) < 1) {
      applying = false;
      return;
    }
    applying = false;
    if (Date.now() < humanUntil) send('kv:overlay-scroll', { top: scrollArea.scrollTop });
  });
  window.addEventListener('keydown', (ev) => send('kv:overlay-key', { key: ev.key, code: ev.code }));

  window.addEventListener('resize', reportGeom);
  setInterval(reportGeom, GEOM_EVERY_MS);
  reportGeom();
  send('kv:cam-need', {});
}
