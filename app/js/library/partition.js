// One account partition as stored under `ov_lib:<key>`: the cursor of the last pull, the
// service's mode, the scripts and the tombstones of deletes not yet sent. The lists are
// frozen: a change makes a new list, so nothing outside the library can splice them.
// Items and tombstones themselves stay objects the outbox updates.

import { readOnlyView } from '../shell/read-only.js';
import { serializeItem } from './library-items.js';

export const LIB_ACCT = 'ov_lib:';

export const frozen = (list) => Object.freeze([...list]);

export function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function emptyPartition(key) {
  return { key, cursor: 0, mode: null, scripts: frozen([]), tombstones: frozen([]), valid: false };
}

const cleanTomb = (t) => ({ serverId: t.serverId, base: t.base ?? null, name: t.name });

// A damaged entry reads as empty and not valid (so it is never deleted as merged).
export function readPartition(store, key, prepItem) {
  const raw = store.get(LIB_ACCT + key, null);
  if (!isObject(raw) || !Array.isArray(raw.scripts)) return emptyPartition(key);
  const cursor = typeof raw.cursor === 'number' && Number.isFinite(raw.cursor) ? raw.cursor : 0;
  const mode = raw.mode === 'legacy' || raw.mode === 'v2' ? raw.mode : null;
  const scripts = raw.scripts.filter(isObject).map((s) => prepItem({ ...s }));
  const tombstones = Array.isArray(raw.tombstones)
    ? raw.tombstones.filter((t) => isObject(t) && typeof t.serverId === 'string' && t.serverId).map(cleanTomb)
    : [];
  return { key, cursor, mode, scripts: frozen(scripts), tombstones: frozen(tombstones), valid: true };
}

export function writePartition(store, part) {
  const ok = store.set(LIB_ACCT + part.key, {
    v: 1,
    cursor: part.cursor,
    mode: part.mode,
    scripts: part.scripts.map(serializeItem),
    tombstones: part.tombstones.map(cleanTomb),
  });
  if (ok) {
    part.valid = true;
    for (const s of part.scripts) delete s._unsaved;
  }
  return ok;
}

const views = new WeakMap();

// The face a partition shows outside the library: the same one each time, read-only.
export function partitionView(part) {
  if (!part) return null;
  let view = views.get(part);
  if (!view) {
    view = readOnlyView(part, 'a library partition');
    views.set(part, view);
  }
  return view;
}

// The list without `entry` (by identity), or the same list when it is not there.
export function without(list, entry) {
  const at = list.indexOf(entry);
  return at < 0 ? list : frozen([...list.slice(0, at), ...list.slice(at + 1)]);
}

// The list with `entries` put in at `index` (clamped to its end).
export function insertAt(list, index, ...entries) {
  const at = Math.min(index, list.length);
  return frozen([...list.slice(0, at), ...entries, ...list.slice(at)]);
}
