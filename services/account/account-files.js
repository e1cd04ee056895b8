// The account data on disk: the document (account.json, the whole durable state, replaced
// atomically) and its change log beside it (account.json.log-N, N the document's `log`
// generation): one line per save, the records that save changed. A save appends its line and
// flushes it before the change is answered. Once the log has grown past the document (and at a
// clean stop), the document is written anew with everything saved and a new log is begun, so
// neither grows without bound. A kill at any moment leaves the document whole and the log with
// at most a torn last line, a save that was never answered, which is dropped. A document
// without `log` (an older version's) simply has no log yet.
import fs from 'node:fs/promises';
import path from 'node:path';
import { writeAtomically } from './persistence.js';

const MIN_LOG_BYTES = 4 * 1024 * 1024; // the log is compacted past this, or past the document's size
// The log file is made longer this much at a time, in zeros written and flushed ahead of the
// saves, so a save overwrites space the file already has: flushing it then flushes only its
// data, not the file's size and blocks, which on a busy disk waits far less.
const LOG_STEP_BYTES = 1024 * 1024;
const ZEROS = Buffer.alloc(LOG_STEP_BYTES);

const logFile = (file, generation) => `${file}.log-${generation}`;
const logGeneration = (file, name) => {
  const m = /^\.log-(\d+)$/.exec(name.slice(path.basename(file).length));
  return name.startsWith(path.basename(file)) && m ? Number(m[1]) : null;
};
const unreadable = (file, why) =>
  new Error(`The account file ${file} cannot be read (${why}). It was left as it is; move it away to start with no accounts.`);

// One save's line: the counters and every changed record ([reference, record or null]).
const saveLine = ({ put, seq, lastStamp }) => JSON.stringify({ seq, lastStamp, put }) + '\n';

const hasCounters = ({ seq, lastStamp }) => Number.isSafeInteger(seq) && seq >= 0 && Number.isFinite(lastStamp) && lastStamp >= 0;

// The saves a log holds, in order, and the bytes they take. A last line without its newline
// (zeros written ahead of the saves, or a save cut short by a kill), or a tail that is not whole
// lines, is dropped; damage before a whole line is refused.
function parseLog(text, name) {
  const lines = text.split('\n');
  lines.pop(); // empty after the last newline, else a torn line
  const saves = [];
  for (const [i, line] of lines.entries()) {
    let save;
    try {
      save = JSON.parse(line);
    } catch {
      save = null;
    }
    if (save && Array.isArray(save.put)) {
      if (saves.length < i) throw unreadable(name, `line ${saves.length + 1} is damaged`);
      // a whole line was written whole: one without its counters would hand out numbers again
      if (!hasCounters(save)) throw unreadable(name, `line ${i + 1} is damaged: it has no change counters`);
      saves.push(save);
    }
  }
  const bytes = saves.length ? Buffer.byteLength(lines.slice(0, saves.length).join('\n')) + 1 : 0;
  return { saves, bytes };
}

// {data: the document or null, saves: the log's saves since it, generation, logBytes (of its
// whole saves), documentBytes}.
// Leftovers of a killed write and logs the document already holds are removed.
export async function loadAccountFiles(file) {
  const dir = path.dirname(file);
  await fs.mkdir(dir, { recursive: true, mode: 0o700 });
  const names = await fs.readdir(dir);
  const tmp = `.${path.basename(file)}.tmp-`;
  for (const name of names) if (name.startsWith(tmp)) await fs.rm(path.join(dir, name), { force: true });
  let text = null;
  try {
    text = await fs.readFile(file, 'utf8');
  } catch (e) {
    if (e.code !== 'ENOENT') throw e;
  }
  let data = null;
  if (text !== null) {
    try {
      data = JSON.parse(text);
    } catch (e) {
      throw unreadable(file, e.message);
    }
  }
  const generation = Number.isSafeInteger(data?.log) ? data.log : 0;
  let saves = [];
  let logBytes = 0;
  for (const name of names) {
    const g = logGeneration(file, name);
    if (g === null) continue;
    const full = path.join(dir, name);
    if (g > generation) throw unreadable(full, `it is newer than ${path.basename(file)}`);
    if (g < generation) {
      await fs.rm(full, { force: true });
      continue;
    }
    ({ saves, bytes: logBytes } = parseLog(await fs.readFile(full, 'utf8'), full));
  }
  return { data, saves, generation, logBytes, documentBytes: text === null ? 0 : Buffer.byteLength(text) };
}

