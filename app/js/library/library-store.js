// The script library's storage: one guest partition for drafts written while no
// account is shown, and one partition per account that is at once its offline cache
// and its sync outbox. The visible list is derived from the partitions after every
// change. Every mutation writes its partition before it reports success and puts
// the previous values back when the browser refuses the write.
//
// The library owns this state: what it hands out (the lists, the partitions) is read-only,
// and other modules change it through the operations below. The parts live beside it:
// items (library-items.js), partitions (partition.js, partition-merge.js), which partition
// is shown (library-account.js), removal (library-removal.js), the outbox's changes
// (outbox-ops.js) and the guest offer (guest-offer.js).
//
// Storage, clock, crypto and timers are injected so tests drive this directly.

import { createItemRules, restore, serializeItem, snapshot } from './library-items.js';
import { frozen, isObject, partitionView, readPartition, writePartition } from './partition.js';
import { createLibraryAccount, LIB_ACTIVE } from './library-account.js';
import { createRemoval } from './library-removal.js';
import { createOutboxOps } from './outbox-ops.js';
import { createGuestOffer } from './guest-offer.js';

export const LIB_GUEST = 'kv_library';
export { LIB_ACCT } from './partition.js';
export { LIB_ACTIVE };

export const MSG_NO_STORAGE_ADD =
  'there is not enough browser storage to save it (free some space, or back up and remove old scripts)';

const LOAD_STATES = ['loading', 'ready', 'error'];
const noSync = { start() {}, stop() {}, kick() {}, pullSoon() {} };

