// The script in the reader: both twins (the reader document and the workspace
// preview) built from a library item, one ReaderWord per word, the highlight, and
// the cue points. A build answers the script record the follower and the readout use.

import { $ } from '../dom/page-elements.js';
import { afterPaint } from '../dom/after-paint.js';
import { computeParenSpans } from '../voice/words/matcher-words.js';
import { createWordMaker, planScript, sliceWords } from './script-plan.js';
import { cueOptionText, cuePoints, highlightRange, wordMark, CUE_CLASSES } from './cues.js';
import { isInOverlay, readerDocument, readerScriptElement, readerScroller } from './window-view.js';

let shownIdx = -1;
let cues = [];
// The script record: the library item, its words, and the indices of the spoken words
// (those outside stage directions).
let current = Object.freeze({ item: null, words: [], spokenIdx: [] });

export const shownIndex = () => shownIdx;
export const cueList = () => cues;
export const currentScript = () => current;

function pieceSpan(doc, piece, cls) {
  const span = doc.createElement('span');
  const c = [cls];
  if (piece.fb) c.push('fb');
  if (piece.fi) c.push('fi');
  if (piece.fu) c.push('fu');
  span.className = c.filter(Boolean).join(' ');
  return span;
}

// One word's span in one twin: text is the raw token and a blank; pieces in formatted inner spans.
function wordSpan(doc, pieces) {
  if (pieces.length === 1) {
    const span = pieceSpan(doc, pieces[0], 'w');
    span.textContent = pieces[0].text + ' ';
    return span;
  }
  const span = doc.createElement('span');
  span.className = 'w';
  for (const p of pieces) {
    const inner = pieceSpan(doc, p, '');
    if (!inner.className) inner.removeAttribute('class');
    inner.textContent = p.text;
    span.append(inner);
  }
  span.append(doc.createTextNode(' '));
  return span;
}

// A long script is put into the twins a part at a time: every word record is made at once,
// but only the first words' spans go in before the first frame, and the rest follow in later
// tasks, so the first frame lays out a screenful rather than the whole script. Whatever asks
// where a word is (the motion) builds up to it first. The overlay's reader is built whole: its
// mirror sends the document once per build.
export const FIRST_WORDS = 1200;
const CHUNK_WORDS = 1000;
// Words built beyond one that is asked for, so the screen below it is filled too.
const AHEAD_WORDS = 800;

let job = null;
let wordPlan = [];

function bulletSpan(doc) {
  const b = doc.createElement('span');
  b.className = 'bullet';
  b.textContent = '\u2022 ';
  return b;
}

// A paragraph longer than a piece is put in as pieces, blocks of their own inside it (class
// "part"), each whole when it goes in: the web view lays out words added to a paragraph it has
// already laid out at a cost that grows with the square of the paragraph (a 100k-word one held
// the page for minutes), and any change in a paragraph lays it out whole. A piece is laid out
// alone, so no part costs more than a piece's words. A new piece starts on a new line.
export const PIECE_WORDS = 2000;
const pieced = (para) => para.tokens.length > PIECE_WORDS;

function paragraphPair(rdoc, para) {
  const rp = rdoc.createElement('p');
  const pp = document.createElement('p');
  if (para.cls) {
    rp.className = para.cls;
    pp.className = para.cls;
  }
  if (para.bullet && !pieced(para)) {
    rp.append(bulletSpan(rdoc));
    pp.append(bulletSpan(document));
  }
  para.rp = rp;
  para.pp = pp;
}

// The text a paragraph shows once built (its bullet, then each token and a blank).
function paragraphText(para) {
  let t = para.bullet ? '\u2022 ' : '';
  for (const pieces of para.tokens) t += pieces.map((piece) => piece.text).join('') + ' ';
  return t;
}

// The next piece of a pieced paragraph, holding the spans of rf (and the bullet, first).
function pieceOf(rdoc, para, rf) {
  const piece = rdoc.createElement('span');
  piece.className = 'part';
  if (para.bullet && para.next === 0) piece.append(bulletSpan(rdoc));
  piece.append(rf);
  return piece;
}

