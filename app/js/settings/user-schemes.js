// The user's own colour schemes in `kv_schemes`: records {id, name, cc} in creation
// order. Settings name one by "user:" and its id, so deleting one never moves
// another under a setting. Lists saved before ids existed are converted once.

import { SCHEMES, USER_PREFIX, CUSTOM_SCHEME } from './schemes.js';
import { isPlainObject } from './settings.js';
import { CC_KEYS, normaliseHex } from './contrast.js';

const MAX_SCHEME_NAME = 60;

function nextId(list) {
  let n = 0;
  for (const e of list) {
    const m = /^s(\d+)$/.exec(e.id || '');
    if (m) n = Math.max(n, Number(m[1]));
  }
  return `s${n + 1}`;
}

function cleanColors(cc) {
  const out = {};
  for (const key of CC_KEYS) {
    const c = normaliseHex(isPlainObject(cc) ? cc[key] : null);
    if (c) out[key] = c;
  }
  return out;
}

/**
 * The stored list made whole: damaged entries dropped, every entry given an id, and a
 * scheme setting that names a position turned into that entry's id ("custom" when
 * there is no such entry). `changed` says both must be written back.
 */
export function migrateUserSchemes(stored, scheme) {
  const list = [];
  let changed = !Array.isArray(stored) && stored != null;
  const byPosition = [];
  for (const e of Array.isArray(stored) ? stored : []) {
    if (!isPlainObject(e) || typeof e.name !== 'string' || !isPlainObject(e.cc)) {
      byPosition.push(null);
      changed = true;
      continue;
    }
    const entry = { id: typeof e.id === 'string' && /^s\d+$/.test(e.id) ? e.id : null, name: e.name, cc: cleanColors(e.cc) };
    list.push(entry);
    byPosition.push(entry);
  }
  for (const entry of list) {
    if (!entry.id) {
      entry.id = nextId(list);
      changed = true;
    }
  }
  let nextScheme = scheme;
  const m = typeof scheme === 'string' ? /^user:(\d+)$/.exec(scheme) : null;
  if (m) {
    const entry = byPosition[Number(m[1])];
    nextScheme = entry ? USER_PREFIX + entry.id : CUSTOM_SCHEME;
  }
  return { list, scheme: nextScheme, changed: changed || nextScheme !== scheme };
}

function userSchemeId(id) {
  return typeof id === 'string' && id.startsWith(USER_PREFIX) ? id.slice(USER_PREFIX.length) : null;
}

export function findUserScheme(list, schemeId) {
  const id = userSchemeId(schemeId);
  return id === null ? null : list.find((e) => e.id === id) || null;
}

/** A new list with the scheme appended, and the setting that names it. */
export function addUserScheme(list, name, cc) {
  const entry = { id: nextId(list), name: String(name).trim().slice(0, MAX_SCHEME_NAME), cc: cleanColors(cc) };
  return { list: [...list, entry], scheme: USER_PREFIX + entry.id, entry };
}

export function removeUserScheme(list, schemeId) {
  const id = userSchemeId(schemeId);
  return list.filter((e) => e.id !== id);
}

/** The select's options, in menu order: built-ins, the user's, then custom. */
export function schemeOptions(list) {
  return [
    ...SCHEMES.map((s) => ({ value: s.id, label: s.label })),
    ...list.map((e) => ({ value: USER_PREFIX + e.id, label: e.name })),
    { value: CUSTOM_SCHEME, label: 'Custom colors' },
  ];
}

export function schemeCountText(n) {
  if (n === 1) return '1 saved scheme';
  return n ? `${n} saved schemes` : 'no saved schemes yet';
}
