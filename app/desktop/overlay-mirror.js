// Desktop layer, the overlay mirror: the reader document of the overlay's reader lives in a
// hidden viewport in this page (shadow-viewport.js); its words, styles, frames and countdown are
// mirrored to the native overlay window. The stand-in window (overlay-window.js) opens and
// closes it through the offered overlayViewport.
import { createStore } from '../js/shell/store.js';
import { savedSetting } from '../js/settings/settings.js';
import { createShadowViewport, ensureShadow, resizeShadow, shadowDoc, shadowElement, sizeShadow } from './shadow-viewport.js';

// The page's settings as saved, read through their owner. The layer is a classic script of its
// own, apart from the page's modules and their live record, so it reads the stored copy.
function savedSettings() {
  let storage = null;
  try { storage = localStorage; } catch { storage = null; }
  return createStore(storage);
}

const IDLE_FRAMES = 30;

// What the mirror last sent, so only changes go out, and whether it runs.
function createMirror(D) {
  return {
    D, vp: createShadowViewport(), mirroring: false, gen: 0, observer: null, frameLoop: false, idleFrames: 0, scrollWatched: null,
    lastFrame: { top: -1, idx: -1 }, lastStyleKey: '', lastCdKey: '', settings: null, currentSpan: null,
  };
}

function send(m, event, payload) {
  if (typeof m.D.emitTo !== 'function') return;
  try {
    const p = m.D.emitTo('overlay', event, payload);
    if (p && typeof p.catch === 'function') p.catch(() => {});
  } catch { /* sends are best effort */ }
}

// The current word's index; a finished script (every word spoken, none current) is the
// word count, so the overlay window shows the end too. The span the answer came from is kept,
// and the next frame looks there first: at it while it is still the current one (one word is
// current at a time), then at the few elements after it, where the current word steps on to
// while a script is read. Only a move elsewhere (a jump back, a skip further than that) searches
// the script's spans, once: a search every frame cost a frame more the longer the script.
function shownIndex(m, text, lastIdx) {
  const kept = m.currentSpan;
  if (kept && kept.isConnected && text.contains(kept)) {
    if (kept.classList.contains('current')) return wordIndex(kept);
    const after = kept.classList.contains('spoken') ? wordAfter(text, kept) : null;
    if (after && after.last) {
      m.currentSpan = after.last;
      return wordIndex(after.last) + 1;
    }
    if (after && after.next.classList.contains('current')) {
      m.currentSpan = after.next;
      return wordIndex(after.next);
    }
  }
  const cur = text.querySelector('.w.current[data-i]');
  if (cur) {
    m.currentSpan = cur;
    return wordIndex(cur);
  }
  const last = lastWordSpan(text);
  const finished = last && last.classList.contains('spoken');
  m.currentSpan = finished ? last : null;
  return finished ? wordIndex(last) + 1 : lastIdx;
}

const wordIndex = (span) => Number(span.getAttribute('data-i'));
const isWordSpan = (el) => el.classList.contains('w') && el.hasAttribute('data-i');
// Elements looked at after the kept span: a word or two a frame while reading, the inner spans
// of formatted words, a paragraph's start, and a short skip.
const NEAR_ELEMENTS = 64;

// After a spoken span: the first word span that is not spoken (the current one when the
// current word stepped on) as `next`, or, when every word span after it is spoken, the script's
// last as `last`; null when neither is found close by.
function wordAfter(text, span) {
  const walker = text.ownerDocument.createTreeWalker(text, NodeFilter.SHOW_ELEMENT);
  walker.currentNode = span;
  let last = span;
  for (let k = 0; k < NEAR_ELEMENTS; k++) {
    const el = walker.nextNode();
    if (!el) return { next: null, last };
    if (!isWordSpan(el)) continue;
    if (!el.classList.contains('spoken')) return { next: el, last: null };
    last = el;
  }
  return null;
}

// The script's last word span, looked for in its last blocks only.
function lastWordSpan(text) {
  for (let block = text.lastElementChild; block; block = block.previousElementSibling) {
    if (block.matches('.w[data-i]')) return block;
    const spans = block.querySelectorAll('.w[data-i]');
    if (spans.length) return spans[spans.length - 1];
  }
  return null;
}

function sendCountdown(m) {
  const cd = shadowElement(m.vp, 'cd');
  if (!cd) return false;
  const show = cd.style.display === 'flex';
  const key = (show ? '1' : '0') + cd.textContent;
  if (key === m.lastCdKey) return false;
  m.lastCdKey = key;
  send(m, 'kv:cd', { show, text: cd.textContent });
  return true;
}

/** Sends what changed in the viewport's frame; true when something did. */
function sendFrame(m) {
  if (!m.mirroring) return false;
  const area = shadowElement(m.vp, 'scrollArea');
  const text = shadowElement(m.vp, 'scriptText');
  if (!area || !text) return false;
  const idx = shownIndex(m, text, m.lastFrame.idx);
  const top = area.scrollTop;
  let sent = false;
  if (top !== m.lastFrame.top || idx !== m.lastFrame.idx) {
    m.lastFrame = { top, idx };
    send(m, 'kv:frame', { top, idx });
    sent = true;
  }
  return sendCountdown(m) || sent;
}

function cameraId(m) {
  if (!m.settings) m.settings = savedSettings();
  return savedSetting(m.settings, 'camId');
}

