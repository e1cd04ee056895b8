// The paragraphs of a long script are laid out and painted only near what is shown
// (content-visibility: auto in the stylesheets, switched on by the data-lazy attribute of the
// twin). A paragraph that was never shown stands in at an estimated height and a shown one keeps
// its last real height, so the page costs what is on screen. What needs real positions asks here:
// a move to a word lays out the paragraphs above it first, and the scroll range a timed run
// divides by is measured with every paragraph laid out.

export const LAZY_ATTR = 'data-lazy';
// An average glyph is about half the text size wide.
const GLYPH_EM = 0.52;

/** Marks a twin's paragraphs as laid out on demand (or every paragraph laid out, when off). */
export function setLazy(el, on) {
  if (!el) return;
  if (on) el.setAttribute(LAZY_ATTR, '');
  else el.removeAttribute(LAZY_ATTR);
}

export const isLazy = (el) => Boolean(el && el.hasAttribute(LAZY_ATTR));

/** What an estimate of a paragraph's height in this twin needs: characters a line holds and the line height. */
export function lineMetrics(el) {
  const win = el.ownerDocument.defaultView;
  const cs = win.getComputedStyle(el);
  const fs = parseFloat(cs.fontSize) || 16;
  const lh = parseFloat(cs.lineHeight) || fs * 1.2;
  const width = el.clientWidth - (parseFloat(cs.paddingLeft) || 0) - (parseFloat(cs.paddingRight) || 0);
  return { perLine: Math.max(1, width / (fs * GLYPH_EM)), lh };
}

/** Gives a paragraph of `chars` characters its stand-in height until it is first laid out. */
export function setEstimate(p, metrics, chars) {
  const lines = Math.max(1, Math.ceil(chars / metrics.perLine));
  p.style.setProperty('--ph', `${Math.round(lines * metrics.lh)}px`);
}

// Paragraphs laid out on request, until the frames after the request have recorded their real
// heights (after that, off screen, they keep those heights without being laid out).
const held = new Map();
let holdGen = 0;

function release(win, gen) {
  const done = () => {
    for (const [p, g] of held) {
      if (g > gen) continue;
      p.style.removeProperty('content-visibility');
      held.delete(p);
    }
  };
  try {
    win.requestAnimationFrame(() => win.requestAnimationFrame(() => win.setTimeout(done, 0)));
  } catch {
    done();
  }
}

/**
 * Lays out the paragraph holding `span` and those above it for at least `px`, so a word placed by
 * a measurement stays put once the paragraphs around it are shown. No-op in a twin laid out whole.
 */
export function layOutAbove(span, px) {
  const p = span && span.closest ? span.closest('p') : null;
  const text = p && p.parentElement;
  if (!isLazy(text)) return;
  const gen = ++holdGen;
  let covered = 0;
  for (let q = p; q && covered < px; q = q.previousElementSibling) {
    if (q.style.getPropertyValue('content-visibility') !== 'visible') q.style.setProperty('content-visibility', 'visible');
    held.set(q, gen);
    if (q !== p) covered += q.offsetHeight;
  }
  release(text.ownerDocument.defaultView, gen);
}

/**
 * Runs fn with every paragraph of the twin laid out, as a scroll range must be measured; the
 * scroller shows the same part afterwards. Answers fn's answer.
 */
export function withWholeLayout(text, scroller, fn) {
  if (!isLazy(text)) return fn();
  const top = scroller.scrollTop;
  text.setAttribute(LAZY_ATTR, 'whole');
  try {
    return fn();
  } finally {
    text.setAttribute(LAZY_ATTR, '');
    if (scroller.scrollTop !== top) scroller.scrollTop = top;
  }
}

// The first paragraph not wholly above the scroller's top (paragraph tops rise in order).
function firstShown(text, scroller) {
  const ps = text.children;
  const top = scroller.getBoundingClientRect().top;
  let lo = 0;
  let hi = ps.length - 1;
  if (hi < 0) return null;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (ps[mid].getBoundingClientRect().bottom <= top) lo = mid + 1;
    else hi = mid;
  }
  return ps[lo];
}

/**
 * The distance left to scroll in a lazy twin as it is once every paragraph is laid out: the
 * real heights from the part shown down, whatever stand-ins are above it.
 */
export function exactRemaining(text, scroller) {
  const rest = () => scroller.scrollHeight - scroller.clientHeight - scroller.scrollTop;
  if (!isLazy(text)) return rest();
  const anchor = firstShown(text, scroller);
  if (!anchor) return rest();
  const before = anchor.getBoundingClientRect().top;
  return withWholeLayout(text, scroller, () => {
    const shift = anchor.getBoundingClientRect().top - before;
    return scroller.scrollHeight - scroller.clientHeight - (scroller.scrollTop + shift);
  });
}
