// Reading the library at page load: this device's drafts (cleaned, given a cid, written
// back when that changed them) and the partition that was shown last.

import { frozen, isObject, readPartition } from './partition.js';
import { LIB_GUEST } from './library-core.js';
import { LIB_ACTIVE } from './library-account.js';

export function loadLibrary(core) {
  const { st, store, rules } = core;
  const raw = store.get(LIB_GUEST, []);
  let changed = false;
  st.guestAll = frozen((Array.isArray(raw) ? raw : []).filter(isObject).map((s) => {
    const item = { ...s };
    const before = item.name;
    rules.prepItem(item);
    if (item.name !== before) changed = true;
    if (!item.serverId && !item.cid) {
      item.cid = rules.newCid();
      changed = true;
    }
    return item;
  }));
  if (changed) core.persistGuest();
  const active = store.get(LIB_ACTIVE, '');
  if (typeof active === 'string' && active) {
    st.acct = readPartition(store, active, rules.prepItem);
    st.libAuth = 'pending';
  } else {
    st.acct = null;
    st.libAuth = 'guest';
  }
  st.libraryLoadState = 'loading';
  core.rebuildLibrary();
}
