// The one drawing of the library view: the state line, the folder tree and breadcrumbs,
// the subfolder rows, the script rows with their menus, and the selection bar.
// `v` is the view's record (library-view.js).

import { allFolders, leafOf } from './folder-path.js';
import { countLine, directSubfolders, folderCounts, noMatchText, plural, shownRows, sortRows } from './library-list.js';
import { renderCrumbs, renderFolders, button } from './folder-tree-view.js';
import { scriptRow, DRAG_TYPE } from './script-row-view.js';
import { renderGuestOffer } from './guest-offer-view.js';
import { allPickedIn, dragIdsIn, pruneIn, settleFolder, togglePickIn } from './library-view-state.js';
import { createFolder, deleteFolder, moveDialog, moveScripts, openFolder, renameFolder, toggleCollapsed } from './library-folder-actions.js';
import { choose, deleteFromRow, duplicateScript, togglePin } from './library-script-actions.js';
import { focusKey } from './library-focus.js';

const $ = (id) => document.getElementById(id);

// A folder target takes a drag of scripts (moved) or of files from the computer (imported).
export const dragKind = (dt) => (!dt ? null : dt.types.includes(DRAG_TYPE) ? 'move' : dt.types.includes('Files') ? 'copy' : null);

// The state line under the list, by load state.
export function loadStateText(loadState) {
  if (loadState === 'ready') return '';
  if (loadState === 'loading') return 'Loading your scripts…';
  return 'Could not sync scripts. Check your connection; cached scripts remain available. Try refreshing to sync again.';
}

function dropTarget(v, node, path) {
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
      v.on.fileDrop(ev.dataTransfer, path);
      return;
    }
    const ids = ev.dataTransfer.getData(DRAG_TYPE).split(',').map(Number);
    moveScripts(v, ids.map((id) => v.lib.itemById(id)).filter(Boolean), path);
  });
}

function rowActions(v, item) {
  return [
    ['Edit script', () => v.on.editScript(item.id)],
    ['Export script', () => v.on.exportScript(item)],
    [item.pinned ? 'Unpin' : 'Pin to top', () => togglePin(v, item)],
    ['Duplicate', () => duplicateScript(v, item)],
    ['Move to…', () => moveDialog(v, [item])],
    ['Delete', () => deleteFromRow(v, item)],
  ];
}

function subfolderRow(v, path, count) {
  const li = document.createElement('li');
  li.className = 'folder-row';
  const open = button(`▸ ${leafOf(path)}`, { className: 'folder-row-open', dataset: { focusKey: `sub:${path}` } });
  open.addEventListener('click', () => openFolder(v, path, true));
  const n = document.createElement('span');
  n.className = 'row-meta small';
  n.textContent = plural(count, 'script', 'scripts');
  li.append(open, n);
  dropTarget(v, li, path);
  return li;
}

export function updateFade(list) {
  if (!list) return;
  list.classList.toggle('fade-bottom', list.scrollHeight - list.scrollTop - list.clientHeight > 4);
}

export function togglePick(v, id, range = false) {
  togglePickIn(v.vs, id, range);
  v.render();
}

function scriptRowFor(v, item, showFolder) {
  const { lib, vs } = v;
  const inAccount = lib.inAcct(item);
  return scriptRow(item, {
    selected: item.id === lib.selectedId,
    selecting: vs.selecting,
    picked: vs.picked.has(item.id),
    metaOpts: { showFolder, inAccount, guestDraftShown: !inAccount && lib.acctVisible() },
    actions: rowActions(v, item),
    on: {
      click: (ev) => (vs.selecting ? togglePick(v, item.id, ev.shiftKey) : choose(v, item.id)),
      dblclick: () => {
        if (vs.selecting) return;
        choose(v, item.id);
        $('startBtn').click();
      },
      pick: (ev) => togglePick(v, item.id, ev.shiftKey),
      drag: (ev) => {
        ev.dataTransfer.setData(DRAG_TYPE, dragIdsIn(vs, item.id).join(','));
        ev.dataTransfer.effectAllowed = 'move';
      },
    },
  });
}

function renderTree(v, all, counts, unfiled) {
  const treeCtx = {
    folders: all, counts, unfiled, total: v.lib.library.length, view: v.vs.folder, collapsed: new Set(v.folders.collapsed()),
    onOpen: (p) => openFolder(v, p, true), onToggle: (p) => toggleCollapsed(v, p),
    onNewInside: (p) => createFolder(v, p), onRename: (p) => renameFolder(v, p), onDelete: (p) => deleteFolder(v, p),
    dropTarget: (node, path) => dropTarget(v, node, path),
  };
  renderFolders($('folderTree'), $('folderToggle'), v.els.panel, treeCtx);
  renderCrumbs($('folderCrumbs'), treeCtx);
}

function renderSelectBar(v, rows) {
  const { vs } = v;
  $('selectModeBtn').hidden = v.lib.library.length === 0;
  $('selectModeBtn').setAttribute('aria-pressed', String(vs.selecting));
  $('selectBar').hidden = !vs.selecting;
  if (!vs.selecting) return;
  $('selectCount').textContent = `${vs.picked.size} selected`;
  $('selectAllBtn').textContent = allPickedIn(vs, rows.map((i) => i.id)) ? 'Clear selection' : 'Select all';
  for (const id of ['moveSelBtn', 'exportSelBtn', 'deleteSelBtn']) $(id).disabled = vs.picked.size === 0;
}

export function renderLibrary(v) {
  const { lib, vs, els: { view, list, filter } } = v;
  if (!view || !list) return;
  const active = document.activeElement;
  const keep = active && view.contains(active) ? active.dataset.focusKey : null;
  v.undo.checkPartition();

  const items = lib.library;
  const loadState = lib.libraryLoadState;
  list.replaceChildren();
  $('emptyLib').hidden = !(items.length === 0 && loadState === 'ready' && lib.libAuth !== 'pending');
  const stateLine = $('libraryState');
  stateLine.hidden = loadState === 'ready';
  stateLine.textContent = loadStateText(loadState);
  list.setAttribute('aria-busy', String(loadState === 'loading'));

  renderGuestOffer($('guestOffer'), lib);

  const all = allFolders(items, v.folders.keptFolders());
  const { counts, unfiled } = folderCounts(items);
  settleFolder(vs, all, unfiled);
  renderTree(v, all, counts, unfiled);

  const q = v.query();
  if (filter) filter.hidden = !(items.length > 1 || q);
  const rows = sortRows(shownRows(items, vs.folder, q), v.folders.sortSetting());
  vs.shown = rows.map((i) => i.id);
  pruneIn(vs, (id) => Boolean(lib.itemById(id)), !items.length);

  $('libraryCount').textContent = countLine(items.length, lib.pendingSyncCount(), loadState === 'loading');

  const subs = !q && vs.folder ? directSubfolders(all, vs.folder) : [];
  for (const s of subs) list.append(subfolderRow(v, s, counts.get(s) || 0));

  const noMatch = $('noMatch');
  noMatch.hidden = !(items.length > 0 && rows.length === 0 && subs.length === 0);
  if (!noMatch.hidden) noMatch.textContent = noMatchText(filter ? filter.value : '', vs.folder);

  renderSelectBar(v, rows);

  const showFolder = all.length > 0 && (Boolean(q) || vs.folder == null);
  for (const item of rows) list.append(scriptRowFor(v, item, showFolder));

  const chosen = lib.selectedItem();
  $('startBtn').disabled = !chosen;
  $('selectedScriptLabel').textContent = chosen ? chosen.name : 'Choose a script';
  updateFade(list);
  if (keep) focusKey(view, keep);
}
