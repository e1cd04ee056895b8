// The reader window: the inline reader frame in the preview pane, the reader
// document written into it, and the hooks other sections attach when it opens or
// closes. The document build, the style application and the per-frame state are
// small functions so a popped-out viewport can reuse them.

import { $, state, say, store } from './page-state.js';
import { applySettings } from './design.js';
import { readerDocumentHtml } from './reader/popup-css.js';
import { GEOM_KEY, PLACE_DELAYS, featuresFor, geomOf, readGeom, shouldPlace } from './reader/geometry.js';

const GEOM_SAVE_MS = 1500;
let screenDetailsAsked = false;

const openHooks = [];
const closeHooks = [];

/** fn(pwin, pdoc) runs each time a reader window opens. */
export function onReaderOpen(fn) {
  openHooks.push(fn);
}
/** fn() runs each time the reader closes, before its window is forgotten. */
export function onReaderClose(fn) {
  closeHooks.push(fn);
}

export function popupAlive() {
  const w = state.pwin;
  return Boolean(w && !w.closed && state.scrollEl);
}

/** Writes the reader document into a window's document and picks up its elements. */
export function writeReaderDocument(doc) {
  doc.open();
  doc.write(readerDocumentHtml());
  doc.close();
  return { scrollEl: doc.getElementById('scrollArea'), scriptEl: doc.getElementById('scriptText') };
}

/** Applies the reading settings to the open reader (and the preview); failures are logged. */
export function applyReaderStyle() {
  try {
    applySettings();
  } catch (err) {
    console.error('applySettings failed:', err);
  }
}

/** What a mirror sends per frame: the scroll offset and the current word index. */
export function frameState() {
  const el = state.scrollEl;
  const cur = state.scriptEl && state.scriptEl.querySelector('.w.current[data-i]');
  return { top: el ? el.scrollTop : 0, idx: cur ? Number(cur.dataset.i) : -1 };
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

/** Opens the reader window (inline); true when one is open. */
export function openPrompterWindow() {
  const wrap = $('previewWrap');
  const cv = $('controlView');
  const popped = Boolean(state.detachedReader);
  if (wrap) wrap.classList.toggle('inline-reader', !popped);
  if (cv) cv.classList.toggle('popped-out', popped);
  const reopen = $('reopenBtn');
  if (reopen) reopen.textContent = popped ? 'Read here' : 'Pop out';

  let win = null;
  if (popped) {
    try {
      win = window.open('', 'orlavocePrompter', featuresFor(readGeom(store)) + ',menubar=no,toolbar=no,location=no');
    } catch {
      win = null;
    }
  } else {
    const frame = inlineFrame();
    win = frame ? frame.contentWindow : null;
  }
  if (!win) {
    say('Pop-up blocked \u2014 allow pop-ups for this site, then choose "Pop out" again.', true);
    return false;
  }
  const doc = win.document;
  const { scrollEl, scriptEl } = writeReaderDocument(doc);
  state.pwin = win;
  state.pdoc = doc;
  state.scrollEl = scrollEl;
  state.scriptEl = scriptEl;
  applyReaderStyle();
  for (const fn of openHooks) {
    try {
      fn(win, doc);
    } catch (err) {
      console.error(err);
    }
  }
  if (popped) {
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

/** Remembers the popped-out reader's box; a minimised window is not remembered. */
export function saveGeom() {
  const win = state.pwin;
  if (!state.detachedReader || !win || win.closed) return;
  const g = geomOf(win);
  if (g) store.set(GEOM_KEY, g);
}

// Puts a popped-out window on its remembered box, at once and again as its layout settles.
function placeWindow(win) {
  const geom = readGeom(store);
  if (!shouldPlace(geom)) return;
  const apply = () => {
    if (win.closed || state.pwin !== win) return;
    try {
      win.moveTo(geom.x, geom.y);
      win.resizeTo(geom.width, geom.height);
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

function watchGeometry(win) {
  try {
    win.addEventListener('resize', saveGeom);
    win.addEventListener('beforeunload', saveGeom);
  } catch {
    // a window that takes no listeners is still polled
  }
  clearInterval(state.geomPoll);
  state.geomPoll = setInterval(saveGeom, GEOM_SAVE_MS);
}

export function closeReader() {
  if (state.detachedReader) saveGeom();
  clearInterval(state.geomPoll);
  state.geomPoll = null;
  for (const fn of closeHooks) {
    try {
      fn();
    } catch (err) {
      console.error(err);
    }
  }
  const frame = $('readerFrame');
  if (frame) frame.remove();
  else if (state.pwin && state.pwin !== window) {
    try {
      state.pwin.close();
    } catch {
      // already gone
    }
  }
  const wrap = $('previewWrap');
  if (wrap) wrap.classList.remove('inline-reader');
  state.pwin = null;
  state.pdoc = null;
  state.scrollEl = null;
  state.scriptEl = null;
}
