// The script editor: a sheet over the workspace with a name field, a formatting
// toolbar, an editable area, the live word count, and Save and Cancel. Saves go
// through the library store's checked writes; a refused write keeps the editor open
// with the draft and two ways out. Pasted or dropped content enters the area only
// through the sanitiser; a long one, like a long script opened, goes in a part at a time
// (area-build.js).

import { $ } from '../dom/page-elements.js';
import { cleanScriptName } from '../library/names.js';
import { sanitizeRich, sanitizedContent, textContentNodes, wordCountOf, READ_BLOCK_TAGS } from '../library/rich-text.js';
import { downloadBlob } from '../dom/download-blob.js';
import { choosePaste } from './paste-limits.js';
import { areaHtml, buildRunning, cancelBuild, fillArea, finishBuild, pasteIntoArea } from './area-build.js';
import {
  MSG_DISCARD, MSG_KEPT_SESSION, MSG_NO_WORDS, copyFileHtml, copyFileName, countLine,
  createDebounced, createWordTally, editorTitle, saveFailureText,
} from './editor-core.js';

// Counting waits for a pause in typing, but never longer than the max wait.
const COUNT_WAIT_MS = 150;
const COUNT_MAX_WAIT_MS = 600;

const FOCUSABLE = 'button, input, select, textarea, summary, a[href], [contenteditable="true"], [tabindex]:not([tabindex="-1"])';

let deps = null;
let els = null;
let editingItem = null;
let editingLive = false;
let editorReturnFocus = null;
let editorBackground = [];
let baseline = null;
let counter = null;

const noop = () => {};

function closeLibraryMenus() {
  for (const m of document.querySelectorAll('#libraryView details[open]')) m.open = false;
}

// The actions menu of a library row, where the focus returns after editing it.
function rowMenuSummary(item) {
  return item && item.id != null ? document.querySelector(`#libraryView [data-focus-key="menu:${item.id}"]`) : null;
}

function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  Object.assign(node, props);
  node.append(...children);
  return node;
}

function button(text, className = '') {
  return el('button', { type: 'button', className, textContent: text });
}

// The status box and the discard prompt are built here, above the Save row.
function buildBoxes(box) {
  const actions = box.querySelector('.dlg-actions');
  const statusText = el('p', { className: 'ed-status-text' });
  const downloadBtn = button('Download a copy');
  const keepBtn = button('Keep for this session only');
  const statusRow = el('div', { className: 'ed-status-row' }, downloadBtn, keepBtn);
  const status = el('div', { id: 'edStatus', className: 'ed-status bad', hidden: true }, statusText, statusRow);
  status.setAttribute('role', 'alert');

  const discardText = el('p', { textContent: MSG_DISCARD });
  const keepEditing = button('Keep editing', 'primary');
  const discardBtn = button('Discard changes', 'danger');
  const discard = el('div', { id: 'edDiscard', className: 'ed-discard', hidden: true }, discardText,
    el('div', { className: 'ed-status-row' }, keepEditing, discardBtn));
  discard.setAttribute('role', 'alertdialog');
  discard.setAttribute('aria-label', 'Unsaved changes');

  box.insertBefore(status, actions);
  box.insertBefore(discard, actions);
  return { status, statusText, statusRow, downloadBtn, keepBtn, discard, keepEditing, discardBtn };
}

// ---- word count -----------------------------------------------------------------

const BREAKS = new Set([...READ_BLOCK_TAGS, 'BR']);

// Walks the area's text nodes without asking for layout; blocks and line breaks
// separate words as they do on screen.
export function countAreaWords(root) {
  const tally = createWordTally();
  const stack = [root];
  while (stack.length) {
    const node = stack.pop();
    if (node === null) {
      tally.gap();
      continue;
    }
    if (node.nodeType === 3) {
      tally.text(node.data);
      continue;
    }
    if (node.nodeType !== 1) continue;
    const isBreak = node !== root && BREAKS.has(node.tagName);
    if (isBreak) {
      tally.gap();
      stack.push(null);
    }
    for (let c = node.lastChild; c; c = c.previousSibling) stack.push(c);
  }
  return tally.count;
}

// Whether a node holds any text other than blanks; it reads only up to the first that does, not
// the whole text of a long script on every keystroke.
function holdsText(root) {
  const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let t = walk.nextNode(); t; t = walk.nextNode()) if (/\S/.test(t.data)) return true;
  return false;
}

