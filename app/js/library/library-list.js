// What the script list shows: the rows for a view and query, their order, the
// per-folder counts and the texts of the meta and count lines. No DOM.

import { compareNames, folderLabel, isUnder, leafOf, parentOf } from './folder-path.js';

const WORDS_PER_MINUTE = 140;

export const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;

// `view`: null for all scripts, "" for no folder, else a folder path.
export function shownRows(items, view, query) {
  const q = (query || '').trim().toLowerCase();
  if (q) return items.filter((i) => i.name.toLowerCase().includes(q) || (i.folder || '').toLowerCase().includes(q));
  if (view == null) return items.slice();
  return items.filter((i) => (i.folder || '') === view);
}

const recency = (i) => {
  const u = typeof i.updated === 'string' ? Date.parse(i.updated) : Number(i.updated);
  const server = Number.isFinite(u) ? u : i.id;
  return Math.max(Number(i.localUpdated) || 0, server);
};

export function sortRows(rows, sort) {
  const by = {
    name: (a, b) => compareNames(a.name, b.name),
    length: (a, b) => (a.count || 0) - (b.count || 0),
    recent: (a, b) => recency(b) - recency(a) || b.id - a.id,
  }[sort] || ((a, b) => recency(b) - recency(a) || b.id - a.id);
  return rows.slice().sort((a, b) => (!!b.pinned - !!a.pinned) || by(a, b));
}

// Scripts per folder (a script counts for its folder and every ancestor), and unfiled.
export function folderCounts(items) {
  const counts = new Map();
  let unfiled = 0;
  for (const i of items) {
    if (!i.folder) unfiled++;
    for (let p = i.folder || ''; p; p = parentOf(p)) counts.set(p, (counts.get(p) || 0) + 1);
  }
  return { counts, unfiled };
}

export const directSubfolders = (folders, path) => folders.filter((f) => f && f !== path && parentOf(f) === path);

export const minutesFor = (count) => Math.max(1, Math.ceil((count || 0) / WORDS_PER_MINUTE));

// The row's second line. `showFolder`: folders exist and the view is a search or all scripts.
export function metaLine(item, { showFolder, inAccount, guestDraftShown }) {
  let text = item.pinned ? 'Pinned · ' : '';
  if (showFolder) text += `${folderLabel(item.folder || '')} · `;
  text += `${plural(item.count || 0, 'word', 'words')} · about ${minutesFor(item.count)} min`;
  if (item._unsaved) text += ' · not saved on this device';
  else if (inAccount && item.syncError) text += ` · not synced: ${item.syncError}`;
  else if (inAccount && item.dirty) text += ' · not synced yet';
  else if (guestDraftShown) text += ' · on this device only';
  return text;
}

export function countLine(n, pending, loading) {
  if (loading) return 'Loading scripts…';
  let text = plural(n, 'script', 'scripts');
  if (pending) text += ` · ${plural(pending, 'change', 'changes')} waiting to sync`;
  return text;
}

export function noMatchText(query, view) {
  const q = (query || '').trim();
  if (q) return `No scripts match “${q}”`;
  const name = view ? `“${leafOf(view)}”` : 'No folder';
  return `${name} has no scripts yet. Drag scripts here, or choose Select → Move to…`;
}

// The ids between the anchor and the row in the last drawing, both included.
export function rangeIds(order, anchorId, id) {
  const a = order.indexOf(anchorId);
  const b = order.indexOf(id);
  if (a < 0 || b < 0) return [id];
  return order.slice(Math.min(a, b), Math.max(a, b) + 1);
}
