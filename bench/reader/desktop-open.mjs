// Opening a script in the real program (test build, WebKitGTK): the CPU time the web
// processes spend (every thread: style, layout, paint, raster) from the open until they are
// idle again, and the wall time until then, for 1k (the baseline), 10k and 100k words.
// Also which threads spent it, and the time until every word is in both twins. The program
// runs as a user runs it (compositing on) unless --no-compositing, as the desktop tests run
// it. Never fails on figures.
//
//   scripts/with-desktop taskset -c 2-7 node bench/reader/desktop-open.mjs [rounds] [--no-compositing]
import fs from 'node:fs';
import os from 'node:os';
import { launchApp } from '../../tests/desktop/lib/app.mjs';
import { distinctWords } from '../../tests/browser/reader/helpers.mjs';

const rounds = Number(process.argv.slice(2).find((a) => /^\d+$/.test(a)) || 3);
const compositing = !process.argv.includes('--no-compositing');
const SIZES = [1000, 10000, 100000];
// Clock ticks per second in /proc/<pid>/stat (USER_HZ).
const TICK = 100;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function children() {
  const map = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!map.has(ppid)) map.set(ppid, []);
      map.get(ppid).push(Number(d));
    } catch { /* gone */ }
  }
  return map;
}

// The web processes the program started (one per web view group).
function webProcesses(root) {
  const map = children();
  const out = [];
  const stack = [root];
  while (stack.length) {
    const p = stack.pop();
    try {
      if (fs.readFileSync(`/proc/${p}/comm`, 'utf8').startsWith('WebKitWebProces')) out.push(p);
    } catch { /* gone */ }
    for (const c of map.get(p) || []) stack.push(c);
  }
  return out;
}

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

// Waits until the web processes are back at their resting rate (the workspace and an open
// reader run frame loops of their own, so never quite nothing): a half second using no more than
// the rate measured at rest before the open, or three half seconds in a row alike. Answers the
// moment that quiet part began (ms since t0).
async function untilIdle(pids, t0, rest, timeoutMs = 60000) {
  const quiet = Math.max(rest * 1.25, rest + 15);
  const samples = [];
  const windows = [];
  for (;;) {
    const t = performance.now();
    samples.push({ t, cpu: threadCpu(pids).total });
    let k = samples.length - 1;
    while (k > 0 && t - samples[k - 1].t <= 500) k -= 1;
    if (t - samples[k].t >= 500) {
      const used = samples[samples.length - 1].cpu - samples[k].cpu;
      if (used <= quiet) return samples[k].t - t0;
      windows.push({ at: samples[k].t, used });
      const w = windows.filter((x) => x.at >= samples[k].t - 1000);
      if (t - t0 > 2000 && w.length >= 3 && Math.max(...w.map((x) => x.used)) - Math.min(...w.map((x) => x.used)) <= Math.max(10, 0.15 * used)) {
        return w[0].at - t0;
      }
    }
    if (t - t0 > timeoutMs) return NaN;
    await sleep(50);
  }
}

// CPU ms per half second at rest: the least of a few half seconds.
async function restRate(pids) {
  let least = Infinity;
  for (let i = 0; i < 4; i++) {
    const a = threadCpu(pids).total;
    await sleep(500);
    least = Math.min(least, threadCpu(pids).total - a);
  }
  return least;
}

const median = (xs) => {
  const s = xs.filter(Number.isFinite).sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
};
const f = (x, d = 2) => (Number.isFinite(x) ? x.toFixed(d) : '—');

async function openOnce(app, pids, n) {
  const text = distinctWords(n).map((w, i) => (i % 60 === 59 ? w + '\n\n' : w + ' ')).join('');
  const rest = await restRate(pids);
  const before = threadCpu(pids);
  const t0 = performance.now();
  await app.eval(`
    const t = await import('/js/reader/transport-view.js');
    const sv = await import('/js/reader/script-view.js');
    window.__benchOpen = { t0: performance.now(), allIn: null };
    t.openReaderFor({ id: 'bench-${n}', name: 'Bench ${n}', text: ${JSON.stringify(text)} });
    const n = sv.currentScript().words.length;
    const b = window.__benchOpen;
    const poll = () => { if (sv.builtWords() >= n) b.allIn = performance.now() - b.t0; else setTimeout(poll, 10); };
    poll();
    return true;`, 'main', { deadline: 120000 });
  const wall = await untilIdle(pids, t0, rest);
  // The CPU until now, the quiet half second included.
  const after = threadCpu(pids);
  const allIn = await app.eval('return window.__benchOpen.allIn');
  const threads = new Map();
  for (const [k, v] of after.by) threads.set(k, v - (before.by.get(k) || 0));
  return { cpu: after.total - before.total, wall, allIn, threads, rest };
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
      console.log(`round ${r + 1}, ${n} words: ${f(r1.cpu / 1000)} CPU s, ${f(r1.wall / 1000)} s (at rest ${f(r1.rest * 2, 0)} ms/s)`);
      results[n].push(r1);
    }
  } finally {
    await app.quit();
  }
}

console.log(`opening a script in the real program (${compositing ? 'compositing on, as a user runs it' : 'compositing off'}), ` +
  `median of ${rounds}; paragraphs of 60 words; from the open until the web processes are idle`);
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
for (const n of SIZES) {
  const names = new Set(results[n].flatMap((x) => [...x.threads.keys()]));
  const rows = [...names].map((k) => [k, median(results[n].map((x) => x.threads.get(k) || 0))]).filter(([, v]) => v >= 20).sort((a, b) => b[1] - a[1]);
  console.log(`threads at ${n} words (CPU ms): ` + rows.map(([k, v]) => `${k} ${f(v, 0)}`).join(', '));
}
console.log(`load average at the end: ${os.loadavg().map((x) => x.toFixed(2)).join(' ')} on ${os.cpus().length} cores`);
