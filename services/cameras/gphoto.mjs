// Runs the USB helper (orlavoce-gphoto, beside this file) for one libgphoto2 operation, with a
// deadline and a cap on what it may print.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const HELPER = path.join(path.dirname(fileURLToPath(import.meta.url)), 'orlavoce-gphoto');
const DEADLINE_MS = 15000;
const OUTPUT_CAP = 8 * 1024 * 1024;

export const helperAvailable = () => existsSync(HELPER);

export class HelperError extends Error {}

// Answers the helper's standard output as a Buffer; fails with its error text.
export function runHelper(args, { deadlineMs = DEADLINE_MS } = {}) {
  return new Promise((resolve, reject) => {
    if (!helperAvailable()) {
      reject(new HelperError('USB cameras are not available on this system: the gphoto2 helper is not installed.'));
      return;
    }
    // Arguments go to the helper as they are, never through a shell.
    const child = spawn(HELPER, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    const out = [];
    let size = 0;
    let err = '';
    let done = false;
    const finish = (fn, value) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      fn(value);
    };
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      finish(reject, new HelperError('The camera did not answer in time.'));
    }, deadlineMs);
    child.stdout.on('data', (c) => {
      size += c.length;
      if (size > OUTPUT_CAP) {
        child.kill('SIGKILL');
        finish(reject, new HelperError('The camera sent more than expected.'));
        return;
      }
      out.push(c);
    });
    child.stderr.on('data', (c) => { if (err.length < 2000) err += c.toString('utf8'); });
    child.on('error', () => finish(reject, new HelperError('The gphoto2 helper could not be started.')));
    child.on('close', (code) => {
      if (code === 0) finish(resolve, Buffer.concat(out));
      else finish(reject, new HelperError(err.trim().split('\n')[0] || 'The camera operation failed.'));
    });
  });
}

export async function helperJson(args) {
  const out = await runHelper(args);
  return JSON.parse(out.toString('utf8'));
}
