// Writing the account data safely, and making changes durable before they are answered.
import fs from 'node:fs/promises';
import path from 'node:path';

let tmpCount = 0;
const PART_BYTES = 1024 * 1024; // a document is written in parts of about this much text

// Writes `content` (text, or an iterable of text parts) to a new temporary file beside `file`,
// flushes it, renames it over `file` and flushes the folder, so a kill at any moment leaves
// either the old or the new file. Parts are written as they come, so a large document is never
// one string and the event loop is free between parts. Answers the bytes written.
export async function writeAtomically(file, content) {
  const dir = path.dirname(file);
  const tmp = path.join(dir, `.${path.basename(file)}.tmp-${process.pid}-${++tmpCount}`);
  const fh = await fs.open(tmp, 'wx', 0o600);
  let bytes = 0;
  const put = async (text) => {
    await fh.writeFile(text);
    bytes += Buffer.byteLength(text);
  };
  try {
    if (typeof content === 'string') await put(content);
    else {
      let pending = [];
      let size = 0;
      for (const part of content) {
        pending.push(part);
        size += part.length;
        if (size < PART_BYTES) continue;
        await put(pending.join(''));
        pending = [];
        size = 0;
      }
      if (pending.length) await put(pending.join(''));
    }
    await fh.sync();
  } catch (e) {
    await fh.close();
    await fs.rm(tmp, { force: true });
    throw e;
  }
  await fh.close();
  await fs.rename(tmp, file);
  const d = await fs.open(dir, 'r');
  try {
    await d.sync();
  } finally {
    await d.close();
  }
  return bytes;
}

// Brings `store` to a save's records and counters.
export function applySave(store, { put, seq = 0, lastStamp = 0 }) {
  for (const [ref, record] of put) store.putRecord(ref, record);
  store.keepCountersAtLeast({ seq, lastStamp });
}

// Makes the changes of `live` (a store that tracks them) durable before they are answered,
// through `log` (account-files.js), and keeps `saved`, a store of just what the disk holds,
// which reads are answered from without waiting for a save in flight. Changes made while a
// save runs go into the next one together; a save writes only the records that changed.
// When a save fails, every record changed since the last good one goes back to its saved
// state and every change since then is refused, so nothing is answered that the disk does not
// have. The change sequence and the revision clock are not wound back (a number handed out
// once is never handed out again), and what lives only in memory (pairings, hand-offs) stays.
// `gate()` is awaited before each save reaches the disk (tests hold or fail saves with it).
export function createCommitter({ live, saved, log, gate = async () => {}, onError = () => {} }) {
  let epoch = 0; // grows at every failed save
  let waiting = [];
  let running = false;

  async function save(put, counters) {
    await gate();
    if (!log.needsDocument) {
      await log.append({ put, ...counters });
      applySave(saved, { put, ...counters });
      return;
    }
    const before = put.map(([ref]) => [ref, saved.recordOf(ref)]);
    applySave(saved, { put, ...counters });
    try {
      await log.writeDocument(saved.snapshot());
    } catch (e) {
      applySave(saved, { put: before });
      throw e;
    }
  }

  function refuse(e, batch, refs) {
    epoch++;
    for (const ref of [...refs, ...live.takeChanges()]) live.putRecord(ref, saved.recordOf(ref));
    const refused = [...batch, ...waiting];
    waiting = [];
    for (const w of refused) w.reject(e);
    onError(e);
  }

  async function compact() {
    try {
      await log.writeDocument(saved.snapshot());
    } catch (e) {
      onError(e); // the log still holds every save; it is compacted later
    }
  }

  async function drain() {
    running = true;
    while (waiting.length) {
      const batch = waiting;
      waiting = [];
      const refs = live.takeChanges();
      if (refs.length) {
        try {
          await save(refs.map((ref) => [ref, live.recordOf(ref)]), live.counters());
        } catch (e) {
          refuse(e, batch, refs);
          continue;
        }
      }
      for (const w of batch) w.resolve();
      if (log.wantsCompaction) await compact();
    }
    running = false;
  }

  const enqueue = (w) => {
    waiting.push(w);
    if (!running) drain();
  };

  return {
    // The epoch a request starts in; a change made in an older one may have been undone.
    get epoch() {
      return epoch;
    },
    commit(since = epoch) {
      if (since !== epoch) return Promise.reject(new Error('an earlier change could not be saved'));
      return new Promise((resolve, reject) => enqueue({ resolve, reject }));
    },
    // Resolves once every change made so far is saved or undone.
    flushed() {
      if (!running && !live.hasChanges()) return Promise.resolve();
      return new Promise((resolve) => enqueue({ resolve, reject: resolve }));
    },
    // Saves what is left, writes the document whole (so it alone holds everything) and closes
    // the log.
    async close() {
      await this.flushed();
      if (log.logBytes > 0) await compact();
      await log.close();
    },
  };
}
