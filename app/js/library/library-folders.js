// Folders of the library: the kept (empty or left-behind) folders of each partition,
// the collapsed tree rows, the sort setting, and folder changes that move scripts.
// Each change writes before it reports success and puts things back when refused.

import {
  cleanFolder, depthOf, folderFromInput, isUnder, leafOf, parentOf, remapPath, FOLDER_LIMITS,
} from './folder-path.js';

export const FOLDERS_KEY = 'ov_folders:';
export const COLLAPSED_KEY = 'ov_folder_collapsed';
const SORT_KEY = 'ov_library_sort';
const SORTS = Object.freeze(['recent', 'name', 'length']);
export const MSG_NOT_SAVED = 'This browser could not save the change.';

// The target as the move messages name it: its leaf in quotes, or the words No folder.
export const targetName = (path) => (path ? `“${leafOf(path)}”` : 'No folder');

export function movedText(moves, target) {
  return moves.length === 1
    ? `Moved “${moves[0][0].name}” to ${targetName(target)}.`
    : `Moved ${moves.length} scripts to ${targetName(target)}.`;
}

export function moveRefusedText(items) {
  return items.length === 1
    ? `Could not move “${items[0].name}”: this browser could not save the change.`
    : 'Could not move these scripts: this browser could not save the change.';
}

function normalList(list) {
  const out = new Set();
  for (const p of Array.isArray(list) ? list : []) {
    const c = cleanFolder(p);
    if (c) out.add(c);
  }
  return [...out].sort();
}

export function createLibraryFolders({ lib, store }) {
  const folderKey = () => (lib.acctVisible() ? lib.acct.key : 'device');

  const keptFolders = () => normalList(store.get(FOLDERS_KEY + folderKey(), []));
  const keepFolders = (list) => store.set(FOLDERS_KEY + folderKey(), normalList(list));
  const rememberFolder = (path) => !path || keptFolders().includes(path) || keepFolders([...keptFolders(), path]);

  const collapsed = () => normalList(store.get(COLLAPSED_KEY, []));
  const setCollapsed = (list) => store.set(COLLAPSED_KEY, normalList(list));

  function sortSetting() {
    const v = store.get(SORT_KEY, 'recent');
    return SORTS.includes(v) ? v : 'recent';
  }
  const setSort = (v) => store.set(SORT_KEY, SORTS.includes(v) ? v : 'recent');

  // Moves the items into `target` with one write per partition. The folders they
  // leave stay listed, empty, until deleted. Answers {moved: n, moves, folders}
  // (`moves` pairs each item with its previous folder, `folders` is the kept list
  // before), {moved: 0}, or {moved: -1} when the browser refused (nothing changed).
  function moveScripts(items, target) {
    const to = cleanFolder(target);
    const moves = [...new Set(items)].filter((i) => (i.folder || '') !== to).map((i) => [i, i.folder || '']);
    if (!moves.length) return { moved: 0, moves: [] };
    const before = keptFolders();
    if (!keepFolders([...before, ...moves.map(([, f]) => f), to])) return { moved: -1, moves: [] };
    const n = lib.libSetMeta(moves.map(([i]) => i), () => ({ folder: to }));
    if (n < 0) {
      keepFolders(before);
      return { moved: -1, moves: [] };
    }
    return { moved: n, moves, folders: before };
  }

  // A new folder inside `parent`: {path, folders} or {error}.
  function createFolder(parent, typed) {
    const checked = folderFromInput(parent, typed);
    if (checked.error) return checked;
    const before = keptFolders();
    if (!keepFolders([...before, checked.path])) return { error: 'This browser could not save the folder.' };
    const open = collapsed().filter((c) => !isUnder(checked.path, c) || c === checked.path);
    setCollapsed(open);
    return { path: checked.path, folders: before };
  }

  // Renames the folder at `path` to the typed leaf: {from, to} or {error}; the same
  // path answers {from, to} with nothing written.
  function renameFolder(path, typed) {
    const checked = folderFromInput(parentOf(path), typed, true);
    if (checked.error) return checked;
    const to = checked.path;
    if (to === path) return { from: path, to };
    const scripts = lib.library.filter((i) => isUnder(i.folder, path));
    const kept = keptFolders();
    const paths = [...scripts.map((i) => i.folder), ...kept.filter((k) => isUnder(k, path))].map((p) => remapPath(p, path, to));
    if (paths.some((p) => depthOf(p) > FOLDER_LIMITS.depth)) return { error: 'Its subfolders would be nested more than 5 levels deep.' };
    if (paths.some((p) => p.length > FOLDER_LIMITS.length)) {
      return { error: 'A subfolder path would be longer than 200 characters. Choose a shorter name.' };
    }
    const keptAfter = [...kept.map((k) => remapPath(k, path, to)), to];
    if (!keepFolders(keptAfter)) return { error: MSG_NOT_SAVED };
    if (lib.libSetMeta(scripts, (i) => ({ folder: remapPath(i.folder, path, to) })) < 0) {
      keepFolders(kept);
      return { error: MSG_NOT_SAVED };
    }
    setCollapsed(collapsed().map((c) => remapPath(c, path, to)));
    return { from: path, to };
  }

  // Removes an empty folder (and its kept subfolders): {folders} or {error}.
  function dropEmptyFolder(path) {
    const before = keptFolders();
    if (!keepFolders(before.filter((k) => !isUnder(k, path)))) {
      return { error: 'Could not delete the folder: this browser could not save the change.' };
    }
    return { folders: before };
  }

  // Deletes the folder, moving everything under it up one level: {moves, folders} or {error}.
  function dissolveFolder(path) {
    const up = parentOf(path);
    const scripts = lib.library.filter((i) => isUnder(i.folder, path));
    const before = keptFolders();
    const keptAfter = before.filter((k) => k !== path).map((k) => remapPath(k, path, up));
    if (!keepFolders(keptAfter)) return { error: MSG_NOT_SAVED };
    const moves = scripts.map((i) => [i, i.folder]);
    if (lib.libSetMeta(scripts, (i) => ({ folder: remapPath(i.folder, path, up) })) < 0) {
      keepFolders(before);
      return { error: MSG_NOT_SAVED };
    }
    return { moves, folders: before };
  }

  return {
    folderKey, keptFolders, keepFolders, rememberFolder, collapsed, setCollapsed, sortSetting, setSort,
    moveScripts, createFolder, renameFolder, dropEmptyFolder, dissolveFolder,
  };
}
