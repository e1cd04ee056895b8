// Follower accuracy and cost on simulated reads, against a naive next-word
// matcher run on the same deliveries. Prints a table; never fails on figures.
//
//   node bench/follower/run.js [--seed N] [--quick]

import { PerformanceObserver, performance } from 'node:perf_hooks';
import v8 from 'node:v8';
import vm from 'node:vm';
import { createFollower } from '../../app/js/voice/follower.js';
import { scriptWords } from '../../tests/page/voice/script-fixture.js';
import { confusions, deliveries, makeScript, simulateRead } from './generate.js';
import { naiveFollower } from './naive.js';

const args = process.argv.slice(2);
const seedArg = args.indexOf('--seed');
const SEED = seedArg >= 0 ? Number(args[seedArg + 1]) : 11;
const QUICK = args.includes('--quick');

// A full collection before each timed run, so that the young-generation copies
// of a freshly built 100k-word script are not charged to the first deliveries
// (the page builds a script long before anyone reads it).
v8.setFlagsFromString('--expose-gc');
const collect = vm.runInNewContext('gc');
const REPEATS = 5;
const gcSpans = [];
new PerformanceObserver((list) => {
  for (const e of list.getEntries()) gcSpans.push([e.startTime, e.startTime + e.duration]);
}).observe({ entryTypes: ['gc'] });

function realFollower(words, clock) {
  const f = createFollower({
    now: () => clock.t,
    lastVisibleIdx: () => Math.min(f.state.currentIdx + 40, words.length - 1),
  });
  f.state.words = words;
  f.scriptBuilt();
  const n = f.spoken().length;
  return {
    advance(tokens) {
      f.advanceWith(tokens, false);
    },
    pos: () => (f.followerFinished() ? n : f.pos0()),
    f,
  };
}

function pct(list, q) {
  if (!list.length) return 0;
  const s = list.slice().sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
}

/** Runs one follower over the deliveries and measures it against the truth. */
function measure(make, run) {
  const clock = { t: 0 };
  const fol = make(clock);
  let within = 0;
  const lags = [];
  let falseJumps = 0;
  let wrongOcc = 0;
  let prev = fol.pos();
  const posAfter = [];
  const times = [];
  const spans = [];
  for (const d of run.dels) {
    clock.t = d.t + 200;
    const p0 = performance.now();
    const t0 = process.hrtime.bigint();
    fol.advance(d.tokens);
    times.push(Number(process.hrtime.bigint() - t0) / 1000);
    spans.push([p0, performance.now()]);
    const pos = fol.pos();
    const off = pos - d.truth;
    if (Math.abs(off) <= 1) within++;
    lags.push(Math.max(0, -off));
    if (Math.abs(pos - prev) > 3) {
      // A move is false when it lands more than 3 words from every place the
      // reader was during the delivery (a skip inside one delivery is no fault).
      let near = Infinity;
      for (let e = d.first - 1; e <= d.last; e++) {
        const truth = e < 0 ? 0 : run.events[e].truth;
        near = Math.min(near, Math.abs(pos - truth));
      }
      if (near > 3) falseJumps++;
    }
    posAfter.push(pos);
    prev = pos;
    // Settled on another occurrence of the refrain than the one being read.
    const len = run.sc.refrainLength;
    if (run.sc.refrainAt.some((a) => pos > a && pos <= a + len && (d.truth < a - 3 || d.truth > a + len + 3))) wrongOcc++;
  }
  // Words needed to be found again after each skip (or back step).
  const recov = [];
  for (let m = 0; m < run.marks.length; m++) {
    const mark = run.marks[m];
    if (mark.kind !== 'skip' && mark.kind !== 'back') continue;
    const until = m + 1 < run.marks.length ? run.marks[m + 1].at : Infinity;
    let found = null;
    for (let i = 0; i < run.dels.length; i++) {
      const d = run.dels[i];
      if (d.last < mark.at) continue;
      if (d.first >= until) break;
      if (Math.abs(posAfter[i] - d.truth) <= 1) {
        found = d.truth - mark.truth;
        break;
      }
    }
    recov.push({ kind: mark.kind, k: mark.k, words: found });
  }
  const words = run.events.filter((e) => e.kind === 'word').length;
  return {
    within: within / run.dels.length,
    p95lag: pct(lags, 0.95),
    falsePerK: (1000 * falseJumps) / words,
    falseJumps,
    wrongOcc,
    recov,
    times,
    spans,
  };
}

