// Where a part's chunks go: a file streamed through the desktop's native saves, a file chosen
// through the web view's save picker, the takes database, or (no sink) the part's own memory.
//
// deps: streamSave() -> the KV_STREAM_SAVE facade or null; savePicker() -> showSaveFilePicker
// or null; takes() -> {putTake, videoTx} or null; ext() -> the take's extension;
// activeScriptName() -> text; failure() -> the take's failure text; uuid(); now() (ms);
// message(text, bad); optional libraryDelay(which) -> a promise that holds the takes
// database's "open" or "close" (developers slow storage down with it).

const CANCELLED = Object.freeze({ cancelled: true });
const STORAGE_FULL = 'Device storage could not accept the full take';

const errText = (err) => (err && err.message ? err.message : String(err));

export function createSinks(deps) {
  const message = deps.message || (() => {});
  const libraryDelay = deps.libraryDelay || (() => undefined);

  async function nativeSink(save, filename) {
    const path = await save.begin(filename);
    if (path === null || path === undefined) return CANCELLED;
    return {
      native: true,
      path,
      write: (blob) => save.chunk(blob),
      close: () => save.end(),
      abort: () => save.abort(),
    };
  }

  async function pickerSink(picker, filename) {
    const ext = deps.ext();
    let handle;
    try {
      handle = await picker({
        suggestedName: filename,
        types: [{ description: 'Video', accept: { [`video/${ext}`]: [`.${ext}`] } }],
      });
    } catch (err) {
      if (err && err.name === 'AbortError') return CANCELLED;
      message(`The file you chose could not be opened${err && err.message ? ` (${err.message})` : ''}. This take will record to memory and download when you stop.`, true);
      return null;
    }
    const writable = await handle.createWritable();
    let chain = Promise.resolve();
    return {
      handle,
      write(blob) {
        chain = chain.then(() => writable.write(blob));
        return chain;
      },
      async close() {
        let first = null;
        try { await chain; } catch (err) { first = err; }
        try { await writable.close(); } catch (err) { if (!first) first = err; }
        if (first) throw first;
        return filename;
      },
      async abort() {
        try { await chain; } catch { /* the abort below gives it up anyway */ }
        await writable.abort();
      },
    };
  }

  /** A sink for a file the user chooses, the cancelled answer, or null (memory). */
  async function makeSink(filename) {
    const save = deps.streamSave();
    if (save) return nativeSink(save, filename);
    const picker = deps.savePicker();
    if (picker) return pickerSink(picker, filename);
    return null;
  }

  /** A sink that stores the part in the takes database, one take record per part. */
  async function makeLibrarySink(filename) {
    const db = deps.takes();
    if (!db) throw new Error('the local recordings library is not available');
    let rec = {
      id: deps.uuid(),
      name: filename,
      filename,
      created: deps.now(),
      script: deps.activeScriptName() || '',
      status: 'recording',
      bytes: 0,
      duration: 0,
      mime: '',
      parts: 1,
    };
    await libraryDelay('open');
    await db.putTake(rec);
    let seq = 0;
    let failed = false;
    let chain = Promise.resolve();
    const seconds = () => Math.max(0, (deps.now() - rec.created) / 1000);
    return {
      library: true,
      get record() { return rec; },
      write(blob) {
        chain = chain.then(async () => {
          if (failed) throw new Error(STORAGE_FULL);
          const next = { ...rec, bytes: rec.bytes + blob.size, mime: blob.type || rec.mime, duration: seconds() };
          const chunk = { takeId: rec.id, seq, blob };
          try {
            await db.videoTx(['takes', 'chunks'], 'readwrite', (tx) => {
              tx.objectStore('chunks').put(chunk);
              tx.objectStore('takes').put(next);
            });
          } catch (err) {
            failed = true;
            throw err;
          }
          seq++;
          rec = next;
        });
        return chain;
      },
      async close() {
        try { await chain; } catch { /* reported through the status below */ }
        await libraryDelay('close');
        const status = failed || deps.failure() ? 'interrupted' : rec.bytes > 0 ? 'saved' : 'empty';
        rec = { ...rec, status, duration: seconds() };
        await db.putTake(rec);
        if (failed) throw new Error(STORAGE_FULL);
        return filename;
      },
      async abort() {
        try { await chain; } catch { /* the record says interrupted */ }
        if (rec.bytes > 0) {
          rec = { ...rec, status: 'interrupted', duration: seconds() };
          await db.putTake(rec);
        } else {
          await db.videoTx(['takes'], 'readwrite', (tx) => tx.objectStore('takes').delete(rec.id));
        }
      },
    };
  }

  /** Gives a sink up; errors are ignored. */
  async function discardRecordingSink(sink) {
    if (!sink || sink.cancelled) return;
    try {
      if (typeof sink.abort === 'function') await sink.abort();
      else await sink.close();
    } catch {
      // a sink that cannot be given up cleanly keeps what it has
    }
  }

  return { makeSink, makeLibrarySink, discardRecordingSink, errText };
}
