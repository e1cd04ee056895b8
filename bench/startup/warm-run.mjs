// Warm start through scripts/run (nothing changed since the last one: set-up, build and local
// services included) to the "Orlavoce" window on screen, against a bare WebKitGTK window's
// start to its load-finished. The first run warms the build and is not counted.
//   scripts/with-desktop node bench/startup/warm-run.mjs [runs]
import { spawn, execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const TOP = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const runs = Number(process.argv[2] || 3);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function windowShown() {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Orlavoce$'], { encoding: 'utf8' }).trim() !== '';
  } catch { return false; }
}

async function runToWindow() {
  const t0 = process.hrtime.bigint();
  const child = spawn(path.join(TOP, 'scripts/run'), [], { cwd: TOP, stdio: 'ignore', detached: true });
  try {
    for (;;) {
      if (child.exitCode !== null) throw new Error(`scripts/run ended with ${child.exitCode} before a window showed`);
      if (windowShown()) return Number(process.hrtime.bigint() - t0) / 1e6;
      await sleep(20);
    }
  } finally {
    process.kill(-child.pid, 'SIGTERM');
    await new Promise((r) => (child.exitCode !== null ? r() : child.on('exit', r)));
    while (windowShown()) await sleep(20);
  }
}

function bare() {
  return new Promise((resolve, reject) => {
    const t0 = process.hrtime.bigint();
    const child = spawn(path.join(TOP, 'build/bare_webview'), [], {
      env: { ...process.env, GDK_BACKEND: 'x11', WEBKIT_DISABLE_COMPOSITING_MODE: '1' }, stdio: ['ignore', 'pipe', 'ignore'],
    });
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes('load-finished')) resolve(Number(process.hrtime.bigint() - t0) / 1e6);
    });
    child.on('exit', () => { if (!out.includes('load-finished')) reject(new Error('bare_webview exited before load')); });
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
await runToWindow();
const warm = [], base = [];
for (let i = 0; i < runs; i++) {
  base.push(await bare());
  warm.push(await runToWindow());
}
console.log(`median of ${runs}: bare web view ${median(base).toFixed(0)} ms, warm scripts/run to window ${median(warm).toFixed(0)} ms`);
console.log(`all warm runs: ${warm.map((x) => x.toFixed(0)).join(', ')} ms`);
