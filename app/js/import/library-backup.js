// The portable library backup: the format, its validation, and the plan of what a
// restore adds. Everything is checked before anything changes.

const BACKUP_FORMAT = 'orlavoce-library';
export const BACKUP_FILE_NAME = 'orlavoce-library.json';
export const LIBRARY_BACKUP_LIMITS = Object.freeze({ scripts: 2000, bytes: 20 * 1024 * 1024, scriptBytes: 2 * 1024 * 1024 });

export const MSG_BACKUP_SHAPE = 'Choose a Orlavoce library backup with up to 2,000 scripts.';
export const MSG_BACKUP_SCRIPT = 'A script in this backup is invalid.';
export const MSG_BACKUP_SCRIPT_SIZE = 'A script is larger than 2 MB.';
export const MSG_BACKUP_SIZE = 'Library backups must be no larger than 20 MB.';
export const MSG_RESTORED_SIZE = 'A script is larger than 2 MB after restoring its formatting.';
export const MSG_NO_STORAGE = 'Browser storage is unavailable. Keep your backup.';
export const MSG_RESTORE_REFUSED = 'There is not enough browser storage to restore this backup. Your original scripts are unchanged.';

// What a finished restore says, in the plural whatever the number.
export function restoredBackupText(n) {
  return `${n} scripts restored. Existing scripts were kept.`;
}

const encoder = new TextEncoder();
const utf8Bytes = (text) => encoder.encode(text).length;
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

export function backupText(backup) {
  return JSON.stringify(backup, null, 2);
}

export function validateLibraryBackup(raw) {
  if (!isObject(raw) || raw.format !== BACKUP_FORMAT || raw.version !== 1
    || !Array.isArray(raw.scripts) || raw.scripts.length > LIBRARY_BACKUP_LIMITS.scripts) throw new Error(MSG_BACKUP_SHAPE);
  for (const s of raw.scripts) {
    const strOrNull = (v) => v === null || typeof v === 'string';
    if (!isObject(s) || typeof s.name !== 'string' || !strOrNull(s.rich ?? null) || !strOrNull(s.text ?? null)
      || ('rich' in s && s.rich === undefined) || ('text' in s && s.text === undefined)
      || ('folder' in s && (typeof s.folder !== 'string' || s.folder.length > 1000))
      || ('pinned' in s && typeof s.pinned !== 'boolean')) throw new Error(MSG_BACKUP_SCRIPT);
    if (utf8Bytes(s.rich || '') + utf8Bytes(s.text || '') > LIBRARY_BACKUP_LIMITS.scriptBytes) throw new Error(MSG_BACKUP_SCRIPT_SIZE);
  }
  if (utf8Bytes(backupText(raw)) > LIBRARY_BACKUP_LIMITS.bytes) throw new Error(MSG_BACKUP_SIZE);
  return raw;
}

// The backup of the visible library, validated so that what is written restores.
export function libraryBackupOf(items) {
  const scripts = items.map((i) => {
    const s = { name: i.name, text: i.rich != null ? null : (i.text ?? ''), rich: i.rich != null ? i.rich : null };
    if (i.folder) s.folder = i.folder;
    if (i.pinned) s.pinned = true;
    return s;
  });
  return validateLibraryBackup({ format: BACKUP_FORMAT, version: 1, scripts });
}

// What a restore adds: the backup's scripts cleaned as imports are, without those
// already in the library (or earlier in the same backup) and those without words.
// `tools`: cleanScriptName, cleanFolder, sanitizeRich, textToHtml, plainTextOf.
export function planRestore(raw, existing, tools) {
  validateLibraryBackup(raw);
  const normal = raw.scripts.map((s) => {
    const entry = { name: tools.cleanScriptName(s.name), folder: tools.cleanFolder(s.folder), pinned: s.pinned === true };
    if (s.rich != null) entry.rich = tools.sanitizeRich(s.rich);
    else entry.text = s.text ?? '';
    if (utf8Bytes(entry.rich || '') + utf8Bytes(entry.text || '') > LIBRARY_BACKUP_LIMITS.scriptBytes) throw new Error(MSG_RESTORED_SIZE);
    return entry;
  });
  validateLibraryBackup({ format: BACKUP_FORMAT, version: 1, scripts: normal.map((e) => ({ ...e, rich: e.rich ?? null, text: e.text ?? null })) });
  const keyOf = (e) => JSON.stringify([
    tools.cleanScriptName(e.name),
    e.rich != null ? tools.sanitizeRich(e.rich) : tools.sanitizeRich(tools.textToHtml(e.text ?? '')),
    tools.cleanFolder(e.folder),
  ]);
  const seen = new Set(existing.map(keyOf));
  const add = [];
  for (const e of normal) {
    const words = tools.plainTextOf(e).split(/\s+/).filter(Boolean).length;
    if (!words) continue;
    const key = keyOf(e);
    if (seen.has(key)) continue;
    seen.add(key);
    add.push({ ...e, count: words });
  }
  return add;
}
