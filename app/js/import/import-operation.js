// The one library import (document upload or backup restore) that may run at a time.
// It belongs to the partition shown when it began; a switch or teardown cancels it,
// and every await re-checks ownership so nothing read for one account lands in another.

export const DOCUMENT_IMPORT_DEADLINE_MS = 15000;
export const MSG_READ_TOO_LONG = 'Reading the file took too long. Try the import again.';
export const MSG_IMPORT_RUNNING = 'An import is already running. Wait for it to finish before choosing another file.';

export function importAborted() {
  const err = new Error('Import cancelled.');
  err.name = 'AbortError';
  return err;
}

export const isImportAborted = (err) => Boolean(err) && err.name === 'AbortError';

// `shownPartition()`: the account key shown now, or null. Timers are passed in.
export function createImportOperations({ shownPartition, setTimeout: setT = setTimeout, clearTimeout: clearT = clearTimeout }) {
  let current = null;

  function beginLibraryImport() {
    if (current) return null;
    current = { controller: new AbortController(), account: shownPartition() };
    return current;
  }

  function ownsLibraryImport(op) {
    return Boolean(op) && op === current && !op.controller.signal.aborted && shownPartition() === op.account;
  }

  function finishLibraryImport(op) {
    if (op && op === current) current = null;
  }

  function cancelLibraryImport() {
    const op = current;
    if (!op) return;
    current = null;
    op.controller.abort(importAborted());
  }

  // Reads a file's text or bytes under the operation. The platform's read cannot be
  // stopped; a late result is dropped.
  function readLibraryImport(file, method, op) {
    return new Promise((resolve, reject) => {
      if (!ownsLibraryImport(op)) {
        reject(importAborted());
        return;
      }
      const signal = op.controller.signal;
      let settled = false;
      let timer = null;
      const done = (fn, v) => {
        if (settled) return;
        settled = true;
        clearT(timer);
        signal.removeEventListener('abort', onAbort);
        fn(v);
      };
      const onAbort = () => done(reject, importAborted());
      timer = setT(() => done(reject, new Error(MSG_READ_TOO_LONG)), DOCUMENT_IMPORT_DEADLINE_MS);
      signal.addEventListener('abort', onAbort);
      const reading = method === 'arrayBuffer' ? file.arrayBuffer() : file.text();
      Promise.resolve(reading).then(
        (value) => done(...(ownsLibraryImport(op) ? [resolve, value] : [reject, importAborted()])),
        (err) => done(reject, ownsLibraryImport(op) ? err : importAborted()),
      );
    });
  }

  return {
    beginLibraryImport, ownsLibraryImport, finishLibraryImport, cancelLibraryImport, readLibraryImport,
    get current() { return current; },
  };
}
