// The library view: the one drawing of the script list, the folder tree and
// breadcrumbs, selection mode, drag and drop onto folders, the folder dialogs and
// the undo bar. The editor and the reader are reached only through callbacks.

import { cleanScriptName } from '../names.js';
import { allFolders, depthOf, folderFromInput, folderLabel, isUnder, leafOf, parentOf, remapPath } from './folder-path.js';
import { createLibraryFolders, movedText, moveRefusedText, targetName, MSG_NOT_SAVED } from './library-folders.js';
import { countLine, directSubfolders, folderCounts, noMatchText, plural, rangeIds, shownRows, sortRows } from './library-list.js';
import { createLibraryUndo, deletedText, deleteRefusedText } from './library-undo.js';
import { renderCrumbs, renderFolders, button } from './folder-tree-view.js';
import { scriptRow, DRAG_TYPE } from './script-row-view.js';
import { openFolderDialog, folderDialogOpen } from './folder-dialog-view.js';
import { undoBarListener } from './undo-bar-view.js';
import { renderGuestOffer } from './guest-offer-view.js';

const $ = (id) => document.getElementById(id);
const noop = () => {};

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

export function initLibraryView({
  lib, deletes, store, say = noop,
  onNewScript = noop, onEditScript = noop, onOpenScript = noop, onDemo = noop, onTemplate = noop,
  onExportScript = noop, onExportScripts = noop, onFileDrop = noop,
  timers = {},
}) {
  const folders = createLibraryFolders({ lib, store });
  const undo = createLibraryUndo({
    lib, deletes, folders,
    setTimeout: timers.setTimeout || ((fn, ms) => setTimeout(fn, ms)),
    clearTimeout: timers.clearTimeout || ((h) => clearTimeout(h)),
    onChange: undoBarListener($('undoBar'), $('undoText')),
  });

  // The viewed folder: null for all scripts, "" for no folder, else a path.
  let libFolder = null;
  let selecting = false;
  const picked = new Set();
  let pickAnchor = null;
  let lastShown = [];

  const view = $('libraryView');
  const list = $('scriptList');
  const filter = $('libFilter');
  const panel = $('folderPanel');

  const tellDone = (text) => say(text, false);
  const refusedWrite = (what) => say(`Could not ${what}: this browser could not save the change.`, true);
  const newScriptFolder = () => libFolder ?? '';
  const query = () => (filter ? filter.value.trim().toLowerCase() : '');
  const shownItems = () => lastShown.map((id) => lib.itemById(id)).filter(Boolean);
  const pickedItems = () => lib.library.filter((i) => picked.has(i.id));

  function focusKey(key) {
    const node = key && view.querySelector(`[data-focus-key="${CSS.escape(key)}"]`);
    if (node) node.focus();
    return Boolean(node);
  }

  // ---- drawing ---------------------------------------------------------------------

  // A folder target takes a drag of scripts (moved) or of files from the computer (imported).
  const dragKind = (dt) => (!dt ? null : dt.types.includes(DRAG_TYPE) ? 'move' : dt.types.includes('Files') ? 'copy' : null);

  function dropTarget(node, path) {
    node.addEventListener('dragover', (ev) => {
      const kind = dragKind(ev.dataTransfer);
      if (!kind) return;
      ev.preventDefault();
      ev.dataTransfer.dropEffect = kind;
      node.classList.add('drop-over');
    });
    node.addEventListener('dragleave', () => node.classList.remove('drop-over'));
    node.addEventListener('drop', (ev) => {
      node.classList.remove('drop-over');
      const kind = dragKind(ev.dataTransfer);
      if (!kind) return;
      ev.preventDefault();
      if (kind === 'copy') {
        onFileDrop(ev.dataTransfer, path);
        return;
      }
      const ids = ev.dataTransfer.getData(DRAG_TYPE).split(',').map(Number);
      moveScripts(ids.map((id) => lib.itemById(id)).filter(Boolean), path);
    });
  }

  function rowActions(item) {
    return [
      ['Edit script', () => onEditScript(item.id)],
      ['Export script', () => onExportScript(item)],
      [item.pinned ? 'Unpin' : 'Pin to top', () => togglePin(item)],
      ['Duplicate', () => duplicateScript(item)],
      ['Move to…', () => moveDialog([item])],
      ['Delete', () => deleteFromRow(item)],
    ];
  }

  function subfolderRow(path, count) {
    const li = document.createElement('li');
    li.className = 'folder-row';
    const open = button(`▸ ${leafOf(path)}`, { className: 'folder-row-open', dataset: { focusKey: `sub:${path}` } });
    open.addEventListener('click', () => openFolder(path, true));
    const n = document.createElement('span');
    n.className = 'row-meta small';
    n.textContent = plural(count, 'script', 'scripts');
    li.append(open, n);
    dropTarget(li, path);
    return li;
  }

  function updateFade() {
    if (!list) return;
    list.classList.toggle('fade-bottom', list.scrollHeight - list.scrollTop - list.clientHeight > 4);
  }

  function renderLibrary() {
    if (!view || !list) return;
    const active = document.activeElement;
    const keep = active && view.contains(active) ? active.dataset.focusKey : null;
    undo.checkPartition();

    const items = lib.library;
    const loadState = lib.libraryLoadState;
    list.replaceChildren();
    $('emptyLib').hidden = !(items.length === 0 && loadState === 'ready' && lib.libAuth !== 'pending');
    const stateLine = $('libraryState');
    stateLine.hidden = loadState === 'ready';
    stateLine.textContent = loadState === 'ready' ? ''
      : loadState === 'loading' ? 'Loading your scripts…'
        : 'Could not sync scripts. Check your connection; cached scripts remain available. Try refreshing to sync again.';
    list.setAttribute('aria-busy', String(loadState === 'loading'));

    renderGuestOffer($('guestOffer'), lib);

    const all = allFolders(items, folders.keptFolders());
    if (libFolder && !all.includes(libFolder)) libFolder = null;
    const { counts, unfiled } = folderCounts(items);
    if (libFolder === '' && (!unfiled || !all.length)) libFolder = null;

    const treeCtx = {
      folders: all, counts, unfiled, total: items.length, view: libFolder, collapsed: new Set(folders.collapsed()),
      onOpen: (p) => openFolder(p, true), onToggle: toggleCollapsed,
      onNewInside: createFolder, onRename: renameFolder, onDelete: deleteFolder, dropTarget,
    };
    renderFolders($('folderTree'), $('folderToggle'), panel, treeCtx);
    renderCrumbs($('folderCrumbs'), treeCtx);

    const q = query();
    if (filter) filter.hidden = !(items.length > 1 || q);
    const rows = sortRows(shownRows(items, libFolder, q), folders.sortSetting());
    lastShown = rows.map((i) => i.id);
    for (const id of [...picked]) if (!lib.itemById(id)) picked.delete(id);

    $('libraryCount').textContent = countLine(items.length, lib.pendingSyncCount(), loadState === 'loading');

    const subs = !q && libFolder ? directSubfolders(all, libFolder) : [];
    for (const s of subs) list.append(subfolderRow(s, counts.get(s) || 0));

    const noMatch = $('noMatch');
    noMatch.hidden = !(items.length > 0 && rows.length === 0 && subs.length === 0);
    if (!noMatch.hidden) noMatch.textContent = noMatchText(filter ? filter.value : '', libFolder);

    if (!items.length && selecting) {
      selecting = false;
      picked.clear();
    }
    $('selectModeBtn').hidden = items.length === 0;
    $('selectModeBtn').setAttribute('aria-pressed', String(selecting));
    $('selectBar').hidden = !selecting;
    if (selecting) {
      $('selectCount').textContent = `${picked.size} selected`;
      const allPicked = rows.length > 0 && rows.every((i) => picked.has(i.id));
      $('selectAllBtn').textContent = allPicked ? 'Clear selection' : 'Select all';
      $('moveSelBtn').disabled = picked.size === 0;
      $('exportSelBtn').disabled = picked.size === 0;
      $('deleteSelBtn').disabled = picked.size === 0;
    }

    const showFolder = all.length > 0 && (Boolean(q) || libFolder == null);
    for (const item of rows) {
      const inAccount = lib.inAcct(item);
      list.append(scriptRow(item, {
        selected: item.id === lib.selectedId,
        selecting,
        picked: picked.has(item.id),
        metaOpts: { showFolder, inAccount, guestDraftShown: !inAccount && lib.acctVisible() },
        actions: rowActions(item),
        on: {
          click: (ev) => (selecting ? togglePick(item.id, ev.shiftKey) : choose(item.id)),
          dblclick: () => {
            if (selecting) return;
            choose(item.id);
            $('startBtn').click();
          },
          pick: (ev) => togglePick(item.id, ev.shiftKey),
          drag: (ev) => {
            const ids = selecting && picked.has(item.id) ? lastShown.filter((id) => picked.has(id)) : [item.id];
            ev.dataTransfer.setData(DRAG_TYPE, ids.join(','));
            ev.dataTransfer.effectAllowed = 'move';
          },
        },
      }));
    }

    const chosen = lib.selectedItem();
    $('startBtn').disabled = !chosen;
    $('selectedScriptLabel').textContent = chosen ? chosen.name : 'Choose a script';
    updateFade();
    if (keep) focusKey(keep);
  }

  // ---- choosing and selection -----------------------------------------------------------

  function choose(id) {
    lib.select(id);
    renderLibrary();
  }

  function setSelecting(on) {
    selecting = Boolean(on);
    picked.clear();
    pickAnchor = null;
    renderLibrary();
  }

  function togglePick(id, range = false) {
    const on = !picked.has(id);
    const ids = range && pickAnchor != null ? rangeIds(lastShown, pickAnchor, id) : [id];
    for (const i of ids) {
      if (on) picked.add(i);
      else picked.delete(i);
    }
    pickAnchor = id;
    renderLibrary();
  }

  // ---- folders ------------------------------------------------------------------------

  function openFolder(path, focusAfter = false) {
    if (path !== libFolder) {
      picked.clear();
      pickAnchor = null;
    }
    libFolder = path;
    panel.classList.remove('open');
    renderLibrary();
    if (!focusAfter) return;
    const current = view.querySelector('#folderTree [aria-current="true"]');
    if (current && current.getClientRects().length) current.focus();
    else if (!focusKey(lastShown.length ? `name:${lastShown[0]}` : null)) focusKey('crumb:current');
  }

  function toggleCollapsed(path) {
    const set = new Set(folders.collapsed());
    if (set.has(path)) set.delete(path);
    else set.add(path);
    folders.setCollapsed([...set]);
    renderLibrary();
  }

  function createFolder(parent = '') {
    if (depthOf(parent) >= 5) {
      tellDone('Folders can be nested at most 5 levels deep.');
      return;
    }
    openFolderDialog({
      title: parent ? `New folder in “${leafOf(parent)}”` : 'New folder',
      name: { value: '' },
      okLabel: 'Create folder',
      onOk: (name) => {
        const made = folders.createFolder(parent, name);
        if (made.error) return made.error;
        openFolder(made.path);
        tellDone(`Created folder “${leafOf(made.path)}”.`);
        return null;
      },
    });
  }

  function renameFolder(path) {
    openFolderDialog({
      title: 'Rename folder',
      name: { value: leafOf(path) },
      okLabel: 'Rename',
      onOk: (name) => {
        const done = folders.renameFolder(path, name);
        if (done.error) return done.error;
        if (done.to === path) return null;
        if (libFolder && isUnder(libFolder, path)) libFolder = remapPath(libFolder, path, done.to);
        renderLibrary();
        tellDone(`Renamed “${leafOf(path)}” to “${leafOf(done.to)}”.`);
        return null;
      },
    });
  }

  // The viewed folder after the folder at `path` goes: its parent, or all scripts.
  function leaveFolder(path) {
    if (libFolder && isUnder(libFolder, path)) libFolder = parentOf(path) || null;
  }

  function deleteFolder(path) {
    const leaf = leafOf(path);
    const under = lib.library.filter((i) => isUnder(i.folder, path));
    const prevView = libFolder;
    if (!under.length) {
      const done = folders.dropEmptyFolder(path);
      if (done.error) {
        say(done.error, true);
        return;
      }
      leaveFolder(path);
      offerUndo({ folders: done.folders, view: prevView }, `Deleted folder “${leaf}”.`);
      renderLibrary();
      $('newFolderBtn').focus();
      return;
    }
    const n = under.length;
    const deeper = under.some((i) => i.folder !== path) ? ' (including its subfolders)' : '';
    const up = targetName(parentOf(path));
    openFolderDialog({
      title: `Delete folder “${leaf}”?`,
      text: n === 1
        ? `“${leaf}” holds 1 script${deeper}. Move it to ${up}, or delete it with the folder?`
        : `“${leaf}” holds ${n} scripts${deeper}. Move them to ${up}, or delete them with the folder?`,
      okLabel: `Move scripts to ${up}`,
      onOk: () => {
        const done = folders.dissolveFolder(path);
        if (done.error) return done.error;
        leaveFolder(path);
        offerUndo({ moves: done.moves, folders: done.folders, view: prevView },
          `Deleted folder “${leaf}”; moved ${plural(n, 'script', 'scripts')} to ${up}.`);
        renderLibrary();
        return null;
      },
      alt: {
        label: n === 1 ? 'Delete folder and its script' : `Delete folder and its ${n} scripts`,
        onClick: () => {
          const before = folders.keptFolders();
          if (!folders.keepFolders(before.filter((k) => !isUnder(k, path)))) return MSG_NOT_SAVED;
          leaveFolder(path);
          const ok = deleteScripts(under, { folders: before, view: prevView, text: `Deleted folder “${leaf}” and ${plural(n, 'script', 'scripts')}.` });
          if (!ok) {
            folders.keepFolders(before);
            libFolder = prevView;
            renderLibrary();
            return MSG_NOT_SAVED;
          }
          return null;
        },
      },
    });
  }

  // Answers the number moved, 0, or -1 when the browser refused.
  function moveScripts(items, target) {
    const done = folders.moveScripts(items, target);
    if (done.moved < 0) {
      say(moveRefusedText(items), true);
      return -1;
    }
    if (!done.moved) return 0;
    offerUndo({ moves: done.moves, folders: done.folders }, movedText(done.moves, done.moves[0][0].folder));
    renderLibrary();
    return done.moved;
  }

  function moveDialog(items) {
    if (!items.length) return;
    const common = items.every((i) => (i.folder || '') === (items[0].folder || '')) ? items[0].folder || '' : '';
    const all = allFolders(lib.library, folders.keptFolders());
    openFolderDialog({
      title: items.length === 1 ? `Move “${items[0].name}”` : `Move ${items.length} scripts`,
      picker: { label: 'Move to', options: [['', 'No folder'], ...all.map((f) => [f, folderLabel(f)])], value: common },
      name: { label: 'Or a new folder inside it (optional)', value: '' },
      okLabel: 'Move',
      onOk: (name, pickedFolder) => {
        let target = pickedFolder || '';
        if (name.trim()) {
          const checked = folderFromInput(target, name);
          if (checked.error) return checked.error;
          target = checked.path;
        }
        const n = moveScripts(items, target);
        if (n < 0) return MSG_NOT_SAVED;
        if (n === 0) tellDone(items.length === 1 ? 'It is already in that folder.' : 'They are already in that folder.');
        if (selecting) {
          picked.clear();
          renderLibrary();
        }
        return null;
      },
    });
  }

  // ---- per-script actions --------------------------------------------------------------

  function togglePin(item) {
    const pin = !item.pinned;
    if (lib.libSetMeta([item], () => ({ pinned: pin })) < 0) refusedWrite(`${pin ? 'pin' : 'unpin'} “${item.name}”`);
    renderLibrary();
  }

  function duplicateScript(item) {
    const words = item.rich != null ? { rich: item.rich } : { text: item.text ?? '' };
    try {
      const copy = lib.addToLibrary({ name: cleanScriptName(`${item.name} (copy)`), ...words, folder: item.folder || '', pinned: false }, true);
      if (copy) tellDone(`Duplicated “${item.name}”.`);
    } catch (err) {
      say(`Could not duplicate “${item.name}”: ${err.message}`, true);
    }
  }

  function deleteScripts(items, extra = {}) {
    if (!items.length) return false;
    const record = deletes.libDeleteMany(items, { hold: true });
    if (!record) {
      say(deleteRefusedText(items), true);
      return false;
    }
    for (const i of items) picked.delete(i.id);
    for (const k of ['folders', 'view']) if (k in extra) record[k] = extra[k];
    offerUndo(record, extra.text || deletedText(items));
    if (!lib.library.length) selecting = false;
    renderLibrary();
    return true;
  }

  function deleteFromRow(item) {
    if (!deleteScripts([item])) return;
    const chosen = lib.selectedItem();
    if (focusKey(chosen && lastShown.includes(chosen.id) ? `name:${chosen.id}` : null)) return;
    if (focusKey(lastShown.length ? `name:${lastShown[0]}` : null)) return;
    if (query() && filter) filter.focus();
    else $('newBtn').focus();
  }

  // ---- undo ----------------------------------------------------------------------------

  function offerUndo(record, text) {
    undo.offerUndo(record, text);
  }

  function undoLast() {
    const done = undo.undoLast();
    if (!done) {
      renderLibrary();
      return;
    }
    if (done.ok && done.view !== undefined) libFolder = done.view;
    renderLibrary();
    say(done.text, done.bad);
    const first = done.items.find((i) => lastShown.includes(i.id));
    if (!focusKey(first ? `name:${first.id}` : null)) $('newBtn').focus();
  }

  // ---- controls ------------------------------------------------------------------------

  function closeMenus(except) {
    for (const m of view.querySelectorAll('details.lib-menu[open]')) if (m !== except) m.open = false;
  }

  function libraryShown() {
    return !view.hidden && view.getClientRects().length > 0 && !folderDialogOpen() && !document.querySelector('dialog[open]');
  }

  function textFieldFocused() {
    const a = document.activeElement;
    if (!a) return false;
    if (a.isContentEditable) return true;
    if (a.tagName === 'TEXTAREA') return true;
    return a.tagName === 'INPUT' && a.type !== 'checkbox' && a.type !== 'radio' && a.type !== 'button';
  }

  function bindControls() {
    const on = (id, ev, fn) => {
      const el = $(id);
      if (el) el.addEventListener(ev, fn);
    };
    markLater();
    const sort = $('libSort');
    if (sort) sort.value = folders.sortSetting();
    on('libSort', 'change', () => {
      folders.setSort(sort.value);
      renderLibrary();
    });
    on('libFilter', 'input', renderLibrary);
    on('selectModeBtn', 'click', () => setSelecting(!selecting));
    on('selectDoneBtn', 'click', () => setSelecting(false));
    on('selectAllBtn', 'click', () => {
      const rows = shownItems();
      const allPicked = rows.length > 0 && rows.every((i) => picked.has(i.id));
      for (const i of rows) {
        if (allPicked) picked.delete(i.id);
        else picked.add(i.id);
      }
      renderLibrary();
    });
    on('moveSelBtn', 'click', () => moveDialog(pickedItems()));
    on('exportSelBtn', 'click', () => onExportScripts(pickedItems()));
    on('deleteSelBtn', 'click', () => deleteScripts(pickedItems()));
    on('newFolderBtn', 'click', () => createFolder(libFolder || ''));
    on('newFolderMenuBtn', 'click', () => {
      closeMenus();
      createFolder(libFolder || '');
    });
    on('folderToggle', 'click', () => {
      panel.classList.toggle('open');
      renderLibrary();
      $('folderToggle').focus();
    });
    on('undoBtn', 'click', undoLast);
    on('startBtn', 'click', () => {
      const item = lib.selectedItem();
      if (item) onOpenScript(item.id);
    });
    on('newBtn', 'click', () => onNewScript({ folder: newScriptFolder() }));
    on('demoBtn', 'click', () => onDemo({ folder: newScriptFolder() }));
    on('starterTemplate', 'change', (ev) => {
      const name = ev.target.value;
      ev.target.value = '';
      if (name) onTemplate(name, { folder: newScriptFolder() });
    });
    if (list) list.addEventListener('scroll', updateFade, { passive: true });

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
    document.addEventListener('keydown', (ev) => {
      if (ev.defaultPrevented || !libraryShown()) return;
      if (ev.key === 'Escape') {
        const menu = view.querySelector('details.lib-menu[open]');
        if (menu) {
          const inside = menu.contains(document.activeElement);
          menu.open = false;
          ev.preventDefault();
          if (inside) menu.querySelector('summary').focus();
          return;
        }
        if (selecting) {
          ev.preventDefault();
          setSelecting(false);
        }
        return;
      }
      if ((ev.metaKey || ev.ctrlKey) && !ev.shiftKey && (ev.key === 'z' || ev.key === 'Z')) {
        if (textFieldFocused() || !undo.record) return;
        ev.preventDefault();
        undoLast();
      }
    });
    window.addEventListener('kv-library-open', renderLibrary);
  }

  bindControls();
  lib.connect({ render: renderLibrary, say });

  return {
    renderLibrary, openFolder, createFolder, renameFolder, deleteFolder, moveDialog, moveScripts,
    duplicateScript, setSelecting, togglePick, deleteScripts, offerUndo, closeUndo: undo.closeUndo, undoLast,
    tellDone, refusedWrite, newScriptFolder,
    keptFolders: folders.keptFolders, keepFolders: folders.keepFolders, rememberFolder: folders.rememberFolder,
    allFolders: () => allFolders(lib.library, folders.keptFolders()),
    get libFolder() { return libFolder; },
    get selecting() { return selecting; },
    get undoRecord() { return undo.record; },
  };
}
