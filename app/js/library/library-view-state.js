// What the library view shows, apart from the library itself: the viewed folder, selection
// mode and the picked scripts, the anchor of a shift-click range and the ids of the rows
// drawn last. DOM-free; the view's drawing and actions change it only through these.

import { isUnder, parentOf, remapPath } from './folder-path.js';
import { rangeIds } from './library-list.js';

export function createViewState() {
  return {
    // The viewed folder: null for all scripts, "" for no folder, else a path.
    folder: null,
    selecting: false,
    picked: new Set(),
    anchor: null,
    shown: [],
  };
}

// Opening another folder forgets the picks.
export function openFolderIn(vs, path) {
  if (path !== vs.folder) {
    vs.picked.clear();
    vs.anchor = null;
  }
  vs.folder = path;
}

export function setSelectingIn(vs, on) {
  vs.selecting = Boolean(on);
  vs.picked.clear();
  vs.anchor = null;
}

// A click picks or unpicks one script; a shift-click does the same to the shown rows from
// the last clicked one.
export function togglePickIn(vs, id, range = false) {
  const on = !vs.picked.has(id);
  const ids = range && vs.anchor != null ? rangeIds(vs.shown, vs.anchor, id) : [id];
  for (const i of ids) {
    if (on) vs.picked.add(i);
    else vs.picked.delete(i);
  }
  vs.anchor = id;
}

export const allPickedIn = (vs, ids) => ids.length > 0 && ids.every((id) => vs.picked.has(id));

// "Select all" picks every shown row, or clears them when all are picked already.
export function pickAllIn(vs, ids) {
  const clear = allPickedIn(vs, ids);
  for (const id of ids) {
    if (clear) vs.picked.delete(id);
    else vs.picked.add(id);
  }
}

// The viewed folder once the folders are known: a folder that is gone, or "no folder" when
// nothing is unfiled or there are no folders, falls back to all scripts.
export function settleFolder(vs, folders, unfiled) {
  if (vs.folder && !folders.includes(vs.folder)) vs.folder = null;
  if (vs.folder === '' && (!unfiled || !folders.length)) vs.folder = null;
}

// The viewed folder after the folder at `path` goes: its parent, or all scripts.
export function leaveFolderIn(vs, path) {
  if (vs.folder && isUnder(vs.folder, path)) vs.folder = parentOf(path) || null;
}

export function renameViewed(vs, from, to) {
  if (vs.folder && isUnder(vs.folder, from)) vs.folder = remapPath(vs.folder, from, to);
}

// The ids a drag of one row carries: the picked shown rows when it is one of them.
export function dragIdsIn(vs, id) {
  return vs.selecting && vs.picked.has(id) ? vs.shown.filter((i) => vs.picked.has(i)) : [id];
}

// After a render: picks of scripts that are gone are dropped; with no scripts left,
// selection mode ends.
export function pruneIn(vs, exists, empty) {
  for (const id of [...vs.picked]) if (!exists(id)) vs.picked.delete(id);
  if (empty && vs.selecting) {
    vs.selecting = false;
    vs.picked.clear();
  }
}
