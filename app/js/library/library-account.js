// Which partition the library shows as the account's state changes: this device's drafts
// while signed out, the account's partition once sign-in is confirmed, and that partition
// offline when the service cannot be reached in time. A sign-in under the account key first
// takes in what the same user wrote under the e-mail key.

import { keyFor as defaultKeyFor, emailKey as defaultEmailKey, hasAccountKey } from './account-key.js';
import { LIB_ACCT, readPartition, writePartition } from './partition.js';
import { mergePartitions } from './partition-merge.js';
import { restore } from './library-items.js';

export const LIB_ACTIVE = 'ov_lib_active';
export const OFFLINE_FALLBACK_MS = 6000;

// `core` is the library's own state and writers (library-store.js).
export function createLibraryAccount(core, options = {}) {
  const { st, store, rules, wired } = core;
  const cryptoImpl = 'crypto' in options ? options.crypto : globalThis.crypto;
  const setTimer = options.setTimeout || ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = options.clearTimeout || ((h) => clearTimeout(h));
  const keyFor = (user) => defaultKeyFor(user, cryptoImpl);
  const emailKey = (email) => defaultEmailKey(email, cryptoImpl);
  const read = (key) => readPartition(store, key, rules.prepItem);

  let offlineTimer = null;
  let authGen = 0;

  function show(key, auth) {
    wired.cancelImport();
    wired.sync.stop();
    if (!key) st.acct = null;
    else if (!st.acct || st.acct.key !== key) st.acct = read(key);
    st.libAuth = key ? auth : 'guest';
    st.libraryLoadState = key ? 'loading' : 'ready';
    store.set(LIB_ACTIVE, key || '');
    core.rebuildLibrary();
    wired.render();
    if (st.libAuth === 'account') wired.sync.start();
  }

  function cancelOfflineTimer() {
    if (offlineTimer !== null) clearTimer(offlineTimer);
    offlineTimer = null;
  }

  function removeEntry(key) {
    if (typeof store.remove === 'function') return store.remove(key);
    return store.set(key, null);
  }

  // A refused write leaves both partitions as they were.
  function mergeFallback(key, fbKey) {
    if (!fbKey || fbKey === key) return false;
    const fbInMem = !!st.acct && st.acct.key === fbKey;
    const fb = fbInMem ? st.acct : read(fbKey);
    // A damaged entry is left alone: it reads as empty and must not be deleted.
    if (!fb.valid) return false;
    if (fbInMem) wired.sync.stop();
    const dest = st.acct && st.acct.key === key ? st.acct : read(key);
    const before = { scripts: dest.scripts, tombstones: dest.tombstones };
    const merged = mergePartitions(dest, fb, rules);
    dest.scripts = merged.scripts;
    dest.tombstones = merged.tombstones;
    if (!writePartition(store, dest)) {
      dest.scripts = before.scripts;
      dest.tombstones = before.tombstones;
      for (const [twin, snap] of merged.twinSnaps) restore(twin, snap);
      return false;
    }
    removeEntry(LIB_ACCT + fbKey);
    if (fbInMem) st.acct = dest;
    return true;
  }

  async function signedIn(user) {
    cancelOfflineTimer();
    const gen = ++authGen;
    const key = await keyFor(user);
    if (gen !== authGen || !key) return;
    const shownBefore = st.acct && st.libAuth === 'account' ? st.acct.key : null;
    let moved = false;
    if (hasAccountKey(user)) {
      const fbKey = await emailKey(user.email);
      if (gen !== authGen) return;
      moved = mergeFallback(key, fbKey);
    }
    // Already showing this account (and not just switched over from its e-mail key).
    const alreadyShown = !!st.acct && st.acct.key === key && st.libAuth === 'account' && shownBefore === key;
    if (moved && alreadyShown) {
      core.rebuildLibrary();
      wired.render();
      wired.sync.kick();
      return;
    }
    if (alreadyShown) {
      wired.sync.pullSoon();
      return;
    }
    show(key, 'account');
  }

  function signedOut() {
    cancelOfflineTimer();
    authGen++;
    st.libraryLoadState = 'ready';
    if (st.libAuth !== 'guest' || st.acct) show(null, 'guest');
    else wired.render();
  }

  function unreachable() {
    authGen++;
    st.libraryLoadState = 'error';
    wired.render();
    cancelOfflineTimer();
    if (st.libAuth === 'pending' && st.acct) {
      wired.sync.stop();
      st.libAuth = 'offline';
      core.rebuildLibrary();
      wired.render();
    }
  }

  function armOfflineFallback() {
    if (st.libAuth !== 'pending') return;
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

  return { show, mergeFallback, libAccount: { signedIn, signedOut, unreachable, signOutData, armOfflineFallback } };
}
