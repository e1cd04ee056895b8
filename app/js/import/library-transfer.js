// Scripts leaving the program as files and coming back: one script as text, many as
// a ZIP, the whole library as a backup, and restoring a backup beside what is there.

import { scriptFileName, zipEntryNames } from './export-names.js';
import { zipStore, ZIP_MAX_DATA, MSG_ZIP_TOO_LARGE } from './zip-store.js';
import {
  BACKUP_FILE_NAME, LIBRARY_BACKUP_LIMITS, MSG_BACKUP_SIZE, MSG_NO_STORAGE, MSG_RESTORE_REFUSED,
  backupText, libraryBackupOf, planRestore, restoredBackupText,
} from './library-backup.js';
import { MSG_IMPORT_RUNNING, isImportAborted } from './import-operation.js';
import { plural } from '../library/library-list.js';

const ZIP_FILE_NAME = 'orlavoce-scripts.zip';
const SCRIPT_RELEASE_MS = 5000;
const ZIP_RELEASE_MS = 60000;
const BACKUP_RELEASE_MS = 1000;
const BACKUP_FAILED_TAIL = ' No backup was downloaded. Open individual scripts in the editor to download copies. Your library is unchanged.';

export const MSG_EXPORT_CANCELLED = 'Export cancelled; nothing was saved.';
export const MSG_BACKUP_CANCELLED = 'Backup cancelled; nothing was saved.';

// deps: lib, ops, say(text, bad), download(blob, name, revokeMs), storeWorks(), now(),
// nativeSave() -> the desktop's save facade (OV_SAVE_EXPORT) or null in a plain browser,
// and the cleaning tools planRestore needs (cleanScriptName, cleanFolder, sanitizeRich,
// textToHtml, plainTextOf).
export function createLibraryTransfer(deps) {
  const { lib, ops, say, download, plainTextOf } = deps;
  const encoder = new TextEncoder();

  // Hands a file over: in the desktop program through the native save dialog, whose answer
  // is told in words (`words.saved(path)` or `words.cancelled`); in a browser, or when the
  // native save failed, as a download (`words.downloading()`).
  function handOver(blob, name, revokeMs, words) {
    const save = deps.nativeSave ? deps.nativeSave() : null;
    const downloadIt = () => {
      download(blob, name, revokeMs);
      if (words.downloading) words.downloading();
    };
    if (!save) {
      downloadIt();
      return Promise.resolve();
    }
    return Promise.resolve()
      .then(() => save(blob, name))
      .then((answer) => {
        if (answer && answer.cancelled) say(words.cancelled, false);
        else if (answer && typeof answer.saved === 'string') say(words.saved(answer.saved), false);
        else downloadIt();
      }, downloadIt);
  }

  function exportScript(item) {
    const blob = new Blob([plainTextOf(item)], { type: 'text/plain;charset=utf-8' });
    return handOver(blob, scriptFileName(item.name), SCRIPT_RELEASE_MS, {
      saved: (path) => `Script saved as ${path}.`,
      cancelled: MSG_EXPORT_CANCELLED,
    });
  }

  function exportScripts(items) {
    if (!items.length) return Promise.resolve();
    const names = zipEntryNames(items);
    const files = items.map((item, i) => ({ name: names[i], data: encoder.encode(plainTextOf(item)) }));
    let blob;
    try {
      if (files.reduce((n, f) => n + f.data.length, 0) > ZIP_MAX_DATA) throw new Error(MSG_ZIP_TOO_LARGE);
      blob = zipStore(files, new Date(deps.now()));
    } catch (err) {
      say(err.message, true);
      return Promise.resolve();
    }
    const count = plural(items.length, 'script', 'scripts');
    return handOver(blob, ZIP_FILE_NAME, ZIP_RELEASE_MS, {
      saved: (path) => `Exported ${count} as ${path}.`,
      cancelled: MSG_EXPORT_CANCELLED,
      downloading: () => say(`Exported ${count} as ${ZIP_FILE_NAME}.`, false),
    });
  }

  const libraryBackup = () => libraryBackupOf(lib.library);

  function saveBackup() {
    let text;
    try {
      text = backupText(libraryBackup());
    } catch (err) {
      say(`${(err && err.message) || 'Could not prepare this backup.'}${BACKUP_FAILED_TAIL}`, true);
      return Promise.resolve();
    }
    return handOver(new Blob([text], { type: 'application/json' }), BACKUP_FILE_NAME, BACKUP_RELEASE_MS, {
      saved: (path) => `Library backed up to ${path}.`,
      cancelled: MSG_BACKUP_CANCELLED,
      downloading: () => say('Backup download started.', false),
    });
  }

  function importLibraryBackup(raw) {
    const add = planRestore(raw, lib.library, deps);
    if (!add.length) return 0;
    if (!deps.storeWorks()) throw new Error(MSG_NO_STORAGE);
    if (!lib.libAddMany(add)) throw new Error(MSG_RESTORE_REFUSED);
    return add.length;
  }

  async function restoreFromFile(file) {
    if (!file) return;
    const op = ops.beginLibraryImport();
    if (!op) {
      say(MSG_IMPORT_RUNNING, false);
      return;
    }
    try {
      if (file.size > LIBRARY_BACKUP_LIMITS.bytes) throw new Error(MSG_BACKUP_SIZE);
      const text = await ops.readLibraryImport(file, 'text', op);
      if (!ops.ownsLibraryImport(op)) return;
      const n = importLibraryBackup(JSON.parse(text));
      say(restoredBackupText(n), false);
    } catch (err) {
      if (isImportAborted(err) || !ops.ownsLibraryImport(op)) return;
      say((err && err.message) || 'Could not restore this backup.', true);
    } finally {
      ops.finishLibraryImport(op);
    }
  }

  return { exportScript, exportScripts, libraryBackup, saveBackup, importLibraryBackup, restoreFromFile };
}
