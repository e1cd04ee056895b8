// Runs the real program as a user would, with launch flags and private folders, and nothing
// else: no control socket, no test-build hooks beyond those named in `env`. Answers what it
// printed, its exit code and its log folder.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { BINARY } from './app.mjs';
import { homeEnv } from './private-home.mjs';
import { dataFolder, stateFolder } from '../../lib/app-facts.mjs';
import { tempFolder } from '../../lib/temp-folders.mjs';

// Goes when the test process ends, after the program that used it.
export function privateHome(prefix = 'ov-probe-') {
  const dir = tempFolder(prefix);
  homeEnv(dir);
  return dir;
}

export const logFolder = (home) => path.join(stateFolder(home), 'logs');

/**
 * Starts the program with `args`; resolves once `until(lines)` holds for the "[probe] " lines
 * printed so far (then ends it), or once it exits by itself. `timeout` bounds the run.
 */
export function runProgram({ args, env = {}, home = privateHome(), until = () => false, timeout = 60000 }) {
  // `until` is also asked every 100 ms, so it may look at files as well as the printed lines.
  const child = spawn(BINARY, args, {
    env: { ...process.env, ...homeEnv(home), ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  let stopped = false;
  const probeLines = () => stdout.split('\n').filter((l) => l.startsWith('[probe] ')).map((l) => l.slice(8));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`the program did not finish in ${timeout} ms\nprinted:\n${probeLines().join('\n')}\n${stderr.slice(-2000)}`));
    }, timeout);
    child.stdout.on('data', (d) => {
      stdout += d;
      if (!stopped && until(probeLines())) {
        stopped = true;
        child.kill('SIGTERM');
      }
    });
    child.stderr.on('data', (d) => { stderr += d; });
    const poll = setInterval(() => {
      if (!stopped && until(probeLines())) {
        stopped = true;
        child.kill('SIGTERM');
      }
    }, 100);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      clearInterval(poll);
      resolve({ code, signal, stoppedByTest: stopped, stdout, stderr, lines: probeLines(), home, logs: logFolder(home) });
    });
  });
}

/** The lines that begin with `prefix`, without it. */
export const linesOf = (lines, prefix) => lines.filter((l) => l.startsWith(prefix)).map((l) => l.slice(prefix.length));

export const readLog = (home, name) => {
  const file = path.join(logFolder(home), name);
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : null;
};

// Conditions on a run's lines: a line that starts with prefix (and ends with tail), any of several.
export const has = (prefix, tail) => (lines) => lines.some((l) => l.startsWith(prefix) && (!tail || l.endsWith(tail)));
export const anyOf = (...checks) => (lines) => checks.some((c) => c(lines));

/** A private home whose program finds the given camera and microphone access record. */
export function withMedia(record) {
  const home = privateHome();
  const folder = dataFolder(home);
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, 'media-access.json'), JSON.stringify(record));
  return home;
}
