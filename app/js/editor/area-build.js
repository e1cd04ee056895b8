// The editing area filled a part at a time, so a long paste or a long script opened does not
// hold the page: the first words go in at once and the rest follow in tasks of their own, each
// after a painted frame, as the reader builds a long script. The area takes no edits until the
// last part is in (the editor cancels them while the area is busy; whatever asks for its text
// first finishes the build), so nothing typed lands among parts still to come.
//
// A long paste still goes through the browser's own editing, so it replaces the selection,
// joins its first and last paragraphs to the text around the caret and is undone in one step:
// what the browser inserts is the paste's first and last blocks around an empty holder, and the
// parts go into the holder, which the browser's undo takes out whole. The holder is left out of
// the area's HTML as a draft reads it.

import { afterPaint } from '../dom/after-paint.js';
import { createPartBuild } from './part-build.js';

/** Content up to this many words goes in at once. */
export const FIRST_WORDS = 1200;
const PART_WORDS = 1000;
// A task puts in parts until its budget is spent, so a long script needs few frames. Moving the
// nodes is cheap; what costs is the frame after, which lays out every word the task put in: in
// the program's web view 8,000 words made frames of up to 220 ms, so a task puts in at most
// TASK_WORDS (frames of up to 130-150 ms on a loaded machine, the fill some 20% longer).
const TASK_BUDGET_MS = 8;
/** The most words one task after the first puts in (one paragraph growing by what it has aside). */
export const TASK_WORDS = 4000;
const PARTS_PER_TASK = TASK_WORDS / PART_WORDS;

const HOLDER = 'data-ov-paste';

let job = null;
let serial = 0;

// Whether a node's text has more than n words; it reads no further than the word after the
// nth (a word cut by markup counts twice, which only makes a part smaller).
function moreWordsThan(node, n) {
  const walk = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
  let left = n;
  for (let t = walk.nextNode(); t; t = walk.nextNode()) {
    const runs = /\S+/g;
    while (runs.exec(t.data)) if (--left < 0) return true;
  }
  return false;
}

// The area stays editable while parts go in (turning that off and on again would lay the whole
// text out again); it is marked busy instead. A caret in it is taken out and kept, since every
// frame with a caret in a growing editable text costs as much as the text, and put back at the
// end: the last place the user clicked, or where the paste left it.
function hold(j) {
  j.area.setAttribute('aria-busy', 'true');
  keepCaret(j);
}

function keepCaret(j) {
  const sel = window.getSelection();
  if (!sel.rangeCount || !j.area.contains(sel.anchorNode)) return;
  j.caret = sel.getRangeAt(0).cloneRange();
  sel.removeAllRanges();
}

function release(j) {
  j.area.removeAttribute('aria-busy');
  const sel = window.getSelection();
  if (!j.caret || document.activeElement !== j.area || (sel.rangeCount && !j.area.contains(sel.anchorNode))) return;
  sel.removeAllRanges();
  sel.addRange(j.caret);
}

function end(j) {
  if (job === j) job = null;
  if (j.stop) j.stop();
  release(j);
  j.settle();
  j.onDone();
}

function runParts(j) {
  j.stop = afterPaint(() => {
    if (job !== j) return;
    keepCaret(j);
    const t0 = performance.now();
    let parts = 0;
    do {
      j.build.step(PART_WORDS);
      parts += 1;
    } while (!j.build.done && parts < PARTS_PER_TASK && performance.now() - t0 < TASK_BUDGET_MS);
    if (j.build.done) end(j);
    else runParts(j);
  });
}

function start(area, build, settle, onDone) {
  build.step(FIRST_WORDS);
  const j = { area, build, settle, onDone, stop: null, caret: null };
  if (build.done) {
    settle();
    onDone();
    return;
  }
  job = j;
  hold(j);
  runParts(j);
}

/** Whether parts are still to go into the area. */
export function buildRunning() {
  return job !== null;
}

/** Puts every part still to come into the area now. */
export function finishBuild() {
  const j = job;
  if (!j) return;
  j.build.finish();
  end(j);
}

/** Stops a build without putting in the rest (the editor is closing). */
export function cancelBuild() {
  const j = job;
  if (!j) return;
  job = null;
  if (j.stop) j.stop();
  release(j);
}

/**
 * Fills the area with the children of content (a detached element; they are moved). Answers
 * true when all of it is in; otherwise onRest runs once the last part is.
 */
export function fillArea(area, content, onRest) {
  cancelBuild();
  if (!moreWordsThan(content, FIRST_WORDS)) {
    area.innerHTML = content.innerHTML;
    return true;
  }
  area.replaceChildren();
  start(area, createPartBuild(content, area), () => {}, onRest);
  return false;
}

const edgeBlock = (node) => Boolean(node && node.nodeType === 1 && !moreWordsThan(node, PART_WORDS));

// The browser leaves the caret after the paste's last block, or, when the paste ends in the
// holder, in it, where emptying it puts the caret at its start: it goes after the last word.
function caretSettler(holder) {
  return () => {
    const sel = window.getSelection();
    if (!sel.rangeCount || sel.anchorNode !== holder || sel.anchorOffset !== 0) return;
    let last = holder;
    while (last.lastChild && last.lastChild.nodeName !== 'BR') last = last.lastChild;
    const r = document.createRange();
    r.selectNodeContents(last);
    r.collapse(false);
    sel.removeAllRanges();
    sel.addRange(r);
  };
}

/**
 * Pastes the children of content (a detached element; they are moved) at the selection through
 * the browser's editing. Answers true when all of it is in; otherwise onRest runs once the last
 * part is. Not while a build runs: the area takes no edits then.
 */
export function pasteIntoArea(area, content, onRest) {
  if (!moreWordsThan(content, FIRST_WORDS)) {
    document.execCommand('insertHTML', false, content.innerHTML);
    return true;
  }
  const head = edgeBlock(content.firstChild) ? content.firstChild : null;
  const tail = content.lastChild !== head && edgeBlock(content.lastChild) ? content.lastChild : null;
  if (head) head.remove();
  if (tail) tail.remove();
  const id = String((serial += 1));
  document.execCommand('insertHTML', false,
    (head ? head.outerHTML : '') + `<div ${HOLDER}="${id}"><br></div>` + (tail ? tail.outerHTML : ''));
  const holder = area.querySelector(`div[${HOLDER}="${id}"]`);
  if (!holder) {
    // This browser's editing did not keep the holder: the paste goes in whole instead.
    document.execCommand('undo');
    if (head) content.prepend(head);
    if (tail) content.append(tail);
    document.execCommand('insertHTML', false, content.innerHTML);
    return true;
  }
  holder.replaceChildren();
  start(area, createPartBuild(content, holder), caretSettler(holder), onRest);
  return false;
}

/** The area's HTML with the paste holders left out (their content kept in their place). */
export function areaHtml(area) {
  if (!area.querySelector(`[${HOLDER}]`)) return area.innerHTML;
  const copy = area.cloneNode(true);
  for (const h of copy.querySelectorAll(`[${HOLDER}]`)) {
    const content = document.createDocumentFragment();
    while (h.firstChild) content.appendChild(h.firstChild);
    h.replaceWith(content);
  }
  return copy.innerHTML;
}
