// The account file: one JSON document, replaced whole on every change. Each write goes to a new
// temporary file beside it, is flushed to disk, renamed over the old one, and the folder is
// flushed too, so a kill at any moment leaves either the old or the new document.
import fs from 'node:fs/promises';
import path from 'node:path';

let tmpCount = 0;

export async function writeAtomically(file, text) {
  const dir = path.dirname(file);
  const tmp = path.join(dir, `.${path.basename(file)}.tmp-${process.pid}-${++tmpCount}`);
  const fh = await fs.open(tmp, 'wx', 0o600);
  try {
    await fh.writeFile(text);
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
}

// The document, or null when there is none yet. Leftover temporary files of a killed write are
// removed: the document they were meant to replace is still whole.
export async function readAccountFile(file) {
  const dir = path.dirname(file);
  await fs.mkdir(dir, { recursive: true, mode: 0o700 });
  const prefix = `.${path.basename(file)}.tmp-`;
  for (const name of await fs.readdir(dir)) {
    if (name.startsWith(prefix)) await fs.rm(path.join(dir, name), { force: true });
  }
  let text;
  try {
    text = await fs.readFile(file, 'utf8');
  } catch (e) {
    if (e.code === 'ENOENT') return null;
    throw e;
  }
  try {
    return JSON.parse(text);
  } catch (e) {
    throw new Error(`The account file ${file} cannot be read (${e.message}). It was left as it is; move it away to start with no accounts.`);
  }
}

// Makes changes durable before they are acknowledged. Changes made while a write runs go into
// the next one together. When a write fails, the store goes back to what the file holds and
// every change since then is refused, so nothing is acknowledged that the file does not have.
// The change sequence and the revision clock are not wound back (a number handed out once is
// never handed out again), and what lives only in memory (pairings, hand-offs) stays.
// Readers wait for `settled()`, so they never see a change the file may yet lose.
export function createCommitter({ store, file, write = writeAtomically, onError = () => {} }) {
  let saved = JSON.stringify(store.snapshot());
  let epoch = 0; // grows at every failed write
  let waiting = [];
  let running = false;
  let idle = [];

  function rollBack() {
    const { seq, lastStamp } = store.counters();
    store.restore(JSON.parse(saved));
    store.keepCountersAtLeast({ seq, lastStamp });
  }

  async function drain() {
    running = true;
    while (waiting.length) {
      const batch = waiting;
      waiting = [];
      const text = JSON.stringify(store.snapshot());
      if (text === saved) {
        for (const w of batch) w.resolve();
        continue;
      }
      try {
        await write(file, text);
        saved = text;
        for (const w of batch) w.resolve();
      } catch (e) {
        epoch++;
        rollBack();
        const refused = [...batch, ...waiting];
        waiting = [];
        for (const w of refused) w.reject(e);
        onError(e);
      }
    }
    running = false;
    for (const resolve of idle.splice(0)) resolve();
  }

  return {
    // Resolves once no change is waiting to be written or being written.
    async settled() {
      while (running || waiting.length) await new Promise((resolve) => idle.push(resolve));
    },
    // The epoch a request starts in; a change made in an older one may have been undone.
    get epoch() {
      return epoch;
    },
    commit(since = epoch) {
      if (since !== epoch) return Promise.reject(new Error('an earlier change could not be saved'));
      return new Promise((resolve, reject) => {
        waiting.push({ resolve, reject });
        if (!running) drain();
      });
    },
  };
}
