// Temp folders the tests, the benchmarks and their helpers make: a program's home, a service's
// data, a tree of fixture files. Each is removed when the process that made it ends, once no
// process names it any more: by then the after hooks have stopped every program and service
// started here, and a test could still read a folder after its program quit. A program's web
// processes outlive it for a moment and still write into its home, so the removal waits for
// them. A process that ends failed keeps its folders, for a look at what went wrong, and says
// where they are.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const IN_USE_WAIT_MS = 10_000;
const made = [];

// The processes whose environment or command line names `dir` (its home, its data folder, a
// file in it), as "pid (name)".
function usersOf(dir) {
  const users = [];
  for (const pid of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(pid) || Number(pid) === process.pid) continue;
    try {
      // A process that has ended but not been reaped reads as empty here.
      if (['environ', 'cmdline'].some((f) => fs.readFileSync(`/proc/${pid}/${f}`, 'latin1').includes(dir))) {
        users.push(`${pid} (${fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim()})`);
      }
    } catch { /* gone, or not this user's */ }
  }
  return users;
}

const pause = (ms) => Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);

// Runs as the process exits, so it waits synchronously.
function removeOrKeep(code) {
  const left = made.filter((dir) => fs.existsSync(dir));
  if (code !== 0) {
    if (left.length) process.stderr.write(`Kept for a look at the failure:\n${left.map((d) => `  ${d}\n`).join('')}`);
    return;
  }
  const end = Date.now() + IN_USE_WAIT_MS;
  for (const dir of left) {
    let users = usersOf(dir);
    while (users.length && Date.now() < end) {
      pause(50);
      users = usersOf(dir);
    }
    if (users.length) {
      process.stderr.write(`Kept ${dir}: still in use by ${users.join(', ')}\n`);
      continue;
    }
    try {
      fs.rmSync(dir, { recursive: true, force: true });
    } catch (e) {
      process.stderr.write(`Could not remove ${dir}: ${e.message}\n`);
    }
  }
}

/** A new folder in the temp folder, named `prefix` and six random characters. */
export function tempFolder(prefix) {
  if (!made.length) process.once('exit', removeOrKeep);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  made.push(dir);
  return dir;
}
