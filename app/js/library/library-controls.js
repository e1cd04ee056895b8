// The library view's controls: the buttons, the filter and sort, the row menus' closing,
// and the keys (Escape, and Ctrl/Cmd+Z for undo). `v` is the view's record (library-view.js).

import { folderDialogOpen } from './folder-dialog-view.js';
import { pickAllIn, setSelectingIn } from './library-view-state.js';
import { createFolder, moveDialog } from './library-folder-actions.js';
import { deleteScripts, undoLast } from './library-script-actions.js';
import { updateFade } from './library-render.js';

const $ = (id) => document.getElementById(id);

// Controls whose features are not in this version: disabled, and saying so.
const LATER = {};

function markLater() {
  for (const [id, title] of Object.entries(LATER)) {
    const b = $(id);
    if (!b) continue;
    b.disabled = true;
    b.title = title;
    b.setAttribute('aria-disabled', 'true');
  }
}

export function setSelecting(v, on) {
  setSelectingIn(v.vs, on);
  v.render();
}

function closeMenus(view, except) {
  for (const m of view.querySelectorAll('details.lib-menu[open]')) if (m !== except) m.open = false;
}

function libraryShown(view) {
  return !view.hidden && view.getClientRects().length > 0 && !folderDialogOpen() && !document.querySelector('dialog[open]');
}

// Whether Ctrl/Cmd+Z belongs to a text field rather than to the library.
export function textFieldFocused(a = document.activeElement) {
  if (!a) return false;
  if (a.isContentEditable) return true;
  if (a.tagName === 'TEXTAREA') return true;
  return a.tagName === 'INPUT' && a.type !== 'checkbox' && a.type !== 'radio' && a.type !== 'button';
}

function onKey(v, ev) {
  const view = v.els.view;
  if (ev.defaultPrevented || !libraryShown(view)) return;
  if (ev.key === 'Escape') {
    const menu = view.querySelector('details.lib-menu[open]');
    if (menu) {
      const inside = menu.contains(document.activeElement);
      menu.open = false;
      ev.preventDefault();
      if (inside) menu.querySelector('summary').focus();
      return;
    }
    if (v.vs.selecting) {
      ev.preventDefault();
      setSelecting(v, false);
    }
    return;
  }
  if ((ev.metaKey || ev.ctrlKey) && !ev.shiftKey && (ev.key === 'z' || ev.key === 'Z')) {
    if (textFieldFocused() || !v.undo.record) return;
    ev.preventDefault();
    undoLast(v);
  }
}

// Row menus close on a click elsewhere and when focus leaves them by keyboard.
function bindMenus(view) {
  let pointerDown = false;
  view.addEventListener('pointerdown', () => { pointerDown = true; }, true);
  document.addEventListener('pointerup', () => { pointerDown = false; }, true);
  document.addEventListener('click', (ev) => {
    for (const m of view.querySelectorAll('details.lib-menu[open]')) if (!m.contains(ev.target)) m.open = false;
  });
  view.addEventListener('focusout', (ev) => {
    const menu = ev.target.closest && ev.target.closest('details.lib-menu[open]');
    if (!menu || pointerDown) return;
    if (!ev.relatedTarget || !menu.contains(ev.relatedTarget)) menu.open = false;
  });
}

function bindSelection(v, on) {
  const pickedItems = () => v.lib.library.filter((i) => v.vs.picked.has(i.id));
  on('selectModeBtn', 'click', () => setSelecting(v, !v.vs.selecting));
  on('selectDoneBtn', 'click', () => setSelecting(v, false));
  on('selectAllBtn', 'click', () => {
    const rows = v.vs.shown.map((id) => v.lib.itemById(id)).filter(Boolean);
    pickAllIn(v.vs, rows.map((i) => i.id));
    v.render();
  });
  on('moveSelBtn', 'click', () => moveDialog(v, pickedItems()));
  on('exportSelBtn', 'click', () => v.on.exportScripts(pickedItems()));
  on('deleteSelBtn', 'click', () => deleteScripts(v, pickedItems()));
}

export function bindControls(v) {
  const { view, list, panel } = v.els;
  const on = (id, ev, fn) => {
    const el = $(id);
    if (el) el.addEventListener(ev, fn);
  };
  markLater();
  const sort = $('libSort');
  if (sort) sort.value = v.folders.sortSetting();
  on('libSort', 'change', () => {
    v.folders.setSort(sort.value);
    v.render();
  });
  on('libFilter', 'input', () => v.render());
  bindSelection(v, on);
  on('newFolderBtn', 'click', () => createFolder(v, v.vs.folder || ''));
  on('newFolderMenuBtn', 'click', () => {
    closeMenus(view);
    createFolder(v, v.vs.folder || '');
  });
  on('folderToggle', 'click', () => {
    panel.classList.toggle('open');
    v.render();
    $('folderToggle').focus();
  });
  on('undoBtn', 'click', () => undoLast(v));
  on('startBtn', 'click', () => {
    const item = v.lib.selectedItem();
    if (item) v.on.openScript(item.id);
  });
  on('newBtn', 'click', () => v.on.newScript({ folder: v.newScriptFolder() }));
  on('demoBtn', 'click', () => v.on.demo({ folder: v.newScriptFolder() }));
  on('starterTemplate', 'change', (ev) => {
    const name = ev.target.value;
    ev.target.value = '';
    if (name) v.on.template(name, { folder: v.newScriptFolder() });
  });
  if (list) list.addEventListener('scroll', () => updateFade(list), { passive: true });
  bindMenus(view);
  document.addEventListener('keydown', (ev) => onKey(v, ev));
  window.addEventListener('kv-library-open', () => v.render());
}
