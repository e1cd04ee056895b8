// Deleting scripts and putting them back. A deleted script that has (or may have) a
// copy on the account service leaves a tombstone in the account partition's outbox
// (library-removal.js); while an undo is offered those tombstones are held in memory
// and not sent.

export function createLibraryDeletes(lib) {
  // Tombstones the outbox must skip for now, by identity; never stored.
  const heldTombs = new Set();

  // Returns the delete record, or null when the browser refused the write (then
  // nothing changed).
  function libDeleteMany(items, { hold = false } = {}) {
    const record = lib.removeItems(items);
    if (record && hold) for (const e of record.entries) if (e.tomb) heldTombs.add(e.tomb);
    return record;
  }

  // Puts a delete record's items back; answers how many, or -1 when the browser
  // refused the write (then nothing changed).
  function libRestore(record) {
    return lib.restoreItems(record, { release: (tomb) => heldTombs.delete(tomb) });
  }

  function libReleaseHold(record) {
    for (const e of (record && record.entries) || []) if (e.tomb) heldTombs.delete(e.tomb);
    lib.kickSync();
  }

  return { heldTombs, libDeleteMany, libRestore, libReleaseHold };
}
