// Taking scripts out of their partitions and putting them back, for the library's delete and
// undo. A removed script that has (or may have) a copy on the account service leaves a
// tombstone in the account partition; both changes are written before they count.

import { snapshot, restore } from './library-items.js';
import { frozen, insertAt, partitionView, without } from './partition.js';

export function tombstoneFor(item) {
  if (item.serverId) return { serverId: item.serverId, base: item.rev ?? null, name: item.name };
  if (item.sent) return { serverId: item.cid, base: null, name: item.name };
  return null;
}

// `core` is the library's own state and writers (library-store.js).
export function createRemoval(core) {
  const { st, rules, wired } = core;

  function saveOf() {
    const acct = st.acct;
    return { acct, scripts: acct && acct.scripts, tombstones: acct && acct.tombstones, guest: st.guestAll };
  }

  function putBack(saved) {
    if (saved.acct) {
      saved.acct.scripts = saved.scripts;
      saved.acct.tombstones = saved.tombstones;
    }
    st.guestAll = saved.guest;
  }

  function writeTouched(acctTouched, guestTouched) {
    return (!acctTouched || core.persistAcct()) && (!guestTouched || core.persistGuest());
  }

  // The removal record ({entries: [{item, part, index, tomb}]}), or null when the browser
  // refused the write (then nothing changed).
  function removeItems(items) {
    const saved = saveOf();
    const acct = saved.acct;
    const entries = [];
    let acctTouched = false;
    let guestTouched = false;
    for (const item of new Set(items || [])) {
      if (core.inAcct(item)) {
        const index = acct.scripts.indexOf(item);
        const tomb = tombstoneFor(item);
        acct.scripts = without(acct.scripts, item);
        if (tomb) acct.tombstones = frozen([...acct.tombstones, tomb]);
        entries.push({ item, part: partitionView(acct), index, tomb });
        acctTouched = true;
      } else if (st.guestAll.includes(item)) {
        const index = st.guestAll.indexOf(item);
        st.guestAll = without(st.guestAll, item);
        entries.push({ item, part: null, index, tomb: null });
        guestTouched = true;
      }
    }
    if (!entries.length) return { entries };
    if (!writeTouched(acctTouched, guestTouched)) {
      putBack(saved);
      if (acctTouched) core.persistAcct();
      if (guestTouched) core.persistGuest();
      return null;
    }
    core.rebuildLibrary();
    wired.sync.kick();
    return { entries };
  }

  // Puts a removal record's items back, last first; answers how many, or -1 when the browser
  // refused the write (then nothing changed). `release(tomb)` hears of each tombstone taken
  // back. A tombstone already gone means the delete reached the service: the words come back
  // as a new script.
  function restoreItems(record, { release = () => {} } = {}) {
    const saved = saveOf();
    const acct = saved.acct;
    const snaps = [];
    let put = 0;
    let recreated = 0;
    let acctTouched = false;
    let guestTouched = false;
    const entries = (record && record.entries) || [];
    for (let i = entries.length - 1; i >= 0; i--) {
      const { item, part, index, tomb } = entries[i];
      if (part) {
        if (part !== partitionView(acct) || !core.acctVisible()) continue;
        if (acct.scripts.includes(item)) continue;
        if (tomb) {
          if (acct.tombstones.includes(tomb)) {
            acct.tombstones = without(acct.tombstones, tomb);
          } else {
            snaps.push([item, snapshot(item)]);
            delete item.serverId;
            delete item.updated;
            item.cid = rules.newCid();
            item.rev = null;
            item.sent = false;
            item.dirty = true;
            item.edits = (item.edits || 0) + 1;
            item.syncError = null;
            item.metaOnly = false;
            recreated++;
          }
          release(tomb);
        }
        acct.scripts = insertAt(acct.scripts, index, item);
        acctTouched = true;
      } else {
        if (st.guestAll.includes(item)) continue;
        st.guestAll = insertAt(st.guestAll, index, item);
        guestTouched = true;
      }
      put++;
    }
    if (!writeTouched(acctTouched, guestTouched)) {
      putBack(saved);
      for (const [item, snap] of snaps) restore(item, snap);
      if (acct) core.persistAcct();
      core.persistGuest();
      return -1;
    }
    if (record) record.recreated = recreated;
    core.rebuildLibrary();
    wired.sync.kick();
    return put;
  }

  return { removeItems, restoreItems };
}
