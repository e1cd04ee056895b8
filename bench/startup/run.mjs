// Cold start to the "main" window's load-finished, and the peak memory of the largest process,
// for the program (test build) and a bare WebKitGTK window built by the same build, alternated.
//   scripts/with-desktop node bench/startup/run.mjs [build dir] [runs]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const build = path.resolve(process.argv[2] || 'build-test');
const runs = Number(process.argv[3] || 5);

function descendants(pid) {
  const all = [];
  const children = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(d));
    } catch { /* gone */ }
  }
  const stack = [pid];
  while (stack.length) {
    const p = stack.pop();
    all.push(p);
    for (const c of children.get(p) || []) stack.push(c);
  }
  return all;
}

function hwmKiB(pid) {
  try {
    const m = /VmHWM:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch { return 0; }
}

function once(binary) {
  return new Promise((resolve, reject) => {
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-bench-'));
    const t0 = process.hrtime.bigint();
    const child = spawn(binary, [], {
      env: { ...process.env, GDK_BACKEND: 'x11', HOME: home, XDG_DATA_HOME: `${home}/d`, XDG_STATE_HOME: `${home}/s`,
        XDG_CACHE_HOME: `${home}/c`, OV_BENCH_EXIT_ON_LOAD: '1', WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    const peaks = new Map();
    const poll = setInterval(() => {
      for (const p of descendants(child.pid)) peaks.set(p, Math.max(peaks.get(p) || 0, hwmKiB(p)));
    }, 10);
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes('load-finished')) {
        const ms = Number(process.hrtime.bigint() - t0) / 1e6;
        for (const p of descendants(child.pid)) peaks.set(p, Math.max(peaks.get(p) || 0, hwmKiB(p)));
        clearInterval(poll);
        resolve({ ms, peakMiB: Math.max(...peaks.values()) / 1024 });
        child.kill('SIGKILL');
      }
    });
    child.on('exit', () => { clearInterval(poll); if (!out.includes('load-finished')) reject(new Error(`${binary} exited before load`)); });
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const app = [], bare = [];
for (let i = 0; i < runs; i++) {
  bare.push(await once(path.join(build, 'bare_webview')));
  app.push(await once(path.join(build, 'orlavoce')));
}
const row = (name, r) => `${name.padEnd(14)} ${median(r.map((x) => x.ms)).toFixed(0).padStart(7)} ms ${median(r.map((x) => x.peakMiB)).toFixed(1).padStart(8)} MiB`;
console.log(`start-up to load-finished, median of ${runs}`);
console.log(row('bare web view', bare));
console.log(row('orlavoce', app));
console.log(`ratio: time ${(median(app.map((x) => x.ms)) / median(bare.map((x) => x.ms))).toFixed(2)}x, ` +
  `peak memory ${(median(app.map((x) => x.peakMiB)) / median(bare.map((x) => x.peakMiB))).toFixed(2)}x (goal: at most 1.3x)`);