function sendStyle(m, force) {
  const d = shadowDoc(m.vp);
  if (!d || !d.body) return;
  const text = d.getElementById('scriptText');
  const eye = d.getElementById('eyeline');
  const payload = {
    rootCss: d.documentElement.getAttribute('style') || '',
    bodyClass: d.body.getAttribute('class') || '',
    scriptClass: (text && text.getAttribute('class')) || '',
    // The text settings (alignment, letter and word spacing, weight) sit on the script itself:
    // without them the overlay window wraps its lines elsewhere than the viewport it mirrors.
    scriptStyle: (text && text.getAttribute('style')) || '',
    eyeCol: eye ? eye.style.getPropertyValue('--eyecol').trim() : '',
    camId: cameraId(m),
  };
  const key = JSON.stringify(payload);
  if (!force && key === m.lastStyleKey) return;
  m.lastStyleKey = key;
  send(m, 'kv:style', payload);
}

function sendDoc(m) {
  const text = shadowElement(m.vp, 'scriptText');
  if (!text) return;
  send(m, 'kv:doc', { html: text.innerHTML });
  sendStyle(m, true);
  // A frame painted before these words existed must be followed by a fresh one.
  m.lastFrame = { top: -1, idx: -1 };
  m.lastCdKey = '';
}

const isWord = (node) => node.nodeType === 1 && node.tagName === 'SPAN' && node.classList.contains('w');

function watchDocument(m, d, text) {
  if (m.observer) m.observer.disconnect();
  m.observer = new MutationObserver((records) => {
    wakeFrames(m);
    let doc = false;
    let style = false;
    records.forEach((r) => {
      if (r.type === 'childList') { if (r.target === text) doc = true; }
      else if (!isWord(r.target)) style = true;
    });
    if (doc) sendDoc(m);
    else if (style) sendStyle(m, false);
  });
  m.observer.observe(d, { attributes: true, attributeFilter: ['style', 'class'], subtree: true, childList: true });
}

// Nobody sees the hidden viewport, so its words change colour at once: the reading stylesheet's
// colour fade started a transition on every word the highlight passed, and in a document that
// draws no frames they were never finished and let go of (the web process grew with each read).
function stillWords(d) {
  if (!d.head || d.getElementById('kv-still-words')) return;
  const style = d.createElement('style');
  style.id = 'kv-still-words';
  style.textContent = '.w{transition:none!important}';
  d.head.append(style);
}

function startMirror(m, gen) {
  if (gen !== m.gen || !m.mirroring) return;
  const d = shadowDoc(m.vp);
  const text = d && d.getElementById('scriptText');
  if (!text) {
    setTimeout(() => { startMirror(m, gen); }, 30);
    return;
  }
  stillWords(d);
  watchDocument(m, d, text);
  watchScroll(m, d);
  sendDoc(m);
  wakeFrames(m);
}

// Frames are looked at while mirroring and something moved a moment ago: a scroll of the
// viewport or a change in its document wakes them, and they stop after a run of frames with
// nothing to send, so a prompter at rest costs no frames.
function wakeFrames(m) {
  m.idleFrames = 0;
  if (m.frameLoop || !m.mirroring) return;
  m.frameLoop = true;
  requestAnimationFrame(function loop() {
    m.idleFrames = sendFrame(m) ? 0 : m.idleFrames + 1;
    if (!m.mirroring || m.idleFrames >= IDLE_FRAMES) {
      m.frameLoop = false;
      return;
    }
    requestAnimationFrame(loop);
  });
}

function watchScroll(m, d) {
  const area = d.getElementById('scrollArea');
  if (!area || m.scrollWatched === area) return;
  m.scrollWatched = area;
  area.addEventListener('scroll', () => wakeFrames(m), { passive: true });
}

// The closed overlay's reader document is emptied (document.open also drops the listeners the
// reader gave its window) and no node of it is kept here: left written, the hidden viewport held
// the whole script's words and their layout while the reader was inline or closed. It is done a
// task later, so a close that brings the reader back inline still finds the words it left.
function releaseDocument(m, gen) {
  if (gen !== m.gen || m.mirroring) return;
  m.currentSpan = null;
  m.scrollWatched = null;
  const d = shadowDoc(m.vp);
  if (!d || !d.getElementById('scriptText')) return;
  d.open();
  d.close();
}

function stopMirror(m) {
  m.mirroring = false;
  const gen = ++m.gen;
  if (m.observer) { m.observer.disconnect(); m.observer = null; }
  // The overlay window captures the camera itself while it shows one; let it go.
  send(m, 'kv:cam-off', {});
  setTimeout(() => { releaseDocument(m, gen); }, 0);
}

export function start(D) {
  const m = createMirror(D);
  return { overlayViewport: viewportOf(m) };
}

function viewportOf(m) {
  return {
    /** Makes (once) and sizes the hidden viewport; answers its window. */
    open: () => {
      ensureShadow(m.vp);
      sizeShadow(m.vp);
      return m.vp.frame.contentWindow;
    },
    /** Starts mirroring the viewport's reader document (once it is written). */
    start: () => {
      m.mirroring = true;
      const gen = ++m.gen;
      Promise.resolve().then(() => { startMirror(m, gen); });
    },
    stop: () => stopMirror(m),
    /** Whether the overlay's reader is being mirrored now. */
    active: () => m.mirroring,
    /** The overlay window's page size. */
    resize: (width, height) => resizeShadow(m.vp, width, height),
    /** Sends the current frame now (the overlay window's tick). */
    frame: () => { sendFrame(m); },
    document: () => shadowDoc(m.vp),
    element: (id) => shadowElement(m.vp, id),
  };
}