function prepare(seed, scriptOpts, n, scenario, style) {
  const sc = makeScript(seed, n, scriptOpts);
  const words = scriptWords(sc.text);
  const spoken = words.filter((w) => !w.paren);
  const conf = confusions(sc.vocab);
  const read = simulateRead(seed * 7 + 1, spoken, scenario, style, conf, sc.vocab);
  const dels = deliveries(seed * 13 + 5, read.events, style);
  return { sc, words, spoken, dels, marks: read.marks, events: read.events };
}

const SCENARIOS = [
  { name: 'clean', script: { names: 0.03 }, n: 2500, read: {} },
  { name: 'noisy', script: { names: 0.03 }, n: 2500, read: { noise: 0.25 } },
  { name: 'skips', script: { names: 0.03 }, n: 4000, read: { skips: [3, 6, 10, 16, 40, 120], every: 150, rounds: 3 } },
  { name: 'noisy skips', script: { names: 0.03 }, n: 4000, read: { noise: 0.25, skips: [3, 6, 10, 16, 40, 120], every: 150, rounds: 3 } },
  { name: 'going back', script: { names: 0.03 }, n: 2500, read: { backs: [5, 60], every: 150, rounds: 4 } },
  { name: 'ad-libs', script: { names: 0.03 }, n: 2500, read: { adlibs: [1, 2, 3, 4, 5, 6, 7, 8], every: 60, rounds: 3 } },
  { name: 'pauses', script: { names: 0.03 }, n: 2500, read: { pauses: [4, 12], every: 100, rounds: 6 } },
  { name: 'refrain x4', script: { names: 0.03, refrain: 4 }, n: 2000, read: { noise: 0.1 } },
  { name: 'numbers', script: { names: 0.02, numbers: 0.08 }, n: 2500, read: {} },
];

function fmtPct(x) {
  return (100 * x).toFixed(1) + '%';
}

function summariseRecovery(recov) {
  const bySize = new Map();
  for (const r of recov) {
    const key = `${r.kind === 'back' ? '-' : '+'}${r.k}`;
    if (!bySize.has(key)) bySize.set(key, []);
    bySize.get(key).push(r.words);
  }
  const parts = [];
  for (const [k, list] of bySize) {
    const found = list.filter((w) => w !== null).sort((a, b) => a - b);
    const lost = list.length - found.length;
    const med = found.length ? found[Math.floor((found.length - 1) / 2)] : '-';
    const max = found.length ? found[found.length - 1] : '-';
    parts.push(`${k}: ${med}/${max}${lost ? ` (${lost} lost)` : ''}`);
  }
  return parts.join('  ');
}

const rows = [];
const refrainWrong = [];
const seeds = QUICK ? [SEED] : [SEED, SEED + 1, SEED + 2];
for (const s of SCENARIOS) {
  for (const style of ['browser', 'cloud']) {
    const agg = { f: [], b: [] };
    for (const seed of seeds) {
      const run = prepare(seed, s.script, s.n, s.read, style);
      const f = measure((clock) => realFollower(run.words, clock), run);
      const b = measure(() => naiveFollower(run.spoken), run);
      agg.f.push(f);
      agg.b.push(b);
    }
    const sum = (list, key) => list.reduce((a, x) => a + x[key], 0) / list.length;
    const recF = agg.f.flatMap((x) => x.recov);
    const recB = agg.b.flatMap((x) => x.recov);
    rows.push({
      scenario: s.name,
      style,
      within: sum(agg.f, 'within'),
      p95lag: Math.max(...agg.f.map((x) => x.p95lag)),
      falsePerK: sum(agg.f, 'falsePerK'),
      falseJumps: agg.f.reduce((a, x) => a + x.falseJumps, 0),
      wrongOcc: s.script.refrain ? String(agg.f.reduce((a, x) => a + x.wrongOcc, 0)) : '',
      recov: summariseRecovery(recF),
      bWithin: sum(agg.b, 'within'),
      bLag: Math.max(...agg.b.map((x) => x.p95lag)),
      bFalse: sum(agg.b, 'falsePerK'),
      bRecov: recB.filter((r) => r.words !== null).length + '/' + recB.length,
    });
  }
}

