// Start-up in the real program: the workspace's page asks the asset scheme for each file once.
// The program's start-up trace (OV_BENCH_EXIT_ON_LOAD, as the start-up benchmark runs it) lists
// what "main" asked for up to load-finished.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { BINARY } from './lib/app.mjs';
import { homeEnv } from './lib/private-home.mjs';
import { tempFolder } from '../lib/temp-folders.mjs';

function startUpTrace() {
  const home = tempFolder('ov-startup-requests-');
  const child = spawn(BINARY, [], {
    env: { ...process.env, ...homeEnv(home), OV_BENCH_EXIT_ON_LOAD: '1' },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  let out = '';
  // The trace is one line; the program is stopped once it is there.
  child.stdout.on('data', (d) => {
    out += d;
    if (/bench-phases .*\n/.test(out)) child.kill('SIGKILL');
  });
  const deadline = setTimeout(() => child.kill('SIGKILL'), 90_000);
  return new Promise((resolve) => {
    child.on('exit', () => {
      clearTimeout(deadline);
      const m = /bench-phases (\{.*\})/.exec(out);
      resolve(m ? JSON.parse(m[1]) : null);
    });
  });
}

test('the workspace page asks for each of its files once on the way to load-finished', async () => {
  const trace = await startUpTrace();
  assert.ok(trace, 'the program printed no start-up trace');
  const keys = trace.served.map(([key]) => key);
  assert.ok(keys.includes('/index.html') && keys.includes('/js/main.js'), JSON.stringify(keys));
  const twice = [...new Set(keys.filter((k, i) => keys.indexOf(k) !== i))];
  assert.deepEqual(twice, [], `asked for more than once: ${twice.join(', ')}`);
});
