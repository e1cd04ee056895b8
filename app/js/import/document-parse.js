// Word and PDF files are parsed in a worker that lives for one document and is
// ended on its answer, its error, the deadline or a cancel, so a hostile or huge
// document cannot stall the page.

import { DOCUMENT_IMPORT_DEADLINE_MS, importAborted } from './import-operation.js';

const IMPORT_WORKER_URL = 'document-import-worker.js';
const MAX_WORKER_CHARS = 2 * 1024 * 1024;
export const MSG_NO_WORKER = 'This browser cannot safely import Word or PDF files. Copy the text into a new script instead.';
export const MSG_PARSE_BUSY = 'Another document is being imported. Wait for it to finish before trying again.';
export const MSG_PARSE_TOO_LONG = 'Document import took too long. Split the document or copy its text into a new script.';
export const MSG_PARSE_TOO_MUCH = 'Document import returned too much text.';
export const MSG_PARSE_UNSAFE = 'The document reader could not complete safely. Copy the text into a new script instead.';

export function createDocumentParser({
  Worker: WorkerImpl = globalThis.Worker, url = IMPORT_WORKER_URL,
  setTimeout: setT = setTimeout, clearTimeout: clearT = clearTimeout,
} = {}) {
  let busy = false;

  function parseDocument(type, buffer, signal) {
    return new Promise((resolve, reject) => {
      if (signal && signal.aborted) return reject(importAborted());
      if (typeof WorkerImpl !== 'function') return reject(new Error(MSG_NO_WORKER));
      if (busy) return reject(new Error(MSG_PARSE_BUSY));
      busy = true;
      let worker = null;
      let timer = null;
      const end = (fn, v) => {
        if (!busy) return;
        busy = false;
        clearT(timer);
        if (signal) signal.removeEventListener('abort', onAbort);
        if (worker) worker.terminate();
        fn(v);
      };
      const onAbort = () => end(reject, importAborted());
      try {
        worker = new WorkerImpl(url);
      } catch {
        end(reject, new Error(MSG_NO_WORKER));
        return;
      }
      timer = setT(() => end(reject, new Error(MSG_PARSE_TOO_LONG)), DOCUMENT_IMPORT_DEADLINE_MS);
      if (signal) signal.addEventListener('abort', onAbort);
      worker.onmessage = (ev) => {
        const reply = ev.data || {};
        if (typeof reply.error === 'string') return end(reject, new Error(reply.error));
        if (typeof reply.value !== 'string' || reply.value.length > MAX_WORKER_CHARS) return end(reject, new Error(MSG_PARSE_TOO_MUCH));
        end(resolve, reply.value);
      };
      worker.onerror = (ev) => {
        if (ev && typeof ev.preventDefault === 'function') ev.preventDefault();
        end(reject, new Error(MSG_PARSE_UNSAFE));
      };
      worker.postMessage({ type, buffer }, [buffer]);
    });
  }

  return { parseDocument, get busy() { return busy; } };
}