console.log(`Follower benchmark (seeds ${seeds.join(', ')}); baseline = naive next-word matcher (exact text, 3-word look-ahead), same deliveries\n`);
const head = ['scenario', 'style', 'within 1', 'p95 lag', 'false/1k', 'jumps', 'wrong refrain', 'base within 1', 'base p95 lag', 'base false/1k'];
const table = rows.map((r) => [
  r.scenario, r.style, fmtPct(r.within), String(r.p95lag), r.falsePerK.toFixed(2), String(r.falseJumps), r.wrongOcc,
  fmtPct(r.bWithin), String(r.bLag), r.bFalse.toFixed(2),
]);
const widths = head.map((h, i) => Math.max(h.length, ...table.map((row) => row[i].length)));
const line = (row) => row.map((c, i) => c.padEnd(widths[i])).join('  ');
console.log(line(head));
console.log(widths.map((w) => '-'.repeat(w)).join('  '));
for (const row of table) console.log(line(row));

console.log('\nWords read after a skip (+k) or a step back (-k) until within one word again: median/max over the occurrences (lost = not found before the next event):');
for (const r of rows) {
  if (r.recov) console.log(`  ${r.scenario.padEnd(12)} ${r.style.padEnd(8)} ${r.recov}   (baseline found ${r.bRecov})`);
}

// Cost per delivery against script length.
console.log(`\nMicroseconds per delivery (noisy read with ad-libs and skips over the first 1,500 words; per delivery the fastest of ${REPEATS} identical runs, without the deliveries that met a garbage collection in every run (GC-hit)):`);
const costHead = ['words', 'style', 'mean', 'p50', 'p99', 'max', 'GC-hit', 'base mean', 'base p99', 'ratio p99'];
const costRows = [];
for (const n of [1000, 10000, 100000]) {
  for (const style of ['browser', 'cloud']) {
    const run = prepare(SEED + 100, { names: 0.03 }, n, { noise: 0.25, words: 1500, skips: [10, 40], adlibs: [4, 8], every: 80, rounds: 4 }, style);
    // Warm the matcher memos and build the whole-script index before timing.
    const warm = realFollower(run.words, { t: 0 });
    warm.f.prepareRecoveryIndex();
    collect();
    // Per delivery the fastest of the runs in which no garbage collection
    // overlapped it; deliveries that met a collection in every run are left
    // out of the figures and counted.
    const fastest = async (make) => {
      let best = null;
      for (let r = 0; r < REPEATS; r++) {
        collect();
        gcSpans.length = 0;
        const m = measure(make, run);
        await new Promise((resolve) => setTimeout(resolve, 5));
        const hit = m.spans.map(([a, z]) => gcSpans.some(([g0, g1]) => g0 < z && g1 > a));
        const times = m.times.map((x, i) => (hit[i] ? Infinity : x));
        best = best === null ? times : best.map((x, i) => Math.min(x, times[i]));
      }
      return { times: best };
    };
    const f = await fastest((clock) => realFollower(run.words, clock));
    const b = await fastest(() => naiveFollower(run.spoken));
    const gcHit = f.times.slice(1).filter((x) => x === Infinity).length;
    const t = f.times.slice(1).filter((x) => x !== Infinity);
    b.times = b.times.filter((x) => x !== Infinity);
    const mean = t.reduce((a, x) => a + x, 0) / t.length;
    const bmean = b.times.reduce((a, x) => a + x, 0) / b.times.length;
    costRows.push([
      n.toLocaleString('en'), style, mean.toFixed(1), pct(t, 0.5).toFixed(1), pct(t, 0.99).toFixed(1),
      Math.max(...t).toFixed(1), String(gcHit), bmean.toFixed(2), pct(b.times, 0.99).toFixed(2),
      (pct(t, 0.99) / Math.max(0.01, pct(b.times, 0.99))).toFixed(0) + 'x',
    ]);
  }
}
const cw = costHead.map((h, i) => Math.max(h.length, ...costRows.map((r) => r[i].length)));
const cline = (row) => row.map((c, i) => c.padEnd(cw[i])).join('  ');
console.log(cline(costHead));
console.log(cw.map((w) => '-'.repeat(w)).join('  '));
for (const row of costRows) console.log(cline(row));
