// Folder paths carried by scripts: "/"-separated segments, "" for no folder. The
// same limits the account service applies to the folders it accepts.

export const FOLDER_LIMITS = Object.freeze({ depth: 5, segment: 60, length: 200 });

const CONTROL = /[\u0000-\u001f\u007f]/g;

export function cleanFolder(value) {
  if (typeof value !== 'string') return '';
  const segments = value
    .slice(0, 1000)
    .replace(CONTROL, '')
    .split('/')
    .map((s) => s.trim().slice(0, FOLDER_LIMITS.segment).trim())
    .filter((s) => s && s !== '.' && s !== '..')
    .slice(0, FOLDER_LIMITS.depth);
  while (segments.length && segments.join('/').length > FOLDER_LIMITS.length) segments.pop();
  return segments.join('/');
}

export const parentOf = (path) => (path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '');
export const leafOf = (path) => path.slice(path.lastIndexOf('/') + 1);
export const depthOf = (path) => (path ? path.split('/').length : 0);

// The folder itself or anything inside it.
export function isUnder(folder, path) {
  const f = folder || '';
  return f === path || f.startsWith(path + '/');
}

export function folderLabel(path) {
  return path ? path.split('/').join(' / ') : 'No folder';
}

// The path with the prefix `from` replaced by `to`, for a folder at or under `from`.
export function remapPath(path, from, to) {
  if (path === from) return to;
  if (!path.startsWith(from + '/')) return path;
  const rest = path.slice(from.length + 1);
  return to ? `${to}/${rest}` : rest;
}

const collator = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true });
export const compareNames = (a, b) => collator.compare(a, b);

// Every folder a script carries, every kept folder, and every ancestor of either.
export function allFolders(items, kept) {
  const out = new Set();
  const add = (path) => {
    for (let p = path; p; p = parentOf(p)) out.add(p);
  };
  for (const i of items) add(i.folder || '');
  for (const k of kept) add(k);
  return [...out].sort(compareNames);
}

// A folder name typed by the user under `parent`: the clean path, or an error text.
export function folderFromInput(parent, typed, singleSegment = false) {
  const text = String(typed ?? '').replace(CONTROL, '').trim();
  if (!text) return { error: 'Type a folder name.' };
  if (singleSegment && text.includes('/')) return { error: 'A folder name cannot contain “/”.' };
  const segments = text.split('/').map((s) => s.trim()).filter(Boolean);
  if (!segments.length) return { error: 'Type a folder name.' };
  if (segments.some((s) => s === '.' || s === '..')) return { error: 'A folder cannot be named “.” or “..”.' };
  if (segments.some((s) => s.length > FOLDER_LIMITS.segment)) return { error: 'Folder names can be up to 60 characters.' };
  const path = [parent, ...segments].filter(Boolean).join('/');
  if (depthOf(path) > FOLDER_LIMITS.depth) return { error: 'Folders can be nested at most 5 levels deep.' };
  if (path.length > FOLDER_LIMITS.length) return { error: 'That folder path is too long (200 characters at most).' };
  return { path: cleanFolder(path) };
}