// The placeholder shows while the area holds no text at all.
function markEmpty() {
  els.area.classList.toggle('is-empty', !holdsText(els.area));
}

function showCount() {
  if (els.count) els.count.textContent = countLine(countAreaWords(els.area));
}

// ---- status box and discard prompt ---------------------------------------------------

function hideStatus() {
  els.status.hidden = true;
  els.statusText.textContent = '';
}

function showStatus(text, withButtons) {
  els.statusText.textContent = text;
  els.statusRow.hidden = !withButtons;
  els.status.hidden = false;
}

function hideDiscard() {
  els.discard.hidden = true;
}

// ---- opening and closing -------------------------------------------------------------

function menuSummaryOf(node) {
  const details = node && node.closest ? node.closest('details') : null;
  return details ? details.querySelector('summary') : null;
}

function makeBackgroundInert() {
  editorBackground = [];
  for (const child of document.body.children) {
    if (child === els.modal) continue;
    if (child.tagName === 'SCRIPT' || child.tagName === 'STYLE' || child.tagName === 'LINK') continue;
    if (child.inert) continue;
    child.inert = true;
    editorBackground.push(child);
  }
}

function releaseBackground() {
  for (const child of editorBackground) child.inert = false;
  editorBackground = [];
}

// The whole text: parts of a long paste or script still to come go in first.
function draft() {
  finishBuild();
  return { name: cleanScriptName(els.name.value), rich: sanitizeRich(areaHtml(els.area)) };
}

// Until the last part of an opened script is in, only the name can have changed: the area
// takes no edits meanwhile.
function takeBaseline(areaFilled) {
  baseline = { name: els.name.value, html: areaFilled ? els.area.innerHTML : null };
}

function areaFilledLater() {
  if (baseline) baseline.html = els.area.innerHTML;
  announceInput();
}

function announceInput() {
  els.area.dispatchEvent(new Event('input', { bubbles: true }));
}

function editorHasChanges() {
  if (!baseline || !els || els.modal.hidden) return false;
  if (els.name.value !== baseline.name) return true;
  return baseline.html !== null && els.area.innerHTML !== baseline.html;
}

export function editorOpen() {
  return Boolean(els && !els.modal.hidden);
}

// What the area opens with, as nodes (a long script goes in without being parsed twice).
function areaContentFor(item) {
  if (!item) return sanitizedContent('<p><br></p>');
  if (item.rich != null) return sanitizedContent(item.rich);
  return textContentNodes(item.text || '');
}

// The library refers to items by their page-load id; an id no longer listed opens
// nothing rather than a blank new script.
function resolveItem(itemOrId) {
  if (itemOrId == null) return { item: null, ok: true };
  if (typeof itemOrId === 'object') return { item: itemOrId, ok: true };
  const item = deps.lib.library.find((i) => i.id === itemOrId) || null;
  return { item, ok: Boolean(item) };
}

/** Opens the editor for an item (or its id), or for a new script when there is none. */
export function openEditor(itemOrId = null, live = false, prefill = null) {
  if (!els) return false;
  const { item, ok } = resolveItem(itemOrId);
  if (!ok) return false;
  const active = document.activeElement;
  editorReturnFocus = menuSummaryOf(active) || (active && active !== document.body ? active : null);
  deps.closeLibraryMenus();

  editingItem = item || null;
  editingLive = Boolean(live && item);
  els.title.textContent = editorTitle(editingItem, editingLive);
  const source = prefill || editingItem;
  els.name.value = source ? String(source.name || '').slice(0, 100) : '';
  takeBaseline(false);
  const whole = fillArea(els.area, areaContentFor(source), areaFilledLater);
  markEmpty();

  hideStatus();
  hideDiscard();
  els.modal.hidden = false;
  makeBackgroundInert();
  if (whole) takeBaseline(true);
  announceInput();
  counter.flush();
  els.area.focus();
  return true;
}

function usable(node) {
  return Boolean(node && node.isConnected && !node.disabled && !node.closest('[inert]')
    && !node.closest('[hidden]') && node.getClientRects().length > 0);
}

function focusAfterClose(item) {
  const search = $('libFilter');
  const go = $('goBtn');
  const cv = $('controlView');
  const candidates = [
    editorReturnFocus,
    item ? deps.rowMenuSummary(item) : null,
    search && search.value ? search : null,
    cv && cv.classList.contains('active') ? go : null,
    $('newBtn'),
  ];
  for (const c of candidates) {
    if (usable(c)) {
      c.focus();
      return;
    }
  }
}

