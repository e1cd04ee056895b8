// Keeps the current word at the eye line when the reader's layout changes under it: a new
// text size, line height or width, or a resized window rewraps every line, and the scroll
// offset alone would then show another part of the script. A change of content (the script
// being built or growing) is no layout change and moves nothing.

import { onReaderClose, onReaderOpen, readerScriptElement } from './window-view.js';
import { keepCurrentAtEyeline } from './motion-view.js';

let observer = null;
let lastKey = '';

function layoutKey(win, el) {
  const cs = win.getComputedStyle(el);
  return [el.clientWidth, cs.fontSize, cs.lineHeight, cs.paddingTop, cs.paddingLeft, cs.paddingRight, cs.letterSpacing, cs.wordSpacing, win.innerHeight].join('|');
}

function check(win) {
  const el = readerScriptElement();
  if (!el) return;
  const key = layoutKey(win, el);
  if (key === lastKey) return;
  const changed = lastKey !== '';
  lastKey = key;
  if (changed) keepCurrentAtEyeline();
}

function opened(win) {
  const el = readerScriptElement();
  lastKey = '';
  if (!el) return;
  check(win);
  const RO = win.ResizeObserver || globalThis.ResizeObserver;
  if (typeof RO === 'function') {
    observer = new RO(() => check(win));
    observer.observe(el);
  }
  // A height-only resize moves the eye line (a share of the height) without resizing the text.
  win.addEventListener('resize', () => check(win));
}

function closed() {
  if (observer) observer.disconnect();
  observer = null;
  lastKey = '';
}

export function bindLayoutAnchor() {
  onReaderOpen(opened);
  onReaderClose(closed);
}
