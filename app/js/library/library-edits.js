// The library's mutations: scripts added, edited, filed or pinned, and kept unsaved. Each
// writes its partition before it reports success and puts the previous values back when
// the browser refuses the write. `core` is the library's record (library-core.js).

import { restore, snapshot } from './library-items.js';
import { frozen } from './partition.js';
import { homeOf } from './library-core.js';

export const MSG_NO_STORAGE_ADD =
  'there is not enough browser storage to save it (free some space, or back up and remove old scripts)';

// Sets the list to its next value and writes it; a refused write puts it back.
function commit(core, toAcct, next) {
  const owner = toAcct ? core.st.acct : core.st;
  const field = toAcct ? 'scripts' : 'guestAll';
  const before = owner[field];
  owner[field] = frozen(next(before));
  if ((toAcct ? core.persistAcct : core.persistGuest)()) return true;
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

// An account script changed here: it waits in the outbox.
function markEdited(item) {
  item.dirty = true;
  item.edits = (item.edits || 0) + 1;
  item.syncError = null;
}

function addCleaned(core, entry) {
  const toAcct = core.acctVisible();
  const item = markNew(core.rules.newItem(entry), toAcct);
  if (!commit(core, toAcct, (list) => [...list, item])) return null;
  core.rebuildLibrary();
  core.wired.sync.kick();
  return item;
}

export function libAdd(core, entry) {
  return addCleaned(core, core.rules.cleanContent(entry || {}));
}

// Many new scripts in one write (a restore): all of them are stored, or none.
export function libAddMany(core, entries) {
  const toAcct = core.acctVisible();
  const items = entries.map((entry) => markNew(core.rules.newItem(core.rules.cleanContent(entry)), toAcct));
  if (!commit(core, toAcct, (list) => [...list, ...items])) return null;
  core.rebuildLibrary();
  core.wired.sync.kick();
  core.wired.render();
  return items;
}

export function libEdit(core, item, patch) {
  const home = homeOf(core.st, item);
  if (!home) return false;
  const snap = snapshot(item);
  try {
    core.rules.applyPatch(item, patch || {});
  } catch (err) {
    restore(item, snap);
    throw err;
  }
  item.localUpdated = core.rules.now();
  if (home === 'acct') {
    markEdited(item);
    delete item.metaOnly;
  }
  if (!(home === 'acct' ? core.persistAcct() : core.persistGuest())) {
    restore(item, snap);
    return false;
  }
  core.wired.sync.kick();
  return true;
}

// What a folder and pin patch changes on an item: only the fields that differ, the folder
// cleaned the way every folder is.
export function metaChange(cleanFolder, item, patch) {
  const change = {};
  if ('folder' in patch) {
    const folder = cleanFolder(patch.folder);
    if (folder !== (item.folder || '')) change.folder = folder;
  }
  if ('pinned' in patch && !!patch.pinned !== !!item.pinned) change.pinned = !!patch.pinned;
  return change;
}

// Answers the number of items changed, 0, or -1 when the browser refused (all put back).
export function libSetMeta(core, items, patchOf) {
  const changed = [];
  let acctTouched = false;
  let guestTouched = false;
  for (const item of new Set(items || [])) {
    const home = homeOf(core.st, item);
    if (!home) continue;
    const change = metaChange(core.rules.cleanFolder, item, (patchOf && patchOf(item)) || {});
    if (!Object.keys(change).length) continue;
    changed.push([item, snapshot(item)]);
    Object.assign(item, change);
    if (home === 'acct') {
      item.metaOnly = item.dirty ? !!item.metaOnly : true;
      markEdited(item);
      acctTouched = true;
    } else {
      guestTouched = true;
    }
  }
  if (!changed.length) return 0;
  const ok = (!acctTouched || core.persistAcct()) && (!guestTouched || core.persistGuest());
  if (!ok) {
    for (const [item, snap] of changed) restore(item, snap);
    if (acctTouched) core.persistAcct();
    if (guestTouched) core.persistGuest();
    return -1;
  }
  core.rebuildLibrary();
  core.wired.sync.kick();
  return changed.length;
}

// The user's explicit choice to keep a script for this session when the browser
// will not store it. Nothing is written.
export function libKeepUnsaved(core, item, patch) {
  const { st, rules } = core;
  if (patch && homeOf(st, item)) {
    rules.applyPatch(item, patch);
    delete item.metaOnly;
  } else {
    if (patch) rules.applyPatch(item, patch);
    else if (item.rich != null) item.rich = rules.sanitizeRich(item.rich);
    item.cid = rules.newCid();
    rules.prepItem(item);
    item.count = rules.wordCountOf(item);
    if (core.acctVisible()) st.acct.scripts = frozen([...st.acct.scripts, item]);
    else st.guestAll = frozen([...st.guestAll, item]);
  }
  item._unsaved = true;
  if (core.inAcct(item)) {
    item.dirty = true;
    item.edits = (item.edits || 0) + 1;
  }
  core.rebuildLibrary();
  core.wired.sync.kick();
  return item;
}

// The one way imports, the demo script, duplicates and new scripts enter the
// library. Throws when the browser refuses the write, so no caller can report a
// script as added that a reload would lose.
export function addToLibrary(core, entry, chosen) {
  const clean = core.rules.cleanContent({ ...(entry || {}), name: (entry || {}).name });
  clean.count = core.rules.wordCountOf(clean);
  if (!clean.count) return null;
  const item = addCleaned(core, clean);
  if (!item) throw new Error(MSG_NO_STORAGE_ADD);
  if (chosen) core.st.selectedId = item.id;
  core.wired.render();
  return item;
}
