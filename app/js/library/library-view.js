// The library view: the one drawing of the script list, the folder tree and breadcrumbs,
// selection mode, drag and drop onto folders, the folder dialogs and the undo bar. The
// editor and the reader are reached only through callbacks.
//
// The view's parts share one record, `v`, made here: the library, the folders and undo
// parts, the view's own state (library-view-state.js), its elements and the callbacks.
// Its drawing is library-render.js; what it does, library-folder-actions.js and
// library-script-actions.js; its controls and keys, library-controls.js.

import { allFolders } from './folder-path.js';
import { createLibraryFolders } from './library-folders.js';
import { createLibraryUndo } from './library-undo.js';
import { undoBarListener } from './undo-bar-view.js';
import { createViewState } from './library-view-state.js';
import { renderLibrary, togglePick } from './library-render.js';
import { createFolder, deleteFolder, moveDialog, moveScripts, openFolder, renameFolder } from './library-folder-actions.js';
import { deleteScripts, duplicateScript, undoLast } from './library-script-actions.js';
import { bindControls, setSelecting } from './library-controls.js';

const $ = (id) => document.getElementById(id);
const noop = () => {};

function viewRecord({ lib, deletes, store, say, on, timers }) {
  const folders = createLibraryFolders({ lib, store });
  const filter = $('libFilter');
  const v = {
    lib,
    deletes,
    say,
    on,
    folders,
    undo: createLibraryUndo({
      lib, deletes, folders,
      setTimeout: timers.setTimeout || ((fn, ms) => setTimeout(fn, ms)),
      clearTimeout: timers.clearTimeout || ((h) => clearTimeout(h)),
      onChange: undoBarListener($('undoBar'), $('undoText')),
    }),
    vs: createViewState(),
    els: { view: $('libraryView'), list: $('scriptList'), filter, panel: $('folderPanel') },
    tellDone: (text) => say(text, false),
    refusedWrite: (what) => say(`Could not ${what}: this browser could not save the change.`, true),
    newScriptFolder: () => v.vs.folder ?? '',
    query: () => (filter ? filter.value.trim().toLowerCase() : ''),
    render: () => renderLibrary(v),
  };
  return v;
}

export function initLibraryView({
  lib, deletes, store, say = noop,
  onNewScript = noop, onEditScript = noop, onOpenScript = noop, onDemo = noop, onTemplate = noop,
  onExportScript = noop, onExportScripts = noop, onFileDrop = noop,
  timers = {},
}) {
  const on = {
    newScript: onNewScript, editScript: onEditScript, openScript: onOpenScript, demo: onDemo, template: onTemplate,
    exportScript: onExportScript, exportScripts: onExportScripts, fileDrop: onFileDrop,
  };
  const v = viewRecord({ lib, deletes, store, say, on, timers });
  const { folders, undo, vs } = v;

  bindControls(v);
  lib.connect({ render: v.render, say });

  return {
    renderLibrary: v.render,
    openFolder: (path, focusAfter) => openFolder(v, path, focusAfter),
    createFolder: (parent) => createFolder(v, parent),
    renameFolder: (path) => renameFolder(v, path),
    deleteFolder: (path) => deleteFolder(v, path),
    moveDialog: (items) => moveDialog(v, items),
    moveScripts: (items, target) => moveScripts(v, items, target),
    duplicateScript: (item) => duplicateScript(v, item),
    setSelecting: (onOff) => setSelecting(v, onOff),
    togglePick: (id, range) => togglePick(v, id, range),
    deleteScripts: (items, extra) => deleteScripts(v, items, extra),
    offerUndo: (record, text) => undo.offerUndo(record, text),
    closeUndo: undo.closeUndo,
    undoLast: () => undoLast(v),
    tellDone: v.tellDone,
    refusedWrite: v.refusedWrite,
    newScriptFolder: v.newScriptFolder,
    keptFolders: folders.keptFolders, keepFolders: folders.keepFolders, rememberFolder: folders.rememberFolder,
    allFolders: () => allFolders(lib.library, folders.keptFolders()),
    get libFolder() { return vs.folder; },
    get selecting() { return vs.selecting; },
    get undoRecord() { return undo.record; },
  };
}
