// Opening a script in the real program (test build, WebKitGTK): the CPU time the web
// processes spend (every thread: style, layout, paint, raster, compositing) from the open until
// they are back at their steady rate, and the wall time until then, for 1k (the baseline), 10k
// and 100k words in paragraphs of 60; which threads spent it; and the time until every word is
// in both twins. The program runs as a user runs it (it composites on a GPU, and paints without
// compositing where there is none) unless --no-compositing, as the desktop tests run it.
// OV_TEST_BINARY picks another build's binary (a before/after pair).
// Never fails on figures.
//
//   scripts/with-desktop taskset -c 2-7 node bench/reader/desktop-open.mjs [rounds] [--no-compositing]
import fs from 'node:fs';
import os from 'node:os';
import { launchApp } from '../../tests/desktop/lib/app.mjs';
import { webProcesses } from '../../tests/desktop/lib/web-processes.mjs';
import { distinctWords } from '../../tests/browser/reader/helpers.mjs';

const rounds = Number(process.argv.slice(2).find((a) => /^\d+$/.test(a)) || 3);
const compositing = !process.argv.includes('--no-compositing');
const SIZES = [1000, 10000, 100000];
// Clock ticks per second in /proc/<pid>/stat (USER_HZ).
const TICK = 100;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// utime + stime of every thread of the processes, in ms, by thread name (digits folded away).
function threadCpu(pids) {
  const by = new Map();
  let total = 0;
  for (const pid of pids) {
    let tids = [];
    try { tids = fs.readdirSync(`/proc/${pid}/task`); } catch { continue; }
    for (const tid of tids) {
      try {
        const stat = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')).replace(/\d+/g, '#');
        const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        const ms = ((Number(f[11]) + Number(f[12])) * 1000) / TICK;
        by.set(name, (by.get(name) || 0) + ms);
        total += ms;
      } catch { /* thread gone */ }
    }
  }
  return { total, by };
}

// Samples the web processes' CPU for WINDOW_MS after the open. The workspace and an open reader
// run frame loops of their own, so the processes are never quite idle: the rate of the last two
// seconds is their steady rate, the open has ended at the start of the first half second from
// which on none is busier than that rate allows, and what the open cost is the CPU spent until
// then. Answers { wall, cpu, steady } (ms; steady in CPU ms per second).
const WINDOW_MS = Number(process.env.OV_BENCH_WINDOW_MS || 14000);
async function sampleOpen(pids, t0) {
  const samples = [];
  for (;;) {
    const t = performance.now();
    samples.push({ t: t - t0, cpu: threadCpu(pids).total, by: null });
    if (t - t0 >= WINDOW_MS) break;
    await sleep(100);
  }
  const at = (ms) => samples.reduce((best, s) => (Math.abs(s.t - ms) < Math.abs(best.t - ms) ? s : best));
  const last = samples[samples.length - 1];
  const tail = at(last.t - 2000);
  const steady = ((last.cpu - tail.cpu) * 1000) / (last.t - tail.t);
  const allowed = (steady * 0.5) * 1.3 + 20; // per half second
  let end = last.t - 2000;
  for (let k = samples.length - 1; k >= 0; k--) {
    const w = at(samples[k].t + 500);
    if (w === samples[k] || w.t > last.t - 2000) continue;
    if (w.cpu - samples[k].cpu > allowed) break;
    end = samples[k].t;
  }
  const cpu = at(end).cpu - samples[0].cpu;
  return { wall: end, cpu, steady };
}

const median = (xs) => {
  const s = xs.filter(Number.isFinite).sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
};
const f = (x, d = 2) => (Number.isFinite(x) ? x.toFixed(d) : '—');

async function openOnce(app, pids, n) {
  const text = distinctWords(n).map((w, i) => (i % 60 === 59 ? w + '\n\n' : w + ' ')).join('');
  await sleep(1000);
  const before = threadCpu(pids);
  const t0 = performance.now();
  await app.eval(`
    const t = await import('/js/reader/transport-view.js');
    const sv = await import('/js/reader/script-view.js');
    window.__benchOpen = { t0: performance.now(), allIn: null };
    t.openReaderFor({ id: 'bench-${n}', name: 'Bench ${n}', text: ${JSON.stringify(text)} });
    const b = window.__benchOpen;
    // A long script's word records are made after the open, in tasks of their own.
    const poll = () => {
      const n = sv.currentScript().words.length;
      if (n > 0 && sv.builtWords() >= n) b.allIn = performance.now() - b.t0; else setTimeout(poll, 10);
    };
    poll();
    return true;`, 'main', { deadline: 120000 });
  const { wall, cpu, steady } = await sampleOpen(pids, t0);
  const after = threadCpu(pids);
  const allIn = await app.eval('return window.__benchOpen.allIn');
  const threads = new Map();
  for (const [k, v] of after.by) threads.set(k, v - (before.by.get(k) || 0));
  return { cpu, wall, allIn, threads, steady };
}

const env = compositing ? { WEBKIT_DISABLE_COMPOSITING_MODE: '0' } : {};
const results = Object.fromEntries(SIZES.map((n) => [n, []]));
for (let r = 0; r < rounds; r++) {
  const app = await launchApp({ env });
  try {
    await app.ready('main');
    await app.waitFor(() => webProcesses(app.child.pid).length > 0);
    const pids = webProcesses(app.child.pid);
    // A short script first, so the code that opens one is warm.
    await openOnce(app, pids, 200);
    for (const n of SIZES) {
      const r1 = await openOnce(app, pids, n);
      console.log(`round ${r + 1}, ${n} words: ${f(r1.cpu / 1000)} CPU s, ${f(r1.wall / 1000)} s (steady afterwards ${f(r1.steady, 0)} CPU ms/s)`);
      results[n].push(r1);
    }
  } finally {
    await app.quit();
  }
}

console.log(`opening a script in the real program (${compositing ? 'as a user runs it' : 'compositing off'}), ` +
  `median of ${rounds}; paragraphs of 60 words; from the open until back at the steady rate`);
console.log('words     CPU s (web)  wall s   all words in ms  CPU vs 1k  wall vs 1k');
const base = results[SIZES[0]];
const bCpu = median(base.map((x) => x.cpu));
const bWall = median(base.map((x) => x.wall));
for (const n of SIZES) {
  const rs = results[n];
  const cpu = median(rs.map((x) => x.cpu));
  const wall = median(rs.map((x) => x.wall));
  console.log([String(n).padEnd(9), f(cpu / 1000).padEnd(12), f(wall / 1000).padEnd(8), f(median(rs.map((x) => x.allIn)), 0).padEnd(16),
    `${f(cpu / bCpu)}x`.padEnd(10), `${f(wall / bWall)}x`].join(' '));
}
console.log(`(CPU until the open has ended; the thread figures below are the whole ${WINDOW_MS / 1000} s sampled, steady part included)`);
for (const n of SIZES) {
  const names = new Set(results[n].flatMap((x) => [...x.threads.keys()]));
  const rows = [...names].map((k) => [k, median(results[n].map((x) => x.threads.get(k) || 0))]).filter(([, v]) => v >= 20).sort((a, b) => b[1] - a[1]);
  console.log(`threads at ${n} words (CPU ms): ` + rows.map(([k, v]) => `${k} ${f(v, 0)}`).join(', '));
}
console.log(`load average at the end: ${os.loadavg().map((x) => x.toFixed(2)).join(' ')} on ${os.cpus().length} cores`);