// Puts spans into the twins until at least `count` more words are in (or the plan ends).
function buildSome(j, count) {
  const words = current.words;
  let made = 0;
  while (j.pi < j.plan.length && made < count) {
    const para = j.plan[j.pi];
    if (para.next === 0) {
      if (j.scriptEl) j.scriptEl.append(para.rp);
      if (j.previewText) j.previewText.append(para.pp);
    }
    // A paragraph is laid out whole each time it grows: it grows by at least what it has. A
    // pieced one grows by a whole piece.
    const stop = pieced(para) ? Math.min(para.tokens.length, para.next + PIECE_WORDS) : para.tokens.length;
    const limit = pieced(para) ? Infinity : made + Math.max(count - made, para.next);
    // The reader's spans are made one by one; the preview's are one copy of them.
    const rf = j.rdoc.createDocumentFragment();
    const rspans = [];
    let k = para.next;
    for (; k < stop && made < limit; k++) {
      const rs = wordSpan(j.rdoc, para.tokens[k]);
      rf.append(rs);
      rspans.push(rs);
      const i = para.idx[k];
      if (i < 0) continue;
      rs.dataset.i = String(i);
      if (words[i].paren) rs.classList.add('paren');
      made += 1;
    }
    const into = pieced(para) ? pieceOf(j.rdoc, para, rf) : rf;
    const pf = document.importNode(into, true);
    const pspans = pf.nodeType === 1 ? pf.getElementsByClassName('w') : pf.children;
    for (let n = 0; n < rspans.length; n++) {
      const i = para.idx[para.next + n];
      if (i < 0) continue;
      const w = words[i];
      w.els = [rspans[n], pspans[n]];
      if (shownIdx >= 0) setMark(w, wordMark(i, shownIdx));
      j.built = i + 1;
    }
    para.rp.append(into);
    para.pp.append(pf);
    para.next = k;
    if (k >= para.tokens.length) j.pi += 1;
  }
  if (j.pi >= j.plan.length) {
    j.built = words.length;
    if (job === j) job = null;
  }
}

function stillCurrent(j) {
  return job === j && readerScriptElement() === j.scriptEl;
}

// Later parts go in a task of their own just after a frame is painted, so the first frame shows
// the first part alone; a window that paints no frames still gets them, more slowly. Nothing
// here reads a position: the twins are laid out once per frame by the frame itself, whatever
// number of parts went in since, instead of once per part in each twin. A task puts in parts
// until its budget is spent, so a long script needs few frames (and so few layouts) to be in.
const PART_TASK_BUDGET_MS = 8;

function scheduleRest(j) {
  afterPaint(() => {
    if (!stillCurrent(j)) return;
    const t0 = performance.now();
    do buildSome(j, CHUNK_WORDS);
    while (job === j && performance.now() - t0 < PART_TASK_BUDGET_MS);
    if (job === j) scheduleRest(j);
  });
}

/** How many words, from the first, have their spans in both twins. */
export function builtWords() {
  return job ? job.built : current.words.length;
}

/** Puts the spans of every word up to index (and a screenful after it) into the twins now. */
export function ensureBuilt(index) {
  const j = job;
  if (!j || index < j.built) return;
  if (!stillCurrent(j)) {
    job = null;
    return;
  }
  buildSome(j, index - j.built + 1 + AHEAD_WORDS);
}

/**
 * Makes the word records of a long item a slice at a time, in tasks of their own, and hands
 * them to onReady for buildScript; answers a function that stops it, or null for an item short
 * enough to build at once. Records made for a reader document that has been replaced since are
 * made again by the build.
 */
export function prepareScript(item, onReady) {
  const rdoc = readerDocument() || document;
  const plan = planScript(item);
  const maker = createWordMaker(plan, (para) => paragraphPair(rdoc, para));
  return sliceWords(maker, () => onReady({ item, plan, maker, rdoc }));
}