export function createLibrary(options = {}) {
  const store = options.store;
  if (!store || typeof store.get !== 'function' || typeof store.set !== 'function') {
    throw new TypeError('the library needs a store with get and set');
  }
  const rules = createItemRules(options);
  // The shown list, the chosen script, this device's drafts, the shown account partition.
  const st = {
    library: frozen([]),
    selectedId: null,
    guestAll: frozen([]),
    acct: null,
    libAuth: 'guest',
    libraryLoadState: 'loading',
  };
  // Wired later by the page: the outbox, the library view, the import, the status line.
  const wired = {
    sync: options.sync || noSync,
    render: options.render || (() => {}),
    cancelImport: options.cancelImport || (() => {}),
    say: options.say || (() => {}),
  };

  const guestItems = () => st.guestAll.filter((i) => !i.serverId);
  const inAcct = (item) => !!st.acct && st.acct.scripts.includes(item);
  const inGuest = (item) => st.guestAll.includes(item);
  const acctVisible = () => !!st.acct && (st.libAuth === 'account' || st.libAuth === 'offline');
  const homeOf = (item) => (inAcct(item) ? 'acct' : inGuest(item) ? 'guest' : null);

  function persistGuest() {
    const ok = store.set(LIB_GUEST, st.guestAll.map(serializeItem));
    if (ok) for (const s of st.guestAll) delete s._unsaved;
    return ok;
  }

  const persistAcct = () => (st.acct ? writePartition(store, st.acct) : false);

  function rebuildLibrary() {
    st.library = frozen(acctVisible() ? [...st.acct.scripts, ...guestItems()] : guestItems());
    if (st.selectedId != null && !st.library.some((i) => i.id === st.selectedId)) st.selectedId = null;
    return st.library;
  }

  const core = { st, store, rules, wired, guestItems, inAcct, acctVisible, persistGuest, persistAcct, rebuildLibrary };
  const account = createLibraryAccount(core, options);
  const removal = createRemoval(core);
  const outbox = createOutboxOps(core);
  const offer = createGuestOffer(core);

  function load() {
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
    if (changed) persistGuest();
    const active = store.get(LIB_ACTIVE, '');
    if (typeof active === 'string' && active) {
      st.acct = readPartition(store, active, rules.prepItem);
      st.libAuth = 'pending';
    } else {
      st.acct = null;
      st.libAuth = 'guest';
    }
    st.libraryLoadState = 'loading';
    rebuildLibrary();
  }

  // ---- mutations -------------------------------------------------------------------

  // Sets the lists to their next values and writes them; a refused write puts them back.
  function commit(toAcct, next) {
    const owner = toAcct ? st.acct : st;
    const field = toAcct ? 'scripts' : 'guestAll';
    const before = owner[field];
    owner[field] = frozen(next(before));
    if ((toAcct ? persistAcct : persistGuest)()) return true;
    owner[field] = before;
    return false;
  }

  function markNew(item, toAcct) {
    if (toAcct) {
      item.dirty = true;
      item.edits = 1;
    }
    return item;
  }

  function addCleaned(entry) {
    const toAcct = acctVisible();
    const item = markNew(rules.newItem(entry), toAcct);
    if (!commit(toAcct, (list) => [...list, item])) return null;
    rebuildLibrary();
    wired.sync.kick();
    return item;
  }

  function libAdd(entry) {
    return addCleaned(rules.cleanContent(entry || {}));
  }

  // Many new scripts in one write (a restore): all of them are stored, or none.
  function libAddMany(entries) {
    const toAcct = acctVisible();
    const items = entries.map((entry) => markNew(rules.newItem(rules.cleanContent(entry)), toAcct));
    if (!commit(toAcct, (list) => [...list, ...items])) return null;
    rebuildLibrary();
    wired.sync.kick();
    wired.render();
    return items;
  }

  function libEdit(item, patch) {
    const home = homeOf(item);
    if (!home) return false;
    const snap = snapshot(item);
    try {
      rules.applyPatch(item, patch || {});
    } catch (err) {
      restore(item, snap);
      throw err;
    }
    item.localUpdated = rules.now();
    if (home === 'acct') {
      item.dirty = true;
      item.edits = (item.edits || 0) + 1;
      item.syncError = null;
      delete item.metaOnly;
    }
    if (!(home === 'acct' ? persistAcct() : persistGuest())) {
      restore(item, snap);
      return false;
    }
    wired.sync.kick();
    return true;
  }

  function libSetMeta(items, patchOf) {
    const changed = [];
    let acctTouched = false;
    let guestTouched = false;
    for (const item of new Set(items || [])) {
      const home = homeOf(item);
      if (!home) continue;
      const patch = (patchOf && patchOf(item)) || {};
      const change = {};
      if ('folder' in patch) {
        const folder = rules.cleanFolder(patch.folder);
        if (folder !== (item.folder || '')) change.folder = folder;
      }
      if ('pinned' in patch && !!patch.pinned !== !!item.pinned) change.pinned = !!patch.pinned;
      if (!Object.keys(change).length) continue;
      changed.push([item, snapshot(item)]);
      Object.assign(item, change);
      if (home === 'acct') {
        item.metaOnly = item.dirty ? !!item.metaOnly : true;
        item.dirty = true;
        item.edits = (item.edits || 0) + 1;
        item.syncError = null;
        acctTouched = true;
      } else {
        guestTouched = true;
      }
    }
    if (!changed.length) return 0;
    const ok = (!acctTouched || persistAcct()) && (!guestTouched || persistGuest());
    if (!ok) {
      for (const [item, snap] of changed) restore(item, snap);
      if (acctTouched) persistAcct();
      if (guestTouched) persistGuest();
      return -1;
    }
    rebuildLibrary();
    wired.sync.kick();
    return changed.length;
  }

  // The user's explicit choice to keep a script for this session when the browser
  // will not store it. Nothing is written.
  function libKeepUnsaved(item, patch) {
    const home = homeOf(item);
    if (patch && home) {
      rules.applyPatch(item, patch);
      delete item.metaOnly;
    } else {
      if (patch) rules.applyPatch(item, patch);
      else if (item.rich != null) item.rich = rules.sanitizeRich(item.rich);
      item.cid = rules.newCid();
      rules.prepItem(item);
      item.count = rules.wordCountOf(item);
      if (acctVisible()) st.acct.scripts = frozen([...st.acct.scripts, item]);
      else st.guestAll = frozen([...st.guestAll, item]);
    }
    item._unsaved = true;
    if (inAcct(item)) {
      item.dirty = true;
      item.edits = (item.edits || 0) + 1;
    }
    rebuildLibrary();
    wired.sync.kick();
    return item;
  }

  // The one way imports, the demo script, duplicates and new scripts enter the
  // library. Throws when the browser refuses the write, so no caller can report a
  // script as added that a reload would lose.
  function addToLibrary(entry, chosen) {
    const clean = rules.cleanContent({ ...(entry || {}), name: (entry || {}).name });
    clean.count = rules.wordCountOf(clean);
    if (!clean.count) return null;
    const item = addCleaned(clean);
    if (!item) throw new Error(MSG_NO_STORAGE_ADD);
    if (chosen) st.selectedId = item.id;
    wired.render();
    return item;
  }

  function pendingSyncCount() {
    if (!acctVisible()) return 0;
    return st.acct.scripts.filter((s) => s.dirty).length + st.acct.tombstones.length;
  }

  // The chosen script, by page-load id (null for none).
  function select(id) {
    st.selectedId = id ?? null;
    return st.selectedId;
  }

  function setLoadState(state) {
    if (!LOAD_STATES.includes(state)) throw new RangeError(`not a library load state: ${state}`);
    st.libraryLoadState = state;
  }

  return Object.freeze({
    load,
    show: account.show,
    rebuildLibrary,
    libAdd,
    libAddMany,
    libEdit,
    libSetMeta,
    libKeepUnsaved,
    addToLibrary,
    pendingSyncCount,
    libAccount: account.libAccount,
    guestOffer: offer.guestOffer,
    keepGuestOffer: offer.keepGuestOffer,
    addGuestOfferToAccount: offer.addGuestOfferToAccount,
    mergeFallback: account.mergeFallback,
    removeItems: removal.removeItems,
    restoreItems: removal.restoreItems,
    select,
    setLoadState,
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
    guestItems,
    inAcct,
    acctVisible,
    get library() { return st.library; },
    get selectedId() { return st.selectedId; },
    itemById: (id) => st.library.find((i) => i.id === id) || null,
    selectedItem: () => st.library.find((i) => i.id === st.selectedId) || null,
    get guestAll() { return st.guestAll; },
    get acct() { return partitionView(st.acct); },
    get libAuth() { return st.libAuth; },
    // The partition new scripts go to: the shown account's key, or null for this device.
    shownPartition: () => (acctVisible() ? st.acct.key : null),
    get libraryLoadState() { return st.libraryLoadState; },
    kickSync() { wired.sync.kick(); },
    connect(parts = {}) {
      for (const name of Object.keys(wired)) if (parts[name]) wired[name] = parts[name];
    },
  });
}
