// The library's own state and writers, one record (`core`) that the library's parts are
// handed: the shown list, the chosen script, this device's drafts, the shown account
// partition, and the parts the page wires in later.

import { createItemRules, serializeItem } from './library-items.js';
import { frozen, writePartition } from './partition.js';

export const LIB_GUEST = 'kv_library';

const noSync = { start() {}, stop() {}, kick() {}, pullSoon() {} };

export function createCore(options) {
  const store = options.store;
  if (!store || typeof store.get !== 'function' || typeof store.set !== 'function') {
    throw new TypeError('the library needs a store with get and set');
  }
  const core = {
    st: {
      library: frozen([]),
      selectedId: null,
      guestAll: frozen([]),
      acct: null,
      libAuth: 'guest',
      libraryLoadState: 'loading',
    },
    store,
    rules: createItemRules(options),
    // Connected later by the page (lib.connect): the outbox, the library view and the import are
    // each built over the library, so they join it once built; until then they do nothing.
    wired: {
      sync: options.sync || noSync,
      render: options.render || (() => {}),
      cancelImport: options.cancelImport || (() => {}),
      say: options.say || (() => {}),
    },
  };
  core.guestItems = () => guestItems(core.st);
  core.inAcct = (item) => inAcct(core.st, item);
  core.acctVisible = () => acctVisible(core.st);
  core.persistGuest = () => persistGuest(core);
  core.persistAcct = () => (core.st.acct ? writePartition(store, core.st.acct) : false);
  core.rebuildLibrary = () => rebuildLibrary(core.st);
  return core;
}

export const guestItems = (st) => st.guestAll.filter((i) => !i.serverId);
export const inAcct = (st, item) => !!st.acct && st.acct.scripts.includes(item);
export const acctVisible = (st) => !!st.acct && (st.libAuth === 'account' || st.libAuth === 'offline');

// Where an item lives: 'acct', 'guest', or null for one the library does not hold.
export const homeOf = (st, item) => (inAcct(st, item) ? 'acct' : st.guestAll.includes(item) ? 'guest' : null);

function persistGuest(core) {
  const { st } = core;
  const ok = core.store.set(LIB_GUEST, st.guestAll.map(serializeItem));
  if (ok) for (const s of st.guestAll) delete s._unsaved;
  return ok;
}

// The shown list: the shown account's scripts and this device's drafts; a chosen script
// that is no longer in it is no longer chosen.
export function rebuildLibrary(st) {
  st.library = frozen(acctVisible(st) ? [...st.acct.scripts, ...guestItems(st)] : guestItems(st));
  if (st.selectedId != null && !st.library.some((i) => i.id === st.selectedId)) st.selectedId = null;
  return st.library;
}
