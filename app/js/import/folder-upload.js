// Folder uploads and dropped folders: which files of a folder tree are imported,
// and into which library folder each one goes.

import { isImportable } from './import-pipeline.js';
import { cleanFolder } from '../library/folder-path.js';
import { plural } from '../library/library-list.js';

const FOLDER_UPLOAD_MAX_FILES = 200;
const FOLDER_SCAN_MAX = 5000;
export const MSG_FOLDER_CAPPED = 'Only the first 200 scripts of a folder upload are imported; upload the rest separately.';
export const MSG_FOLDER_EMPTY = 'No scripts imported: the folder has no files.';

export function nothingImportedText(skipped) {
  return skipped === 1
    ? 'No scripts imported; skipped 1 file that isn’t .docx, .pdf, .rtf, .html, .txt or .md.'
    : `No scripts imported; skipped ${skipped} files that aren’t .docx, .pdf, .rtf, .html, .txt or .md.`;
}

// items: [{file?, name?, dir}] → what to import, or the line to say instead.
export function planFolderUpload(items, base, scanCapped) {
  const visible = items.filter((it) => {
    const name = it.file ? it.file.name : it.name;
    return ![...String(it.dir || '').split('/'), name].some((seg) => seg && seg.startsWith('.'));
  });
  let skipped = 0;
  const importable = [];
  for (const it of visible) {
    if (!it.file || !isImportable(it.file.name)) skipped++;
    else importable.push(it);
  }
  const taken = importable.slice(0, FOLDER_UPLOAD_MAX_FILES);
  const capped = scanCapped || importable.length > taken.length;
  if (!taken.length) {
    return skipped ? { say: nothingImportedText(skipped), bad: false } : { say: MSG_FOLDER_EMPTY, bad: true };
  }
  const folderOf = new Map();
  for (const it of taken) folderOf.set(it.file, cleanFolder([base || '', it.dir || ''].filter(Boolean).join('/')));
  return { files: taken.map((it) => it.file), opts: { folderOf, skipped, extra: capped ? MSG_FOLDER_CAPPED : '' } };
}

// Walks dropped directory entries depth first, in listing order, at most 5,000 entries.
export async function collectEntries(entries) {
  const out = [];
  let visited = 0;
  let capped = false;
  const fileOf = (entry) => new Promise((resolve) => entry.file(resolve, () => resolve(null)));
  const listAll = async (dirEntry) => {
    const reader = dirEntry.createReader();
    const children = [];
    for (;;) {
      let batch;
      try {
        batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      } catch {
        break;
      }
      if (!batch.length) break;
      children.push(...batch);
      if (children.length > FOLDER_SCAN_MAX) break;
    }
    return children;
  };
  async function walk(entry, dir) {
    if (capped) return;
    if (++visited > FOLDER_SCAN_MAX) {
      capped = true;
      return;
    }
    if (entry.name.startsWith('.')) return;
    if (entry.isFile) {
      const file = await fileOf(entry);
      out.push(file ? { file, dir } : { name: entry.name, dir });
      return;
    }
    if (!entry.isDirectory) return;
    const inner = dir ? `${dir}/${entry.name}` : entry.name;
    for (const child of await listAll(entry)) await walk(child, inner);
  }
  for (const e of entries) await walk(e, '');
  return { items: out, capped };
}

