// The reader frame: the inline reader frame in the preview pane, the reader
// document written into it, and the hooks other sections attach when it opens or
// closes. The document build, the style application and the per-frame state are
// small functions so the overlay's viewport can reuse them.

import { $ } from '../dom/page-elements.js';
import { say } from '../shell/page-status.js';
import { store } from '../shell/store.js';
import { readerDocumentHtml } from './reader-document.js';
import { GEOM_KEY, PLACE_DELAYS, featuresFor, geomOf, readGeom, shouldPlace } from './geometry.js';

const GEOM_SAVE_MS = 1500;
let screenDetailsAsked = false;

// The open reader: its window, document, scroller and script element (all null while closed).
let win = null;
let doc = null;
let scrollEl = null;
let scriptEl = null;
let inOverlay = false;
let geomPoll = null;
// Applies the reading settings to the open reader (the design section's), given as the reader
// section starts (initReaderWindow).
let styler = () => {};

export const readerWindow = () => win;
export const readerDocument = () => doc;
export const readerScroller = () => scrollEl;
export const readerScriptElement = () => scriptEl;

/** Whether the reader opens in the overlay window rather than the inline frame. */
export const isInOverlay = () => inOverlay;
export function setInOverlay(on) {
  inOverlay = Boolean(on);
}

/** `style()` applies the reading settings to the open reader; the reader frame keeps it. */
export function initReaderWindow({ style } = {}) {
  styler = typeof style === 'function' ? style : () => {};
}

const openHooks = [];
const closeHooks = [];

/** fn(pwin, pdoc) runs each time a reader frame opens. */
export function onReaderOpen(fn) {
  openHooks.push(fn);
}
/** fn() runs each time the reader closes, before its window is forgotten. */
export function onReaderClose(fn) {
  closeHooks.push(fn);
}

export function popupAlive() {
  return Boolean(win && !win.closed && scrollEl);
}

/** Writes the reader document into a window's document and picks up its elements. */
function writeReaderDocument(d) {
  d.open();
  d.write(readerDocumentHtml());
  d.close();
  return { scrollEl: d.getElementById('scrollArea'), scriptEl: d.getElementById('scriptText') };
}

/** Applies the reading settings to the open reader (and the preview); failures are logged. */
function applyReaderStyle() {
  try {
    styler();
  } catch (err) {
    console.error('applySettings failed:', err);
  }
}

function inlineFrame() {
  const wrap = $('previewWrap');
  if (!wrap) return null;
  let frame = $('readerFrame');
  if (!frame) {
    frame = document.createElement('iframe');
    frame.id = 'readerFrame';
    frame.title = 'Teleprompter';
    frame.setAttribute('allow', 'microphone; camera; autoplay; fullscreen');
    frame.className = 'reader-frame';
    wrap.append(frame);
  }
  return frame;
}

/** Opens the reader frame (inline); true when one is open. */
export function openPrompterWindow() {
  const wrap = $('previewWrap');
  const cv = $('controlView');
  const overlay = inOverlay;
  if (wrap) wrap.classList.toggle('inline-reader', !overlay);
  if (cv) cv.classList.toggle('popped-out', overlay);
  const reopen = $('reopenBtn');
  if (reopen) reopen.textContent = overlay ? 'Read here' : 'Pop out';

  let opened = null;
  if (overlay) {
    try {
      opened = window.open('', 'orlavocePrompter', featuresFor(readGeom(store)) + ',menubar=no,toolbar=no,location=no');
    } catch {
      opened = null;
    }
  } else {
    const frame = inlineFrame();
    opened = frame ? frame.contentWindow : null;
  }
  if (!opened) {
    say('Pop-up blocked \u2014 allow pop-ups for this site, then choose "Pop out" again.', true);
    return false;
  }
  win = opened;
  doc = opened.document;
  ({ scrollEl, scriptEl } = writeReaderDocument(doc));
  applyReaderStyle();
  for (const fn of openHooks) {
    try {
      fn(win, doc);
    } catch (err) {
      console.error(err);
    }
  }
  if (overlay) {
    try {
      placeWindow(win);
    } catch (err) {
      console.error('placeWindow failed:', err);
    }
    watchGeometry(win);
  }
  say('');
  return true;
}

/** Remembers the overlay window's box; a minimised window is not remembered. */
function saveGeom() {
  if (!inOverlay || !win || win.closed) return;
  const g = geomOf(win);
  if (g) store.set(GEOM_KEY, g);
}

// Puts the overlay window on its remembered box, at once and again as its layout settles.
function placeWindow(w) {
  const geom = readGeom(store);
  if (!shouldPlace(geom)) return;
  const apply = () => {
    if (w.closed || win !== w) return;
    try {
      w.moveTo(geom.x, geom.y);
      w.resizeTo(geom.width, geom.height);
    } catch (err) {
      console.error('placeWindow failed:', err);
    }
  };
  const place = () => PLACE_DELAYS.forEach((ms) => (ms ? setTimeout(apply, ms) : apply()));
  // Boxes on other screens need the multi-screen details where the web view offers them.
  if (!screenDetailsAsked && typeof window.getScreenDetails === 'function') {
    screenDetailsAsked = true;
    window.getScreenDetails().then(place, () => {
      screenDetailsAsked = false; // refused: may be asked again
      place();
    });
    return;
  }
  place();
}

function watchGeometry(w) {
  try {
    w.addEventListener('resize', saveGeom);
    w.addEventListener('beforeunload', saveGeom);
  } catch {
    // a window that takes no listeners is still polled
  }
  clearInterval(geomPoll);
  geomPoll = setInterval(saveGeom, GEOM_SAVE_MS);
}

export function closeReader() {
  if (inOverlay) saveGeom();
  clearInterval(geomPoll);
  geomPoll = null;
  for (const fn of closeHooks) {
    try {
      fn();
    } catch (err) {
      console.error(err);
    }
  }
  const frame = $('readerFrame');
  if (frame) frame.remove();
  else if (win && win !== window) {
    try {
      win.close();
    } catch {
      // already gone
    }
  }
  const wrap = $('previewWrap');
  if (wrap) wrap.classList.remove('inline-reader');
  win = null;
  doc = null;
  scrollEl = null;
  scriptEl = null;
}
