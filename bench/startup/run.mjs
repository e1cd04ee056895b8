// Cold start to the "main" window's load-finished, and the peak memory of the largest process,
// for the program of a test build (the pages' module sources), of a release build (the pages
// bundled) when one is named, and a bare WebKitGTK window built by the test build, alternated.
// Also the phases on the way (milliseconds after the process was spawned; medians), and what
// the page asked of the asset scheme. The goal: DOMContentLoaded of the program at most 1.15x
// the bare web view's load-finished, in each build.
//   scripts/with-desktop node bench/startup/run.mjs [test build dir] [runs] [release build dir]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { homeEnv } from '../../tests/desktop/lib/private-home.mjs';
import { descendants } from '../../tests/desktop/lib/web-processes.mjs';
import { tempFolder } from '../../tests/lib/temp-folders.mjs';

const build = path.resolve(process.argv[2] || 'build-test');
const runs = Number(process.argv[3] || 5);
const release = process.argv[4] ? path.resolve(process.argv[4]) : null;

function hwmKiB(pid) {
  try {
    const m = /VmHWM:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch { return 0; }
}

function once(binary) {
  return new Promise((resolve, reject) => {
    const env = { ...process.env, ...homeEnv(tempFolder('ov-bench-')), OV_BENCH_EXIT_ON_LOAD: '1' };
    const t0 = process.hrtime.bigint();
    const child = spawn(binary, [], {
      env,
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    const peaks = new Map();
    const poll = setInterval(() => {
      for (const p of descendants(child.pid)) peaks.set(p, Math.max(peaks.get(p) || 0, hwmKiB(p)));
    }, 10);
    let out = '';
    let result = null;
    const done = () => {
      clearInterval(poll);
      const m = /bench-phases (\{.*\})/.exec(out);
      const figures = m ? JSON.parse(m[1]) : { phases_us: {} };
      const phases = {};
      for (const [k, us] of Object.entries(figures.phases_us || {})) phases[k] = (us * 1000 - Number(t0)) / 1e6;
      resolve({ ...result, phases, figures });
      child.kill('SIGKILL');
    };
    child.stdout.on('data', (d) => {
      out += d;
      if (!result && out.includes('load-finished')) {
        const ms = Number(process.hrtime.bigint() - t0) / 1e6;
        for (const p of descendants(child.pid)) peaks.set(p, Math.max(peaks.get(p) || 0, hwmKiB(p)));
        clearInterval(poll);
        result = { ms, peakMiB: Math.max(...peaks.values()) / 1024 };
        // The phases follow on their own line; a build without them still gives the time.
        setTimeout(() => { if (result && !out.includes('bench-phases')) done(); }, 3000).unref();
      }
      if (result && /bench-phases .*\n/.test(out)) done();
    });
    child.on('exit', () => { clearInterval(poll); if (!result) reject(new Error(`${binary} exited before load`)); });
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const app = [], bare = [], bundled = [];
for (let i = 0; i < runs; i++) {
  bare.push(await once(path.join(build, 'bare_webview')));
  app.push(await once(path.join(build, 'orlavoce')));
  if (release) bundled.push(await once(path.join(release, 'orlavoce')));
}
const builds = [['test build', app], ...(release ? [['release build', bundled]] : [])];
const load = os.loadavg().map((x) => x.toFixed(2)).join(' ');
const row = (name, r) => `${name.padEnd(14)} ${median(r.map((x) => x.ms)).toFixed(0).padStart(7)} ms ${median(r.map((x) => x.peakMiB)).toFixed(1).padStart(8)} MiB`;
console.log(`start-up to load-finished, median of ${runs} (load average at the end: ${load}, ${os.cpus().length} cores)`);
console.log(row('bare web view', bare));
for (const [name, r] of builds) console.log(row(name, r));

const PHASES = ['main', 'context-built', 'toolkit-ready', 'first-window-created', 'other-windows-created', 'windows-created', 'setup-done', 'load-started', 'first-asset',
  'load-committed', 'last-script', 'dom-content-loaded', 'first-paint', 'load-finished'];
const phaseMedian = (r, k) => {
  const xs = r.map((x) => x.phases[k]).filter((x) => Number.isFinite(x));
  return xs.length ? median(xs).toFixed(0) : '—';
};
console.log(`phase (ms after spawn, median)   bare ${builds.map(([name]) => name.padStart(14)).join('')}`);
for (const k of PHASES) {
  console.log(`  ${k.padEnd(30)} ${phaseMedian(bare, k).padStart(5)}${builds.map(([, r]) => phaseMedian(r, k).padStart(14)).join('')}`);
}
const bareMs = median(bare.map((x) => x.ms));
for (const [name, r] of builds) {
  const fig = (k) => median(r.map((x) => Number(x.figures[k]) || 0));
  const kinds = r[0].figures.by_kind || {};
  console.log(`${name}: asset requests from "main": ${fig('requests')} (${Object.entries(kinds).map(([k, n]) => `${n} ${k}`).join(', ')}), ` +
    `${fig('scripts')} scripts; from the other window: ${fig('other_window_requests')}; ` +
    `main-thread time serving them ${fig('serve_ms').toFixed(1)} ms, of which Brotli decoding ${fig('decode_ms').toFixed(1)} ms`);
  // WebKit reports load-finished once the parser is done; the module scripts have run by DOMContentLoaded.
  const dclRatio = median(r.map((x) => x.phases['dom-content-loaded']).filter(Number.isFinite)) / bareMs;
  const tRatio = median(r.map((x) => x.ms)) / bareMs;
  const mRatio = median(r.map((x) => x.peakMiB)) / median(bare.map((x) => x.peakMiB));
  console.log(`${name}: DOMContentLoaded ${dclRatio.toFixed(2)}x the bare load-finished (goal: at most 1.15x, ` +
    `${dclRatio <= 1.15 ? 'met' : 'not met'}); load-finished ${tRatio.toFixed(2)}x; ` +
    `peak memory ${mRatio.toFixed(2)}x (goal: at most 1.25x, ${mRatio <= 1.25 ? 'met' : 'not met'})`);
}