/** Closes the editor without saving. */
function closeEditor() {
  if (!els || els.modal.hidden) return;
  const item = editingItem;
  cancelBuild();
  counter.cancel();
  hideStatus();
  hideDiscard();
  els.modal.hidden = true;
  editingItem = null;
  editingLive = false;
  baseline = null;
  releaseBackground();
  focusAfterClose(item);
  editorReturnFocus = null;
}

// Cancel, Escape and a press on the backdrop: work the user typed is never dropped
// without asking.
function requestCloseEditor() {
  if (!editorHasChanges()) {
    closeEditor();
    return;
  }
  els.discard.hidden = false;
  els.keepEditing.focus();
}

// ---- saving --------------------------------------------------------------------------

function saveRefused() {
  showStatus(saveFailureText(deps.storeWorks()), true);
  els.downloadBtn.focus();
}

function saveEditor() {
  hideDiscard();
  const d = draft();
  if (editingItem) {
    const item = editingItem;
    let ok = false;
    try {
      ok = deps.lib.libEdit(item, d);
    } catch (err) {
      console.error(err);
      ok = false;
    }
    if (!ok) {
      saveRefused();
      return;
    }
    if (editingLive) deps.rebuildLiveEdit(item);
    deps.renderLibrary();
    closeEditor();
    return;
  }
  let added = null;
  try {
    added = deps.lib.addToLibrary({ name: d.name, rich: d.rich, folder: deps.newScriptFolder() }, true);
  } catch {
    saveRefused();
    return;
  }
  if (!added) {
    showStatus(MSG_NO_WORDS, false);
    els.area.focus();
    return;
  }
  deps.renderLibrary();
  closeEditor();
}

function downloadCopy() {
  const d = draft();
  downloadBlob(new Blob([copyFileHtml(d.name, d.rich)], { type: 'text/html' }), copyFileName(d.name));
}

function keepForSession() {
  const d = draft();
  if (editingItem) {
    const item = editingItem;
    deps.lib.libKeepUnsaved(item, d);
    if (editingLive) deps.rebuildLiveEdit(item);
  } else if (wordCountOf(d) > 0) {
    const item = deps.lib.libKeepUnsaved({ name: d.name, rich: d.rich, folder: deps.newScriptFolder() });
    deps.lib.select(item.id);
  }
  deps.renderLibrary();
  closeEditor();
  deps.say(MSG_KEPT_SESSION, true);
}

// ---- paste and drop ------------------------------------------------------------------

// What the clipboard or a drop offers, as sanitised rich content: {content} (a detached
// element holding it), or {refused: message} for an offer over the text import's bounds (see
// paste-limits.js), or null. Plain text needs no sanitising: its paragraphs are made with
// its markup characters escaped. Empty paragraphs are left out: the browser would put the
// caret before a trailing one, and typing would land at the start of the pasted text's last line.
function cleanTransfer(data) {
  if (!data) return null;
  const pick = choosePaste(data.getData('text/html'), data.getData('text/plain'));
  if (pick.refused) return { refused: pick.refused };
  const content = pick.kind === 'html' ? sanitizedContent(pick.value) : textContentNodes(pick.value);
  for (const p of content.querySelectorAll('p:empty')) p.remove();
  return { content };
}

function insertClean(clean) {
  if (clean && clean.refused) {
    showStatus(clean.refused, false);
    return;
  }
  // A refused save's box (with its buttons) stays until the next save; a paste message goes.
  if (els.statusRow.hidden) hideStatus();
  if (!clean || !clean.content.firstChild || buildRunning()) return;
  els.area.focus();
  pasteIntoArea(els.area, clean.content, announceInput);
}

function onPaste(ev) {
  ev.preventDefault();
  insertClean(cleanTransfer(ev.clipboardData));
}

function onDrop(ev) {
  const data = ev.dataTransfer;
  if (!data || (data.files && data.files.length)) {
    ev.preventDefault();
    return;
  }
  ev.preventDefault();
  const clean = cleanTransfer(data);
  const pos = clean && !clean.refused && document.caretRangeFromPoint ? document.caretRangeFromPoint(ev.clientX, ev.clientY) : null;
  if (pos) {
    const sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(pos);
  }
  insertClean(clean);
}

