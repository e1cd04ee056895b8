// How the account service's script rows and the outbox's items meet: reading a row
// into item content, building the POST body, applying one pulled row to a partition,
// and the texts the outbox tells the user. No DOM, no requests.

import { cleanScriptName } from './names.js';
import { cleanFolder } from './folder-path.js';
import { sameContent } from './library-items.js';

export const THIS_DEVICE = ' (this device)';

export const syncTexts = {
  deletedKeptUnsynced: (name) => `“${name}” was deleted on another device. Your unsynced changes were kept as a new script.`,
  deletedKeptChanges: (name) => `“${name}” was deleted on another device. Your changes were kept as a new script.`,
  deletedElsewhere: (name) => `“${name}” was deleted on another device.`,
  keptAfterDelete: (name) => `“${name}” was changed on another device after you deleted it here, so it was kept.`,
  bothKept: (rowName, copyName) =>
    `“${rowName}” was also changed on another device. Both versions are kept; this device’s is “${copyName}”.`,
  legacyBothKept: (rowName, copyName) =>
    `“${rowName}” changed on another device since this browser last synced. Both versions are kept; this device’s is “${copyName}”.`,
  refusedScript: (name, message) => `Could not sync “${name}”: ${message || 'check the script and try again.'}`,
  refusedDelete: (name, message) =>
    `Could not delete “${name}” from your account: ${message || 'the server refused it; it will be tried again later.'}`,
  // Why a script stopped going out after answers the outbox could not act on.
  otherScriptReason: 'the account service answered about another script',
  noIdReason: 'the account service did not confirm it was saved',
  notSyncing: (message) =>
    `Your scripts are not syncing: ${message || 'this account cannot sync right now'}. Changes stay on this device.`,
};

export const SYNC_ERROR_DEFAULT = 'the server refused this script';
export const SYNC_ERROR_MAX = 160;

// The item content a row carries. Folder and pin only when the service sends them.
export function contentOfRow(row) {
  let parsed = null;
  let didParse = false;
  if (typeof row.body === 'string') {
    try {
      parsed = JSON.parse(row.body);
      didParse = true;
    } catch {
      didParse = false;
    }
  }
  const obj = parsed !== null && typeof parsed === 'object' ? parsed : {};
  const out = {
    name: cleanScriptName(row.name),
    rich: obj.rich != null ? obj.rich : didParse ? null : (row.body ?? null),
    text: obj.text != null ? obj.text : null,
    count: typeof row.word_count === 'number' ? row.word_count : 0,
  };
  if (typeof row.folder === 'string') out.folder = cleanFolder(row.folder);
  if (row.pinned !== undefined && row.pinned !== null) out.pinned = !!row.pinned;
  return out;
}

const versionOf = (row) => (typeof row.revision === 'number' ? row.revision : null);

// Copies content onto an item; with keepMeta the item's own folder and pin stay.
export function takeContent(item, content, keepMeta = false) {
  for (const f of ['name', 'rich', 'text', 'count']) item[f] = content[f];
  if (!keepMeta) {
    if ('folder' in content) item.folder = content.folder;
    if ('pinned' in content) item.pinned = content.pinned;
  }
}

export function takeVersion(item, row) {
  item.serverId = String(row.id);
  item.rev = versionOf(row);
  if (row.updated_at === undefined) delete item.updated;
  else item.updated = row.updated_at;
}

// An item that may never have reached the service is always sent as a create that the
// service checks against what it holds (base revision 0), never as a blind overwrite.
export function postBody(item) {
  const body = {
    id: item.serverId || item.cid,
    name: item.name,
    body: JSON.stringify({ rich: item.rich ?? null, text: item.text ?? null }),
    words: item.count || 0,
    folder: item.folder || '',
    pinned: !!item.pinned,
  };
  if (!item.serverId) body.base_revision = 0;
  else if (item.rev != null) body.base_revision = item.rev;
  else if (item.updated != null) body.base_updated_at = item.updated;
  else body.base_revision = 0;
  return body;
}

// The item, detached from the service's copy, comes back as a new script.
export function detach(item, newCid) {
  delete item.serverId;
  delete item.updated;
  item.cid = newCid();
  item.rev = null;
  item.sent = false;
}

// A dirty copy of the item's words under "{name} (this device)".
export function deviceCopy(item, lib, now) {
  const copy = {
    cid: lib.newCid(),
    name: cleanScriptName(item.name + THIS_DEVICE),
    rich: item.rich ?? null,
    text: item.text ?? null,
    count: item.count || 0,
    folder: item.folder || '',
    localUpdated: now,
    dirty: true,
    edits: 1,
  };
  return lib.prepItem(copy);
}

// Applies one pulled row to a partition's lists (`p.scripts`, `p.tombstones`: the library's
// working copies, see outbox-ops.js). `claimed` collects the ids of hidden legacy
// guest copies that the account now owns; `say` reports kept copies.
export function applyRow(p, row, { claimed, lib, say, now }) {
  const id = String(row.id);
  const byServer = p.scripts.find((s) => s.serverId === id);
  const item = byServer || p.scripts.find((s) => !s.serverId && s.cid === id);
  const tombAt = p.tombstones.findIndex((t) => t.serverId === id);
  const version = versionOf(row);
  const legacy = lib.guestAll.find((g) => g.serverId === id);

  if (row.deleted) {
    if (tombAt >= 0) p.tombstones.splice(tombAt, 1);
    if (item) {
      if (item.dirty && !item.metaOnly) {
        detach(item, lib.newCid);
        say(syncTexts.deletedKeptUnsynced(item.name));
      } else {
        p.scripts.splice(p.scripts.indexOf(item), 1);
      }
    }
    if (legacy) claimed.add(id);
    return;
  }
  if (tombAt >= 0) return;

  const content = contentOfRow(row);
  if (item) {
    if (!item.serverId) item.serverId = id;
    if (!item.dirty) {
      const newer = version === null
        ? (row.updated_at ?? 0) > (item.updated ?? 0)
        : version !== item.rev;
      if (newer) takeContent(item, content);
      item.rev = version;
      item.updated = row.updated_at;
    } else if (sameContent(item, content)) {
      item.dirty = false;
      item.rev = version;
      item.updated = row.updated_at;
      delete item.metaOnly;
    } else if (item.metaOnly && version !== null && version !== item.rev) {
      takeContent(item, content, true);
      item.rev = version;
      item.updated = row.updated_at;
    }
    return;
  }

  const fresh = lib.prepItem({ cid: lib.newCid(), serverId: id, rev: version, updated: row.updated_at, ...content });
  if (legacy) {
    const legacyContent = { name: legacy.name, rich: legacy.rich ?? null, text: legacy.text ?? null };
    const differs = !sameContent(legacyContent, { name: content.name, rich: content.rich, text: content.text });
    if (differs && (legacy.updated ?? 0) === (row.updated_at ?? 0)) {
      Object.assign(fresh, legacyContent, { count: legacy.count || 0, dirty: true, edits: 1 });
    } else if (differs) {
      const copy = deviceCopy(legacy, lib, now);
      p.scripts.push(copy);
      say(syncTexts.legacyBothKept(content.name, copy.name));
    }
    claimed.add(id);
  }
  p.scripts.push(fresh);
}
