// The script library's storage: one guest partition for drafts written while no
// account is shown, and one partition per account that is at once its offline cache
// and its sync outbox. The visible list is derived from the partitions after every
// change. Every mutation writes its partition before it reports success and puts
// the previous values back when the browser refuses the write.
//
// Storage, clock, crypto and timers are injected so tests drive this directly.

import { cleanScriptName as defaultCleanName } from '../names.js';
import { cleanFolder as defaultCleanFolder } from './folder-path.js';
import { sanitizeRich as defaultSanitize, wordCountOf as defaultWordCount } from './rich-text.js';
import { keyFor as defaultKeyFor, emailKey as defaultEmailKey, hasAccountKey } from './account-key.js';

export const LIB_GUEST = 'kv_library';
export const LIB_ACCT = 'ov_lib:';
export const LIB_ACTIVE = 'ov_lib_active';
export const GUEST_OFFER_OFF = 'ov_guest_offer_off:';
export const OFFLINE_FALLBACK_MS = 6000;

export const ITEM_FIELDS = Object.freeze([
  'cid', 'serverId', 'name', 'rich', 'text', 'count', 'updated', 'localUpdated', 'rev',
  'dirty', 'sent', 'edits', 'syncError', 'folder', 'pinned', 'metaOnly',
]);

export const MSG_NO_STORAGE_ADD =
  'there is not enough browser storage to save it (free some space, or back up and remove old scripts)';
export const MSG_OFFER_REFUSED = 'This browser could not save the change, so the scripts stay on this device.';

export function guestOfferText(n) {
  return n === 1
    ? `${n} script on this device isn’t in your account yet.`
    : `${n} scripts on this device aren’t in your account yet.`;
}

export function offerAddedText(n) {
  return n === 1 ? `Added ${n} script to your account.` : `Added ${n} scripts to your account.`;
}

// The stored form of an item: the item fields in order, leaving out undefined, null
// and false (0 and "" are written), then the page-load id.
export function serializeItem(item) {
  const out = {};
  for (const f of ITEM_FIELDS) {
    const v = item[f];
    if (v === undefined || v === null || v === false) continue;
    out[f] = v;
  }
  out.id = item.id;
  return out;
}

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

const noSync = { start() {}, stop() {}, kick() {}, pullSoon() {} };

// a's folder and pin agree with b's, where b carries them at all: a server that
// predates folders sends neither, and must not undo a move made here.
export function sameMeta(a, b) {
  const folderOk = b.folder === undefined || (a.folder || '') === b.folder;
  const pinOk = b.pinned === undefined || !!a.pinned === !!b.pinned;
  return folderOk && pinOk;
}

export function sameContent(a, b) {
  return a.name === b.name && (a.rich ?? null) === (b.rich ?? null)
    && (a.text ?? null) === (b.text ?? null) && sameMeta(a, b);
}