// ---- keys, toolbar -------------------------------------------------------------------

function cycleFocus(ev) {
  const list = [...els.box.querySelectorAll(FOCUSABLE)].filter(usable);
  if (!list.length) return;
  const first = list[0];
  const last = list[list.length - 1];
  const at = document.activeElement;
  if (ev.shiftKey && (at === first || !els.box.contains(at))) {
    ev.preventDefault();
    last.focus();
  } else if (!ev.shiftKey && (at === last || !els.box.contains(at))) {
    ev.preventDefault();
    first.focus();
  }
}

// Undo and redo wait for the last part of a paste: the browser's undo takes the paste out whole.
const HISTORY_KEYS = new Set(['z', 'Z', 'y', 'Y']);

function onModalKey(ev) {
  if (buildRunning() && (ev.ctrlKey || ev.metaKey) && HISTORY_KEYS.has(ev.key)) {
    ev.preventDefault();
    return;
  }
  if (ev.key === 'Escape') {
    ev.preventDefault();
    ev.stopPropagation();
    if (!els.discard.hidden) {
      hideDiscard();
      els.area.focus();
    } else {
      requestCloseEditor();
    }
    return;
  }
  if (ev.key === 'Tab') cycleFocus(ev);
}

function bindToolbar(bar) {
  if (!bar) return;
  // A press must not take the focus (and so the selection) from the area.
  bar.addEventListener('mousedown', (ev) => {
    if (ev.target.closest('button')) ev.preventDefault();
  });
  bar.addEventListener('click', (ev) => {
    const btn = ev.target.closest('button');
    if (!btn || buildRunning()) return;
    if (btn.dataset.cmd) document.execCommand(btn.dataset.cmd, false, null);
    else if (btn.dataset.block) document.execCommand('formatBlock', false, '<' + btn.dataset.block + '>');
    els.area.focus();
    els.area.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

/**
 * Wires the editor and the reader's Edit button; the library view opens it through
 * openEditor. deps: lib (the library store), storeWorks(), renderLibrary(),
 * say(text, bad), newScriptFolder(), rebuildLiveEdit(item), activeScript() (the
 * item in the reader), and timers for the count.
 */
export function initEditor(options) {
  const modal = $('editorModal');
  const box = $('editorBox');
  if (!modal || !box || !$('edArea')) return null;
  deps = {
    storeWorks: () => true,
    renderLibrary: noop,
    say: noop,
    newScriptFolder: () => '',
    closeLibraryMenus,
    rowMenuSummary,
    rebuildLiveEdit: noop,
    activeScript: () => null,
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (h) => clearTimeout(h),
    now: () => Date.now(),
    ...options,
  };
  els = {
    modal, box,
    title: $('edTitle'), name: $('edName'), area: $('edArea'), count: $('edCount'),
    ...buildBoxes(box),
  };
  counter = createDebounced(showCount, {
    wait: COUNT_WAIT_MS, maxWait: COUNT_MAX_WAIT_MS,
    setTimeout: deps.setTimeout, clearTimeout: deps.clearTimeout, now: deps.now,
  });

  els.area.addEventListener('input', () => {
    markEmpty();
    counter.schedule();
  });
  // While a long paste or script goes in, the area takes no edits.
  els.area.addEventListener('beforeinput', (ev) => {
    if (buildRunning()) ev.preventDefault();
  });
  els.area.addEventListener('paste', onPaste);
  els.area.addEventListener('drop', onDrop);
  modal.addEventListener('keydown', onModalKey);
  modal.addEventListener('mousedown', (ev) => {
    if (ev.target === modal) requestCloseEditor();
  });
  bindToolbar($('edToolbar'));
  $('edCancel')?.addEventListener('click', () => requestCloseEditor());
  $('edSave')?.addEventListener('click', () => saveEditor());
  els.downloadBtn.addEventListener('click', downloadCopy);
  els.keepBtn.addEventListener('click', keepForSession);
  els.keepEditing.addEventListener('click', () => {
    hideDiscard();
    els.area.focus();
  });
  els.discardBtn.addEventListener('click', () => closeEditor());
  $('editLiveBtn')?.addEventListener('click', () => {
    const item = deps.activeScript();
    if (item) openEditor(item, true);
  });
  return { openEditor, closeEditor, requestCloseEditor, editorOpen, editorHasChanges };
}
