// What the library view does to folders: open, fold, create, rename, delete, and moves of
// scripts into them. `v` is the view's record (library-view.js).

import { allFolders, depthOf, folderFromInput, folderLabel, isUnder, leafOf, parentOf } from './folder-path.js';
import { movedText, moveRefusedText, targetName, MSG_NOT_SAVED } from './library-folders.js';
import { plural } from './library-list.js';
import { openFolderDialog } from './folder-dialog-view.js';
import { leaveFolderIn, openFolderIn, renameViewed } from './library-view-state.js';
import { deleteScripts } from './library-script-actions.js';
import { focusFirstRow } from './library-focus.js';

const $ = (id) => document.getElementById(id);

export function openFolder(v, path, focusAfter = false) {
  openFolderIn(v.vs, path);
  v.els.panel.classList.remove('open');
  v.render();
  if (!focusAfter) return;
  const current = v.els.view.querySelector('#folderTree [aria-current="true"]');
  if (current && current.getClientRects().length) current.focus();
  else focusFirstRow(v, 'crumb:current');
}

export function toggleCollapsed(v, path) {
  const set = new Set(v.folders.collapsed());
  if (set.has(path)) set.delete(path);
  else set.add(path);
  v.folders.setCollapsed([...set]);
  v.render();
}

export function createFolder(v, parent = '') {
  if (depthOf(parent) >= 5) {
    v.tellDone('Folders can be nested at most 5 levels deep.');
    return;
  }
  openFolderDialog({
    title: parent ? `New folder in “${leafOf(parent)}”` : 'New folder',
    name: { value: '' },
    okLabel: 'Create folder',
    onOk: (name) => {
      const made = v.folders.createFolder(parent, name);
      if (made.error) return made.error;
      openFolder(v, made.path);
      v.tellDone(`Created folder “${leafOf(made.path)}”.`);
      return null;
    },
  });
}

export function renameFolder(v, path) {
  openFolderDialog({
    title: 'Rename folder',
    name: { value: leafOf(path) },
    okLabel: 'Rename',
    onOk: (name) => {
      const done = v.folders.renameFolder(path, name);
      if (done.error) return done.error;
      if (done.to === path) return null;
      renameViewed(v.vs, path, done.to);
      v.render();
      v.tellDone(`Renamed “${leafOf(path)}” to “${leafOf(done.to)}”.`);
      return null;
    },
  });
}

function deleteEmptyFolder(v, path) {
  const prevView = v.vs.folder;
  const done = v.folders.dropEmptyFolder(path);
  if (done.error) {
    v.say(done.error, true);
    return;
  }
  leaveFolderIn(v.vs, path);
  v.undo.offerUndo({ folders: done.folders, view: prevView }, `Deleted folder “${leafOf(path)}”.`);
  v.render();
  $('newFolderBtn').focus();
}

// The words of the question put before a folder that holds scripts goes.
export function deleteFolderText(leaf, n, deeper, up) {
  const sub = deeper ? ' (including its subfolders)' : '';
  return n === 1
    ? `“${leaf}” holds 1 script${sub}. Move it to ${up}, or delete it with the folder?`
    : `“${leaf}” holds ${n} scripts${sub}. Move them to ${up}, or delete them with the folder?`;
}

// The folder and its scripts go together; a refused write puts the folders back.
function deleteWithScripts(v, path, under, prevView) {
  const leaf = leafOf(path);
  const before = v.folders.keptFolders();
  if (!v.folders.keepFolders(before.filter((k) => !isUnder(k, path)))) return MSG_NOT_SAVED;
  leaveFolderIn(v.vs, path);
  const text = `Deleted folder “${leaf}” and ${plural(under.length, 'script', 'scripts')}.`;
  if (deleteScripts(v, under, { folders: before, view: prevView, text })) return null;
  v.folders.keepFolders(before);
  v.vs.folder = prevView;
  v.render();
  return MSG_NOT_SAVED;
}

export function deleteFolder(v, path) {
  const under = v.lib.library.filter((i) => isUnder(i.folder, path));
  if (!under.length) {
    deleteEmptyFolder(v, path);
    return;
  }
  const leaf = leafOf(path);
  const prevView = v.vs.folder;
  const n = under.length;
  const up = targetName(parentOf(path));
  openFolderDialog({
    title: `Delete folder “${leaf}”?`,
    text: deleteFolderText(leaf, n, under.some((i) => i.folder !== path), up),
    okLabel: `Move scripts to ${up}`,
    onOk: () => {
      const done = v.folders.dissolveFolder(path);
      if (done.error) return done.error;
      leaveFolderIn(v.vs, path);
      v.undo.offerUndo({ moves: done.moves, folders: done.folders, view: prevView },
        `Deleted folder “${leaf}”; moved ${plural(n, 'script', 'scripts')} to ${up}.`);
      v.render();
      return null;
    },
    alt: {
      label: n === 1 ? 'Delete folder and its script' : `Delete folder and its ${n} scripts`,
      onClick: () => deleteWithScripts(v, path, under, prevView),
    },
  });
}

// Answers the number moved, 0, or -1 when the browser refused.
export function moveScripts(v, items, target) {
  const done = v.folders.moveScripts(items, target);
  if (done.moved < 0) {
    v.say(moveRefusedText(items), true);
    return -1;
  }
  if (!done.moved) return 0;
  v.undo.offerUndo({ moves: done.moves, folders: done.folders }, movedText(done.moves, done.moves[0][0].folder));
  v.render();
  return done.moved;
}

// The folder the items share, or "" when they are in different ones.
export function commonFolder(items) {
  return items.every((i) => (i.folder || '') === (items[0].folder || '')) ? items[0].folder || '' : '';
}

export function moveDialog(v, items) {
  if (!items.length) return;
  const all = allFolders(v.lib.library, v.folders.keptFolders());
  openFolderDialog({
    title: items.length === 1 ? `Move “${items[0].name}”` : `Move ${items.length} scripts`,
    picker: { label: 'Move to', options: [['', 'No folder'], ...all.map((f) => [f, folderLabel(f)])], value: commonFolder(items) },
    name: { label: 'Or a new folder inside it (optional)', value: '' },
    okLabel: 'Move',
    onOk: (name, pickedFolder) => {
      let target = pickedFolder || '';
      if (name.trim()) {
        const checked = folderFromInput(target, name);
        if (checked.error) return checked.error;
        target = checked.path;
      }
      const n = moveScripts(v, items, target);
      if (n < 0) return MSG_NOT_SAVED;
      if (n === 0) v.tellDone(items.length === 1 ? 'It is already in that folder.' : 'They are already in that folder.');
      if (v.vs.selecting) {
        v.vs.picked.clear();
        v.render();
      }
      return null;
    },
  });
}
