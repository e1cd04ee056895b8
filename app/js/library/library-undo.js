// The one undo the library offers at a time: deleted scripts (their tombstones held
// until the offer ends), folder moves, the kept folder list and the viewed folder.
// Timers are passed in; the bar itself is drawn by whoever listens to `onChange`.

export const UNDO_MS = 10_000;
export const MSG_UNDO_REFUSED = 'Could not undo: this browser could not save the change.';

export function deletedText(items) {
  return items.length === 1 ? `Deleted “${items[0].name}”.` : `Deleted ${items.length} scripts.`;
}

export function deleteRefusedText(items) {
  return items.length === 1
    ? `Could not delete “${items[0].name}”: this browser could not save the change.`
    : 'Could not delete these scripts: this browser could not save the change.';
}

export function restoredText(record) {
  const entries = record.entries || [];
  if (!entries.length) return 'Undone.';
  let text = entries.length === 1 ? `Restored “${entries[0].item.name}”.` : `Restored ${entries.length} scripts.`;
  const n = record.recreated || 0;
  if (n === 1) text += ' One had already been deleted on the server; it comes back as a new copy and syncs again.';
  else if (n > 1) text += ` ${n} had already been deleted on the server; they come back as new copies and sync again.`;
  return text;
}

export function createLibraryUndo({ lib, deletes, folders, setTimeout: setT = setTimeout, clearTimeout: clearT = clearTimeout, onChange = () => {} }) {
  let record = null;
  let timer = null;

  function forget() {
    if (timer !== null) clearT(timer);
    timer = null;
    const r = record;
    record = null;
    return r;
  }

  function closeUndo() {
    const r = forget();
    if (!r) return;
    if (r.entries && r.entries.length) deletes.libReleaseHold(r);
    onChange(null);
  }

  function offerUndo(rec, text) {
    closeUndo();
    rec.partition = folders.folderKey();
    record = rec;
    // Each offer owns its timer: an earlier offer's timer can never close a later one.
    const mine = rec;
    timer = setT(() => {
      if (record === mine) closeUndo();
    }, UNDO_MS);
    onChange(rec, text);
  }

  // Closes the offer when it belongs to another partition than the one shown.
  function checkPartition() {
    if (record && record.partition !== folders.folderKey()) closeUndo();
  }

  // Answers null when there was nothing to undo, else {ok, text, bad, items, view}
  // (`items`: the scripts back in place, `view`: the viewed folder to go back to).
  function undoLast() {
    if (!record) return null;
    if (record.partition !== folders.folderKey()) {
      closeUndo();
      return null;
    }
    const r = forget();
    onChange(null);
    let failed = false;
    const items = [];
    if (r.entries && r.entries.length) {
      if (deletes.libRestore(r) < 0) {
        deletes.libReleaseHold(r);
        failed = true;
      } else {
        for (const e of r.entries) if (lib.library.includes(e.item)) items.push(e.item);
      }
    }
    if (!failed && r.moves && r.moves.length) {
      const back = new Map(r.moves);
      const present = r.moves.map(([i]) => i).filter((i) => lib.library.includes(i));
      if (lib.libSetMeta(present, (i) => ({ folder: back.get(i) })) < 0) failed = true;
      else items.push(...present);
    }
    if (!failed && r.folders && !folders.keepFolders(r.folders)) failed = true;
    lib.rebuildLibrary();
    if (failed) return { ok: false, text: MSG_UNDO_REFUSED, bad: true, items: [] };
    return { ok: true, text: restoredText(r), bad: false, items, view: 'view' in r ? r.view : undefined };
  }

  return {
    offerUndo, closeUndo, undoLast, checkPartition,
    get record() { return record; },
  };
}
