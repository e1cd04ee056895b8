// One library item: its stored fields and stored form, how two items compare, and the
// rules every change passes (names and folders cleaned, rich text sanitised, the word
// count kept). Items get a page-load id here, counted from 1 for each library.

import { cleanScriptName as defaultCleanName } from './names.js';
import { cleanFolder as defaultCleanFolder } from './folder-path.js';
import { sanitizeRich as defaultSanitize, wordCountOf as defaultWordCount } from './rich-text.js';

export const ITEM_FIELDS = Object.freeze([
  'cid', 'serverId', 'name', 'rich', 'text', 'count', 'updated', 'localUpdated', 'rev',
  'dirty', 'sent', 'edits', 'syncError', 'folder', 'pinned', 'metaOnly',
]);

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

export function snapshot(item) {
  const snap = {};
  for (const f of ITEM_FIELDS) snap[f] = item[f];
  return snap;
}

export function restore(item, snap) {
  for (const f of ITEM_FIELDS) {
    if (snap[f] === undefined) delete item[f];
    else item[f] = snap[f];
  }
}

export function createItemRules(options = {}) {
  const now = options.now || (() => Date.now());
  const cryptoImpl = 'crypto' in options ? options.crypto : globalThis.crypto;
  const random = options.random || Math.random;
  const cleanScriptName = options.cleanScriptName || defaultCleanName;
  const cleanFolder = options.cleanFolder || defaultCleanFolder;
  const wordCountOf = options.wordCountOf || defaultWordCount;
  const sanitizeRich = options.sanitizeRich || defaultSanitize;
  let nextId = 1;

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
    item.id = nextId++;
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

  // A new item as it enters the library: a fresh cid, stamped now, counted when the
  // entry brings no valid count.
  function newItem(entry) {
    const item = prepItem({ cid: newCid(), localUpdated: now(), ...entry });
    if (typeof item.count !== 'number' || !Number.isFinite(item.count)) item.count = wordCountOf(item);
    return item;
  }

  return {
    newCid, prepItem, cleanContent, applyPatch, newItem, now,
    cleanFolder, wordCountOf, sanitizeRich,
  };
}
