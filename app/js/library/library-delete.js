// Deleting scripts and putting them back. A deleted script that has (or may have) a
// copy on the account service leaves a tombstone in the account partition's outbox;
// while an undo is offered those tombstones are held in memory and not sent.

import { ITEM_FIELDS } from './library-store.js';

export function createLibraryDeletes(lib) {
  // Tombstones the outbox must skip for now, by identity; never stored.
  const heldTombs = new Set();

  function tombFor(item) {
    if (item.serverId) return { serverId: item.serverId, base: item.rev ?? null, name: item.name };
    if (item.sent) return { serverId: item.cid, base: null, name: item.name };
    return null;
  }

  function writeTouched(acctTouched, guestTouched) {
    return (!acctTouched || lib.persistAcct()) && (!guestTouched || lib.persistGuest());
  }

  // Returns the delete record, or null when the browser refused the write (then
  // nothing changed).
  function libDeleteMany(items, { hold = false } = {}) {
    const acct = lib.acct;
    const acctScripts = acct ? acct.scripts.slice() : null;
    const acctTombs = acct ? acct.tombstones.slice() : null;
    const guestBefore = lib.guestAll.slice();
    const entries = [];
    let acctTouched = false;
    let guestTouched = false;
    for (const item of new Set(items || [])) {
      if (lib.inAcct(item)) {
        const index = acct.scripts.indexOf(item);
        const tomb = tombFor(item);
        acct.scripts.splice(index, 1);
        if (tomb) {
          acct.tombstones.push(tomb);
          if (hold) heldTombs.add(tomb);
        }
        entries.push({ item, part: acct, index, tomb });
        acctTouched = true;
      } else if (lib.guestAll.includes(item)) {
        const index = lib.guestAll.indexOf(item);
        lib.guestAll.splice(index, 1);
        entries.push({ item, part: null, index, tomb: null });
        guestTouched = true;
      }
    }
    if (!entries.length) return { entries };
    if (!writeTouched(acctTouched, guestTouched)) {
      if (acct) {
        acct.scripts = acctScripts;
        acct.tombstones = acctTombs;
      }
      lib.guestAll = guestBefore;
      for (const e of entries) if (e.tomb) heldTombs.delete(e.tomb);
      if (acctTouched) lib.persistAcct();
      if (guestTouched) lib.persistGuest();
      return null;
    }
    lib.rebuildLibrary();
    lib.kickSync();
    return { entries };
  }

  // Puts a delete record's items back; answers how many, or -1 when the browser
  // refused the write (then nothing changed).
  function libRestore(record) {
    const acct = lib.acct;
    const acctScripts = acct ? acct.scripts.slice() : null;
    const acctTombs = acct ? acct.tombstones.slice() : null;
    const guestBefore = lib.guestAll.slice();
    const snaps = [];
    let put = 0;
    let recreated = 0;
    let acctTouched = false;
    let guestTouched = false;
    const entries = (record && record.entries) || [];
    for (let i = entries.length - 1; i >= 0; i--) {
      const { item, part, index, tomb } = entries[i];
      if (part) {
        if (part !== acct || !lib.acctVisible()) continue;
        if (acct.scripts.includes(item)) continue;
        if (tomb) {
          const at = acct.tombstones.indexOf(tomb);
          if (at >= 0) {
            acct.tombstones.splice(at, 1);
          } else {
            // The delete already reached the service: the words come back as a new script.
            const snap = {};
            for (const f of ITEM_FIELDS) snap[f] = item[f];
            snaps.push([item, snap]);
            delete item.serverId;
            delete item.updated;
            item.cid = lib.newCid();
            item.rev = null;
            item.sent = false;
            item.dirty = true;
            item.edits = (item.edits || 0) + 1;
            item.syncError = null;
            item.metaOnly = false;
            recreated++;
          }
          heldTombs.delete(tomb);
        }
        acct.scripts.splice(Math.min(index, acct.scripts.length), 0, item);
        acctTouched = true;
      } else {
        if (lib.guestAll.includes(item)) continue;
        lib.guestAll.splice(Math.min(index, lib.guestAll.length), 0, item);
        guestTouched = true;
      }
      put++;
    }
    if (!writeTouched(acctTouched, guestTouched)) {
      if (acct) {
        acct.scripts = acctScripts;
        acct.tombstones = acctTombs;
      }
      lib.guestAll = guestBefore;
      for (const [item, snap] of snaps) {
        for (const f of ITEM_FIELDS) {
          if (snap[f] === undefined) delete item[f];
          else item[f] = snap[f];
        }
      }
      if (acct) lib.persistAcct();
      lib.persistGuest();
      return -1;
    }
    if (record) record.recreated = recreated;
    lib.rebuildLibrary();
    lib.kickSync();
    return put;
  }

  function libReleaseHold(record) {
    for (const e of (record && record.entries) || []) if (e.tomb) heldTombs.delete(e.tomb);
    lib.kickSync();
  }

  return { heldTombs, libDeleteMany, libRestore, libReleaseHold };
}