/** What buildScript takes to show an item with no words yet: its name only, while prepareScript runs. */
export function nothingPrepared(item) {
  return { item, plan: [], maker: createWordMaker([], () => {}), rdoc: readerDocument() || document };
}

/**
 * Builds both twins and all words for a library item, with the records prepareScript made for
 * it when given; answers the new script record.
 */
export function buildScript(item, prepared = null) {
  job = null;
  const previewText = $('previewText');
  const scriptEl = readerScriptElement();
  if (previewText) previewText.replaceChildren();
  if (scriptEl) scriptEl.replaceChildren();
  shownIdx = -1;
  const name = $('scriptName');
  if (name) name.textContent = item && item.name != null ? String(item.name) : '';

  const rdoc = readerDocument() || document;
  const ready = prepared && prepared.item === item && prepared.rdoc === rdoc ? prepared : null;
  const plan = ready ? ready.plan : planScript(item);
  const maker = ready ? ready.maker : createWordMaker(plan, (para) => paragraphPair(rdoc, para));
  maker.step(Infinity);
  const { words, owner } = maker;
  wordPlan = owner;
  current = Object.freeze({ item: item || null, words, spokenIdx: computeParenSpans(words) });
  if (words.length) setWordClasses(0);
  computeCues();

  const j = { plan, pi: 0, built: 0, rdoc, scriptEl, previewText };
  job = j;
  buildSome(j, isInOverlay() ? Infinity : FIRST_WORDS);
  if (job === j) scheduleRest(j);

  const scroller = readerScroller();
  if (scroller) scroller.scrollTop = 0;
  const pv = $('preview');
  if (pv) pv.scrollTop = 0;
  return current;
}

function setMark(w, mark) {
  for (const el of w.els) {
    if (!el) continue;
    const cl = el.classList;
    if (mark === 'spoken') {
      if (!cl.contains('spoken')) cl.add('spoken');
      if (cl.contains('current')) cl.remove('current');
    } else if (mark === 'current') {
      if (cl.contains('spoken')) cl.remove('spoken');
      if (!cl.contains('current')) cl.add('current');
    } else {
      if (cl.contains('spoken')) cl.remove('spoken');
      if (cl.contains('current')) cl.remove('current');
    }
  }
}

/** Sets the highlight classes on every word. */
function setWordClasses(idx) {
  const words = current.words;
  const n = words.length;
  const i = Math.max(0, Math.min(n, Math.trunc(Number(idx) || 0)));
  for (let k = 0; k < n; k++) setMark(words[k], wordMark(k, i));
  shownIdx = n ? i : -1;
}

/** Sets the highlight classes only on the words between the shown index and the new one. */
export function renderHighlight(idx) {
  const words = current.words;
  const r = highlightRange(shownIdx, idx, words.length);
  if (!r) return;
  for (let k = r.from; k <= r.to; k++) setMark(words[k], wordMark(k, r.idx));
  shownIdx = r.idx;
}

function computeCues() {
  const words = current.words;
  const owner = wordPlan;
  cues = cuePoints(
    words.length,
    (i) => owner[i] || null,
    (para) => CUE_CLASSES.some((c) => para.pp.classList.contains(c)),
    (para) => paragraphText(para),
  ).map((c) => ({ ...c, el: owner[c.index].pp }));
  renderCues();
}

function renderCues() {
  const wrap = $('cueWrap');
  const sel = $('cueSel');
  if (!wrap || !sel) return;
  if (!cues.length) {
    wrap.hidden = true;
    sel.replaceChildren();
    return;
  }
  wrap.hidden = false;
  const first = document.createElement('option');
  first.value = '';
  first.textContent = 'Jump to\u2026';
  const opts = [first];
  cues.forEach((c, n) => {
    const o = document.createElement('option');
    o.value = String(c.index);
    o.textContent = cueOptionText(c, n + 1);
    opts.push(o);
  });
  sel.replaceChildren(...opts);
}
