// The takes database: the local library of video takes in the web view's IndexedDB. A take
// record ("takes") and its video as chunks ("chunks", ordered by seq). Each operation is one
// transaction, so a chunk and its take's new size are stored together or not at all.

const VIDEO_DB_NAME = 'orlavoce-recordings';
const VIDEO_DB_VERSION = 1;
export const TAKES = 'takes';
export const CHUNKS = 'chunks';
const CHUNKS_BY_TAKE = 'take';

const MSG_INTERRUPTED = 'Storage operation interrupted';
const MSG_NO_DATA = 'No video data was saved.';
const MSG_ALLOW_HANDLE = 'Allow access to the saved video to open it.';
const MSG_NO_DATABASE = 'This browser offers no local database.';
const savedToMessage = (path) => `This video was saved to ${path}. Import it to preview here.`;

let videoDBPromise = null;

function upgrade(db) {
  if (!db.objectStoreNames.contains(TAKES)) db.createObjectStore(TAKES, { keyPath: 'id' });
  if (!db.objectStoreNames.contains(CHUNKS)) {
    const chunks = db.createObjectStore(CHUNKS, { keyPath: ['takeId', 'seq'] });
    chunks.createIndex(CHUNKS_BY_TAKE, 'takeId');
  }
}

/** The open database: opened once and kept; an open that fails is retried by the next call. */
export function videoDB() {
  if (videoDBPromise) return videoDBPromise;
  const opening = new Promise((resolve, reject) => {
    const idb = globalThis.indexedDB;
    if (!idb) {
      reject(new Error(MSG_NO_DATABASE));
      return;
    }
    let req;
    try {
      req = idb.open(VIDEO_DB_NAME, VIDEO_DB_VERSION);
    } catch (err) {
      reject(err);
      return;
    }
    req.onupgradeneeded = () => upgrade(req.result);
    req.onsuccess = () => {
      const db = req.result;
      // Another page upgrading or deleting the database: let it, and open afresh next time.
      db.onversionchange = () => {
        db.close();
        if (videoDBPromise === opening) videoDBPromise = null;
      };
      db.onclose = () => {
        if (videoDBPromise === opening) videoDBPromise = null;
      };
      resolve(db);
    };
    req.onerror = () => reject(req.error || new Error(MSG_INTERRUPTED));
  });
  videoDBPromise = opening;
  opening.catch(() => {
    if (videoDBPromise === opening) videoDBPromise = null;
  });
  return opening;
}

const isRequest = (r) => typeof IDBRequest !== 'undefined' && r instanceof IDBRequest;

/**
 * Runs `run(tx)` in one new transaction over `stores`; answers the result of the request
 * `run` returned (if any) once the transaction has completed. Rejects with the transaction's
 * error ("Storage operation interrupted" when it aborted without one), or with what `run`
 * threw (the transaction is then aborted).
 */
export async function videoTx(stores, mode, run) {
  const db = await videoDB();
  return new Promise((resolve, reject) => {
    let tx;
    try {
      tx = db.transaction(stores, mode);
    } catch (err) {
      reject(err);
      return;
    }
    let settled = false;
    let req = null;
    const fail = (err) => {
      if (settled) return;
      settled = true;
      reject(err);
    };
    tx.oncomplete = () => {
      if (settled) return;
      settled = true;
      resolve(isRequest(req) ? req.result : undefined);
    };
    tx.onabort = () => fail(tx.error || new Error(MSG_INTERRUPTED));
    try {
      req = run(tx);
    } catch (err) {
      fail(err);
      try {
        tx.abort();
      } catch {
        // already finished
      }
    }
  });
}

/** Writes a take record (insert or replace). */
export function putTake(take) {
  return videoTx([TAKES], 'readwrite', (tx) => tx.objectStore(TAKES).put(take));
}

/** Every take record, in no particular order. */
export function allTakes() {
  return videoTx([TAKES], 'readonly', (tx) => tx.objectStore(TAKES).getAll());
}

export function getTake(id) {
  return videoTx([TAKES], 'readonly', (tx) => tx.objectStore(TAKES).get(id));
}

/** Stores a whole video as one saved take with its one chunk; answers the new record. */
export async function saveVideoBlob(blob, name) {
  const take = {
    id: crypto.randomUUID(),
    name,
    filename: name,
    created: Date.now(),
    script: '',
    status: 'saved',
    bytes: blob.size,
    duration: 0,
    mime: blob.type || '',
  };
  await videoTx([TAKES, CHUNKS], 'readwrite', (tx) => {
    tx.objectStore(TAKES).put(take);
    tx.objectStore(CHUNKS).put({ takeId: take.id, seq: 0, blob });
  });
  return take;
}

/** The take's video as one blob: its file handle's file, or its chunks in recording order. */
export async function takeBlob(take) {
  if (take.handle) {
    const h = take.handle;
    let state = typeof h.queryPermission === 'function' ? await h.queryPermission({ mode: 'read' }) : 'granted';
    if (state !== 'granted' && typeof h.requestPermission === 'function') state = await h.requestPermission({ mode: 'read' });
    if (state !== 'granted') throw new Error(MSG_ALLOW_HANDLE);
    return h.getFile();
  }
  const chunks = await videoTx([CHUNKS], 'readonly', (tx) => tx.objectStore(CHUNKS).index(CHUNKS_BY_TAKE).getAll(take.id));
  if (!chunks || !chunks.length) throw new Error(take.path ? savedToMessage(take.path) : MSG_NO_DATA);
  chunks.sort((a, b) => a.seq - b.seq);
  return new Blob(chunks.map((c) => c.blob), { type: take.mime || 'video/webm' });
}

/** Deletes the take record and every chunk of it, in one transaction. */
export function deleteTake(id) {
  return videoTx([TAKES, CHUNKS], 'readwrite', (tx) => {
    tx.objectStore(TAKES).delete(id);
    const cursor = tx.objectStore(CHUNKS).index(CHUNKS_BY_TAKE).openKeyCursor(IDBKeyRange.only(id));
    cursor.onsuccess = () => {
      const c = cursor.result;
      if (!c) return;
      tx.objectStore(CHUNKS).delete(c.primaryKey);
      c.continue();
    };
  });
}

/** The number of chunks stored for a take (used to check that nothing is left behind). */
export function chunkCount(id) {
  return videoTx([CHUNKS], 'readonly', (tx) => tx.objectStore(CHUNKS).index(CHUNKS_BY_TAKE).count(IDBKeyRange.only(id)));
}