// The document's text, a record at a time, so a large one is written in parts.
export function* documentParts({ users, keys, sessions, scripts, ...rest }) {
  const list = function* (name, items, lead = ',') {
    yield `${lead}${JSON.stringify(name)}:[`;
    for (const [i, item] of items.entries()) yield (i ? ',' : '') + JSON.stringify(item);
    yield ']';
  };
  yield JSON.stringify(rest).slice(0, -1);
  yield* list('users', users);
  yield* list('keys', keys);
  yield* list('sessions', sessions);
  yield ',"scripts":{';
  for (const [i, [account, rows]] of Object.entries(scripts).entries()) yield* list(account, rows, i ? ',' : '');
  yield '}}';
}

// The open log of the files loaded (see loadAccountFiles): appends saves, and writes the
// document anew when one is due. `needsDocument` while the next save must be a whole document
// (there is none yet, or the log failed); `wantsCompaction` once the log outgrew the document.
export function createChangeLog(file, { generation, logBytes = 0, documentBytes = 0, hasDocument = false }) {
  let fh = null;
  let allocated = 0; // the log file's length: its saves, then zeros
  let broken = false;
  let compactAt = Math.max(MIN_LOG_BYTES, documentBytes);

  async function writeAt(buffer, at) {
    for (let done = 0; done < buffer.length;) {
      const { bytesWritten } = await fh.write(buffer, done, buffer.length - done, at + done);
      done += bytesWritten;
    }
  }

  async function zero(from, to) {
    for (let at = from; at < to; at += LOG_STEP_BYTES) await writeAt(ZEROS.subarray(0, Math.min(LOG_STEP_BYTES, to - at)), at);
  }

  // Room for `bytes` more after the saves, the file's new length flushed.
  async function makeRoom(bytes) {
    if (logBytes + bytes <= allocated) return;
    const to = logBytes + bytes + LOG_STEP_BYTES;
    await zero(allocated, to);
    await fh.sync();
    allocated = to;
  }

  async function open() {
    const name = logFile(file, generation);
    // each write is on the disk when it returns (O_DSYNC), without a flush of its own after it
    fh = await fs.open(name, fs.constants.O_RDWR | fs.constants.O_CREAT | fs.constants.O_DSYNC, 0o600);
    allocated = (await fh.stat()).size;
    await zero(logBytes, allocated); // a torn tail of an earlier run goes before anything follows it
    const d = await fs.open(path.dirname(file), 'r');
    try {
      await d.sync();
    } finally {
      await d.close();
    }
  }

  async function closeLog() {
    const was = fh;
    fh = null;
    await was?.close();
  }

  return {
    get needsDocument() {
      return !hasDocument || broken;
    },
    get wantsCompaction() {
      return logBytes >= compactAt;
    },
    get logBytes() {
      return logBytes;
    },
    // Appends one save ({put, seq, lastStamp}) as a line, on the disk when this resolves. On
    // failure the line is zeroed again as far as the disk allows, and the next save writes a
    // whole document instead.
    async append(save) {
      const line = Buffer.from(saveLine(save));
      try {
        if (!fh) await open();
        await makeRoom(line.length);
        // (the check beside the write: a log whose folder was removed would keep nothing)
        const [written, stat] = await Promise.allSettled([writeAt(line, logBytes), fh.stat()]);
        for (const r of [written, stat]) if (r.status === 'rejected') throw r.reason;
        if (stat.value.nlink === 0) throw new Error(`${path.dirname(file)} was removed`);
        logBytes += line.length;
      } catch (e) {
        broken = true;
        if (fh) await zero(logBytes, Math.min(allocated, logBytes + line.length)).catch(() => {});
        await closeLog().catch(() => {});
        throw e;
      }
    },
    // Writes `snapshot` as the document of the next generation and begins its log; the old
    // log, now held by the document, is removed.
    async writeDocument(snapshot) {
      const next = generation + 1;
      let bytes;
      try {
        bytes = await writeAtomically(file, documentParts({ ...snapshot, log: next }));
      } catch (e) {
        compactAt = logBytes + Math.max(MIN_LOG_BYTES, documentBytes);
        throw e;
      }
      await closeLog().catch(() => {});
      const old = logFile(file, generation);
      generation = next;
      hasDocument = true;
      broken = false;
      logBytes = 0;
      documentBytes = bytes;
      compactAt = Math.max(MIN_LOG_BYTES, bytes);
      // (a log left behind is older than the document and removed at the next start)
      await fs.rm(old, { force: true }).catch(() => {});
    },
    close: closeLog,
  };
}