export function createLibrary(options = {}) {
  const store = options.store;
  if (!store || typeof store.get !== 'function' || typeof store.set !== 'function') {
    throw new TypeError('the library needs a store with get and set');
  }
  // The shown list, the page-load id counter and the chosen script belong here.
  const state = { library: [], nextId: 1, selectedId: null };
  const now = options.now || (() => Date.now());
  const cryptoImpl = 'crypto' in options ? options.crypto : globalThis.crypto;
  const random = options.random || Math.random;
  const setTimer = options.setTimeout || ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = options.clearTimeout || ((h) => clearTimeout(h));
  const cleanScriptName = options.cleanScriptName || defaultCleanName;
  const cleanFolder = options.cleanFolder || defaultCleanFolder;
  const wordCountOf = options.wordCountOf || defaultWordCount;
  const sanitizeRich = options.sanitizeRich || defaultSanitize;
  const keyFor = (user) => defaultKeyFor(user, cryptoImpl);
  const emailKey = (email) => defaultEmailKey(email, cryptoImpl);

  // Wired later by the page: the outbox, the library view, the import, the status line.
  let sync = options.sync || noSync;
  let render = options.render || (() => {});
  let cancelImport = options.cancelImport || (() => {});
  let say = options.say || (() => {});

  let guestAll = [];
  let acct = null;
  let libAuth = 'guest';
  let libraryLoadState = 'loading';
  let offlineTimer = null;
  let authGen = 0;

  // ---- items -------------------------------------------------------------------

  function newCid() {
    if (cryptoImpl && typeof cryptoImpl.randomUUID === 'function') {
      return 'c' + cryptoImpl.randomUUID().replace(/-/g, '').slice(0, 24);
    }
    const frac = () => random().toString(36).split('.')[1] || '0';
    return 'c' + (now().toString(36) + frac() + frac()).slice(0, 24);
  }

  function prepItem(item) {
    item.name = cleanScriptName(item.name);
    item.folder = cleanFolder(item.folder);
    item.pinned = !!item.pinned;
    item.id = state.nextId++;
    return item;
  }

  // Rich text enters the library only through the sanitiser; a change that sets
  // rich text leaves no plain text beside it.
  function cleanContent(patch) {
    const out = { ...patch };
    if ('name' in out) out.name = cleanScriptName(out.name);
    if ('folder' in out) out.folder = cleanFolder(out.folder);
    if (out.rich != null) {
      out.rich = sanitizeRich(out.rich);
      delete out.text;
    }
    return out;
  }

  function applyPatch(item, patch) {
    const clean = cleanContent(patch);
    for (const [k, v] of Object.entries(clean)) {
      if (v === undefined) delete item[k];
      else item[k] = v;
    }
    if (clean.rich != null) delete item.text;
    item.count = wordCountOf(item);
  }

  function snapshot(item) {
    const snap = {};
    for (const f of ITEM_FIELDS) snap[f] = item[f];
    return snap;
  }

  function restore(item, snap) {
    for (const f of ITEM_FIELDS) {
      if (snap[f] === undefined) delete item[f];
      else item[f] = snap[f];
    }
  }

  // ---- partitions ----------------------------------------------------------------

  function emptyPartition(key) {
    return { key, cursor: 0, mode: null, scripts: [], tombstones: [], valid: false };
  }

  function readPartition(key) {
    const raw = store.get(LIB_ACCT + key, null);
    if (!isObject(raw) || !Array.isArray(raw.scripts)) return emptyPartition(key);
    const cursor = typeof raw.cursor === 'number' && Number.isFinite(raw.cursor) ? raw.cursor : 0;
    const mode = raw.mode === 'legacy' || raw.mode === 'v2' ? raw.mode : null;
    const scripts = raw.scripts.filter(isObject).map((s) => prepItem({ ...s }));
    const tombstones = Array.isArray(raw.tombstones)
      ? raw.tombstones.filter((t) => isObject(t) && typeof t.serverId === 'string' && t.serverId)
        .map((t) => ({ serverId: t.serverId, base: t.base ?? null, name: t.name }))
      : [];
    return { key, cursor, mode, scripts, tombstones, valid: true };
  }

  function writePartition(part) {
    const ok = store.set(LIB_ACCT + part.key, {
      v: 1,
      cursor: part.cursor,
      mode: part.mode,
      scripts: part.scripts.map(serializeItem),
      tombstones: part.tombstones.map((t) => ({ serverId: t.serverId, base: t.base ?? null, name: t.name })),
    });
    if (ok) {
      part.valid = true;
      for (const s of part.scripts) delete s._unsaved;
    }
    return ok;
  }

  function removeEntry(key) {
    if (typeof store.remove === 'function') return store.remove(key);
    return store.set(key, null);
  }

  function persistGuest() {
    const ok = store.set(LIB_GUEST, guestAll.map(serializeItem));
    if (ok) for (const s of guestAll) delete s._unsaved;
    return ok;
  }

  function persistAcct() {
    return acct ? writePartition(acct) : false;
  }

  function guestItems() {
    return guestAll.filter((i) => !i.serverId);
  }

  function inAcct(item) {
    return !!acct && acct.scripts.includes(item);
  }

  function inGuest(item) {
    return guestAll.includes(item);
  }

  function acctVisible() {
    return !!acct && (libAuth === 'account' || libAuth === 'offline');
  }

  function persistHome(item) {
    if (inAcct(item)) return persistAcct();
    if (inGuest(item)) return persistGuest();
    return false;
  }

  function rebuildLibrary() {
    state.library = acctVisible() ? [...acct.scripts, ...guestItems()] : guestItems();
    if (state.selectedId != null && !state.library.some((i) => i.id === state.selectedId)) {
      state.selectedId = null;
    }
    return state.library;
  }

  function load() {
    const raw = store.get(LIB_GUEST, []);
    let changed = false;
    guestAll = (Array.isArray(raw) ? raw : []).filter(isObject).map((s) => {
      const item = { ...s };
      const before = item.name;
      prepItem(item);
      if (item.name !== before) changed = true;
      if (!item.serverId && !item.cid) {
        item.cid = newCid();
        changed = true;
      }
      return item;
    });
    if (changed) persistGuest();
    const active = store.get(LIB_ACTIVE, '');
    if (typeof active === 'string' && active) {
      acct = readPartition(active);
      libAuth = 'pending';
    } else {
      acct = null;
      libAuth = 'guest';
    }
    libraryLoadState = 'loading';
    rebuildLibrary();
  }

  // ---- which partition is shown ------------------------------------------------------

  function show(key, auth) {
    cancelImport();
    sync.stop();
    if (!key) acct = null;
    else if (!acct || acct.key !== key) acct = readPartition(key);
    libAuth = key ? auth : 'guest';
    libraryLoadState = key ? 'loading' : 'ready';
    store.set(LIB_ACTIVE, key || '');
    rebuildLibrary();
    render();
    if (libAuth === 'account') sync.start();
  }

  function cancelOfflineTimer() {
    if (offlineTimer !== null) clearTimer(offlineTimer);
    offlineTimer = null;
  }

  // Moves what the same user wrote under the e-mail key into the account-key partition.
  // Works on copies so a refused write leaves both partitions as they were.
  function mergeFallback(key, fbKey) {
    if (!fbKey || fbKey === key) return false;
    const fbInMem = !!acct && acct.key === fbKey;
    const fb = fbInMem ? acct : readPartition(fbKey);
    // A damaged entry is left alone: it reads as empty and must not be deleted.
    if (!fb.valid) return false;
    if (fbInMem) sync.stop();
    const fbScripts = fb.scripts.map((s) => ({ ...s }));
    const fbTombs = fb.tombstones.map((t) => ({ ...t }));

    const destInMem = !!acct && acct.key === key;
    const dest = destInMem ? acct : readPartition(key);
    const scriptsBefore = dest.scripts.slice();
    const tombsBefore = dest.tombstones.slice();
    const twinSnaps = new Map();

    for (const s of fbScripts) {
      if (s.serverId && !s.dirty) continue;
      const twin = dest.scripts.find((d) => (s.serverId && d.serverId === s.serverId) || (s.cid && d.cid === s.cid));
      if (!twin) {
        if (!s.serverId) {
          s.dirty = true;
          if (!s.edits) s.edits = 1;
        }
        dest.scripts.push(s);
        continue;
      }
      if (!s.dirty || sameContent(twin, s)) continue;
      if (!twin.dirty) {
        if (!twinSnaps.has(twin)) twinSnaps.set(twin, snapshot(twin));
        for (const f of ['name', 'rich', 'text', 'count', 'rev', 'updated']) {
          if (s[f] === undefined) delete twin[f];
          else twin[f] = s[f];
        }
        twin.folder = s.folder || '';
        twin.pinned = !!s.pinned;
        twin.dirty = true;
        twin.metaOnly = false;
        twin.edits = (twin.edits || 0) + (s.edits || 1);
      } else {
        const copy = { ...s, cid: newCid(), rev: null, sent: false, dirty: true, edits: 1 };
        delete copy.serverId;
        dest.scripts.push(prepItem(copy));
      }
    }

    for (const t of fbTombs) {
      if (dest.tombstones.some((d) => d.serverId === t.serverId)) continue;
      const match = dest.scripts.find((d) => (d.serverId ? d.serverId === t.serverId : d.cid === t.serverId));
      if (match && match.dirty) continue;
      if (match) dest.scripts.splice(dest.scripts.indexOf(match), 1);
      dest.tombstones.push(t);
    }

    if (!writePartition(dest)) {
      dest.scripts = scriptsBefore;
      dest.tombstones = tombsBefore;
      for (const [twin, snap] of twinSnaps) restore(twin, snap);
      return false;
    }
    removeEntry(LIB_ACCT + fbKey);
    if (fbInMem) acct = dest;
    return true;
  }

  async function signedIn(user) {
    cancelOfflineTimer();
    const gen = ++authGen;
    const key = await keyFor(user);
    if (gen !== authGen || !key) return;
    const shownBefore = acct && libAuth === 'account' ? acct.key : null;
    let moved = false;
    if (hasAccountKey(user)) {
      const fbKey = await emailKey(user.email);
      if (gen !== authGen) return;
      moved = mergeFallback(key, fbKey);
    }
    // Already showing this account (and not just switched over from its e-mail key).
    const alreadyShown = !!acct && acct.key === key && libAuth === 'account' && shownBefore === key;
    if (moved && alreadyShown) {
      rebuildLibrary();
      render();
      sync.kick();
      return;
    }
    if (alreadyShown) {
      sync.pullSoon();
      return;
    }
    show(key, 'account');
  }

  function signedOut() {
    cancelOfflineTimer();
    authGen++;
    libraryLoadState = 'ready';
    if (libAuth !== 'guest' || acct) show(null, 'guest');
    else render();
  }

  function unreachable() {
    authGen++;
    libraryLoadState = 'error';
    render();
    cancelOfflineTimer();
    if (libAuth === 'pending' && acct) {
      sync.stop();
      libAuth = 'offline';
      rebuildLibrary();
      render();
    }
  }

  function armOfflineFallback() {
    if (libAuth !== 'pending') return;
    cancelOfflineTimer();
    offlineTimer = setTimer(() => {
      offlineTimer = null;
      unreachable();
    }, OFFLINE_FALLBACK_MS);
  }

  function signOutData() {
    cancelOfflineTimer();
    authGen++;
    show(null, 'guest');
    return Promise.resolve();
  }

  // ---- mutations -------------------------------------------------------------------

  function libAdd(entry) {
    return addCleaned(cleanContent(entry || {}));
  }

  function addCleaned(entry) {
    const toAcct = acctVisible();
    const item = prepItem({ cid: newCid(), localUpdated: now(), ...entry });
    if (typeof item.count !== 'number' || !Number.isFinite(item.count)) item.count = wordCountOf(item);
    if (toAcct) {
      item.dirty = true;
      item.edits = 1;
    }
    const list = toAcct ? acct.scripts : guestAll;
    list.push(item);
    const ok = toAcct ? persistAcct() : persistGuest();
    if (!ok) {
      const at = list.indexOf(item);
      if (at >= 0) list.splice(at, 1);
      return null;
    }
    rebuildLibrary();
    sync.kick();
    return item;
  }

  // Many new scripts in one write (a restore): all of them are stored, or none.
  function libAddMany(entries) {
    const toAcct = acctVisible();
    const list = toAcct ? acct.scripts : guestAll;
    const items = entries.map((entry) => {
      const item = prepItem({ cid: newCid(), localUpdated: now(), ...cleanContent(entry) });
      if (typeof item.count !== 'number' || !Number.isFinite(item.count)) item.count = wordCountOf(item);
      if (toAcct) {
        item.dirty = true;
        item.edits = 1;
      }
      return item;
    });
    list.push(...items);
    if (!(toAcct ? persistAcct() : persistGuest())) {
      list.splice(list.length - items.length, items.length);
      return null;
    }
    rebuildLibrary();
    sync.kick();
    render();
    return items;
  }

  function libEdit(item, patch) {
    const home = inAcct(item) ? 'acct' : inGuest(item) ? 'guest' : null;
    if (!home) return false;
    const snap = snapshot(item);
    try {
      applyPatch(item, patch || {});
    } catch (err) {
      restore(item, snap);
      throw err;
    }
    item.localUpdated = now();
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
    sync.kick();
    return true;
  }

  function libSetMeta(items, patchOf) {
    const changed = [];
    let acctTouched = false;
    let guestTouched = false;
    for (const item of new Set(items || [])) {
      const home = inAcct(item) ? 'acct' : inGuest(item) ? 'guest' : null;
      if (!home) continue;
      const patch = (patchOf && patchOf(item)) || {};
      const change = {};
      if ('folder' in patch) {
        const folder = cleanFolder(patch.folder);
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
    sync.kick();
    return changed.length;
  }

  // The user's explicit choice to keep a script for this session when the browser
  // will not store it. Nothing is written.
  function libKeepUnsaved(item, patch) {
    const home = inAcct(item) ? 'acct' : inGuest(item) ? 'guest' : null;
    if (patch && home) {
      applyPatch(item, patch);
      delete item.metaOnly;
    } else {
      if (patch) applyPatch(item, patch);
      else if (item.rich != null) item.rich = sanitizeRich(item.rich);
      item.cid = newCid();
      prepItem(item);
      item.count = wordCountOf(item);
      (acctVisible() ? acct.scripts : guestAll).push(item);
    }
    item._unsaved = true;
    if (inAcct(item)) {
      item.dirty = true;
      item.edits = (item.edits || 0) + 1;
    }
    rebuildLibrary();
    sync.kick();
    return item;
  }

  // The one way imports, the demo script, duplicates and new scripts enter the
  // library. Throws when the browser refuses the write, so no caller can report a
  // script as added that a reload would lose.
  function addToLibrary(entry, select) {
    const clean = cleanContent({ ...(entry || {}), name: (entry || {}).name });
    clean.count = wordCountOf(clean);
    if (!clean.count) return null;
    const item = addCleaned(clean);
    if (!item) throw new Error(MSG_NO_STORAGE_ADD);
    if (select) state.selectedId = item.id;
    render();
    return item;
  }

  function pendingSyncCount() {
    if (!acctVisible()) return 0;
    return acct.scripts.filter((s) => s.dirty).length + acct.tombstones.length;
  }

  // ---- guest drafts offered to the account ------------------------------------------

  function offerOffList() {
    const list = acct ? store.get(GUEST_OFFER_OFF + acct.key, []) : [];
    return Array.isArray(list) ? list.filter((c) => typeof c === 'string') : [];
  }

  function guestOfferItems() {
    if (libAuth !== 'account' || !acct) return [];
    const off = new Set(offerOffList());
    return guestItems().filter((i) => !off.has(i.cid));
  }

  function guestOffer() {
    const items = guestOfferItems();
    return items.length ? { items, text: guestOfferText(items.length) } : null;
  }

  function keepGuestOffer() {
    const items = guestOfferItems();
    if (!items.length) return;
    store.set(GUEST_OFFER_OFF + acct.key, [...offerOffList(), ...items.map((i) => i.cid)]);
    render();
  }

  function addGuestOfferToAccount() {
    const offered = guestOfferItems();
    if (!offered.length) return 0;
    const copies = offered.map((i) => {
      const copy = { cid: newCid(), name: i.name, count: i.count, folder: i.folder, pinned: i.pinned };
      if (i.rich != null) copy.rich = i.rich;
      if (i.text != null) copy.text = i.text;
      copy.localUpdated = i.localUpdated ?? now();
      copy.dirty = true;
      copy.edits = 1;
      return prepItem(copy);
    });
    acct.scripts.push(...copies);
    if (!persistAcct()) {
      acct.scripts = acct.scripts.filter((s) => !copies.includes(s));
      say(MSG_OFFER_REFUSED, true);
      return -1;
    }
    const before = guestAll;
    guestAll = guestAll.filter((i) => !offered.includes(i));
    if (!persistGuest()) {
      // The drafts stay, so the copies must go, or the next offer would copy them again.
      guestAll = before;
      acct.scripts = acct.scripts.filter((s) => !copies.includes(s));
      if (!persistAcct()) {
        // The account keeps the copies after all: stop offering the drafts.
        acct.scripts.push(...copies);
        store.set(GUEST_OFFER_OFF + acct.key, [...offerOffList(), ...offered.map((i) => i.cid)]);
        rebuildLibrary();
      }
      render();
      say(MSG_OFFER_REFUSED, true);
      return -1;
    }
    const selected = offered.findIndex((i) => i.id === state.selectedId);
    if (selected >= 0) state.selectedId = copies[selected].id;
    rebuildLibrary();
    render();
    sync.kick();
    say(offerAddedText(copies.length), false);
    return copies.length;
  }

  const libAccount = { signedIn, signedOut, unreachable, signOutData, armOfflineFallback };

  return {
    load,
    show,
    rebuildLibrary,
    libAdd,
    libAddMany,
    libEdit,
    libSetMeta,
    libKeepUnsaved,
    addToLibrary,
    pendingSyncCount,
    libAccount,
    guestOffer,
    keepGuestOffer,
    addGuestOfferToAccount,
    mergeFallback,
    // For the outbox, deletes and the library view.
    prepItem,
    newCid,
    serializeItem,
    readPartition,
    writePartition,
    persistGuest,
    persistAcct,
    persistHome,
    guestItems,
    inAcct,
    acctVisible,
    get library() { return state.library; },
    get selectedId() { return state.selectedId; },
    set selectedId(id) { state.selectedId = id; },
    itemById: (id) => state.library.find((i) => i.id === id) || null,
    selectedItem: () => state.library.find((i) => i.id === state.selectedId) || null,
    get guestAll() { return guestAll; },
    set guestAll(list) { guestAll = list; },
    get acct() { return acct; },
    get libAuth() { return libAuth; },
    // The partition new scripts go to: the shown account's key, or null for this device.
    shownPartition: () => (acctVisible() ? acct.key : null),
    get libraryLoadState() { return libraryLoadState; },
    set libraryLoadState(v) { libraryLoadState = v; },
    kickSync() { sync.kick(); },
    connect(parts = {}) {
      if (parts.sync) sync = parts.sync;
      if (parts.render) render = parts.render;
      if (parts.cancelImport) cancelImport = parts.cancelImport;
      if (parts.say) say = parts.say;
    },
  };
}
