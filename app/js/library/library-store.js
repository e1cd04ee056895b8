// The script library's storage: one guest partition for drafts written while no
// account is shown, and one partition per account that is at once its offline cache
// and its sync outbox. The visible list is derived from the partitions after every
// change. Every mutation writes its partition before it reports success and puts
// the previous values back when the browser refuses the write.
//
// The library owns this state (one record, library-core.js): what it hands out (the lists,
// the partitions) is read-only, and other modules change it through the operations below.
// The parts live beside it: loading (library-load.js), the mutations (library-edits.js),
// items (library-items.js), partitions (partition.js, partition-merge.js), which partition
// is shown (library-account.js), removal (library-removal.js), the outbox's changes
// (outbox-ops.js) and the guest offer (guest-offer.js).
//
// Storage, clock, crypto and timers are passed in so tests drive this directly.

import { partitionView, readPartition } from './partition.js';
import { createCore, LIB_GUEST } from './library-core.js';
import { loadLibrary } from './library-load.js';
import { addToLibrary, libAdd, libAddMany, libEdit, libKeepUnsaved, libSetMeta, MSG_NO_STORAGE_ADD } from './library-edits.js';
import { createLibraryAccount, LIB_ACTIVE } from './library-account.js';
import { createRemoval } from './library-removal.js';
import { createOutboxOps } from './outbox-ops.js';
import { createGuestOffer } from './guest-offer.js';

export { LIB_GUEST, MSG_NO_STORAGE_ADD, LIB_ACTIVE };
export { LIB_ACCT } from './partition.js';

const LOAD_STATES = ['loading', 'ready', 'error'];

function pendingSyncCount(core) {
  if (!core.acctVisible()) return 0;
  return core.st.acct.scripts.filter((s) => s.dirty).length + core.st.acct.tombstones.length;
}

function setLoadState(st, state) {
  if (!LOAD_STATES.includes(state)) throw new RangeError(`not a library load state: ${state}`);
  st.libraryLoadState = state;
}

export function createLibrary(options = {}) {
  const core = createCore(options);
  const { st, store, rules, wired } = core;
  const account = createLibraryAccount(core, options);
  const removal = createRemoval(core);
  const outbox = createOutboxOps(core);
  const offer = createGuestOffer(core);

  return Object.freeze({
    load: () => loadLibrary(core),
    show: account.show,
    rebuildLibrary: core.rebuildLibrary,
    libAdd: (entry) => libAdd(core, entry),
    libAddMany: (entries) => libAddMany(core, entries),
    libEdit: (item, patch) => libEdit(core, item, patch),
    libSetMeta: (items, patchOf) => libSetMeta(core, items, patchOf),
    libKeepUnsaved: (item, patch) => libKeepUnsaved(core, item, patch),
    addToLibrary: (entry, chosen) => addToLibrary(core, entry, chosen),
    pendingSyncCount: () => pendingSyncCount(core),
    libAccount: account.libAccount,
    guestOffer: offer.guestOffer,
    keepGuestOffer: offer.keepGuestOffer,
    addGuestOfferToAccount: offer.addGuestOfferToAccount,
    mergeFallback: account.mergeFallback,
    removeItems: removal.removeItems,
    restoreItems: removal.restoreItems,
    // The chosen script, by page-load id (null for none).
    select(id) {
      st.selectedId = id ?? null;
      return st.selectedId;
    },
    setLoadState: (state) => setLoadState(st, state),
    // For the outbox.
    applyServerRows: outbox.applyServerRows,
    addScript: outbox.addScript,
    dropScript: outbox.dropScript,
    addTombstone: outbox.addTombstone,
    dropTombstone: outbox.dropTombstone,
    writePartition: outbox.writePartition,
    prepItem: rules.prepItem,
    newCid: rules.newCid,
    readPartition: (key) => partitionView(readPartition(store, key, rules.prepItem)),
    guestItems: core.guestItems,
    inAcct: core.inAcct,
    acctVisible: core.acctVisible,
    get library() { return st.library; },
    get selectedId() { return st.selectedId; },
    itemById: (id) => st.library.find((i) => i.id === id) || null,
    selectedItem: () => st.library.find((i) => i.id === st.selectedId) || null,
    get guestAll() { return st.guestAll; },
    get acct() { return partitionView(st.acct); },
    get libAuth() { return st.libAuth; },
    // The partition new scripts go to: the shown account's key, or null for this device.
    shownPartition: () => (core.acctVisible() ? st.acct.key : null),
    get libraryLoadState() { return st.libraryLoadState; },
    kickSync() { wired.sync.kick(); },
    connect(parts = {}) {
      for (const name of Object.keys(wired)) if (parts[name]) wired[name] = parts[name];
    },
  });
}
