// Follower accuracy and cost on simulated reads, against a naive next-word
// matcher run on the same deliveries. Prints a table; never fails on figures.
//
//   node bench/follower/run.js [--seed N] [--quick]

import fs from 'node:fs';
import { PerformanceObserver, performance } from 'node:perf_hooks';
import v8 from 'node:v8';
import vm from 'node:vm';
import { createFollower } from '../../app/js/voice/follower/speech-follower.js';
import { BASELINE_COMMIT, loadBaselineFollower } from './baseline.js';
import { scriptWords } from '../../tests/page/voice/script-fixture.js';
import { confusions, deliveries, makeScript, simulateRead } from './generate.js';
import { readPlan, recognisedReads } from './recognised.js';
import { VARIANTS, loadVariant } from './variants.js';

const args = process.argv.slice(2);
const seedArg = args.indexOf('--seed');
const SEED = seedArg >= 0 ? Number(args[seedArg + 1]) : 11;
const QUICK = args.includes('--quick');
const ONLY = args.includes('--only') ? args[args.indexOf('--only') + 1] : null;
const { createFollower: createBaseline } = await loadBaselineFollower();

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

function makeFollower(create, words, clock) {
  const f = create({
    now: () => clock.t,
    lastVisibleIdx: () => Math.min(f.state.currentIdx + 40, words.length - 1),
  });
  f.state.words = words;
  f.scriptBuilt();
  const n = f.spoken().length;
  return {
    advance(tokens) {
      f.advanceWith(tokens, false);
      // Each delivery is heard once, as a final would be (the first build had no alignment track).
      if (f.followHypothesis) f.followHypothesis(tokens, true);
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
    if (mark.kind !== 'skip' && mark.kind !== 'back' && mark.kind !== 'refrain') continue;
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
    words,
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
  const refrains = { at: sc.refrainAt, length: sc.refrainLength, names: sc.names };
  const read = simulateRead(seed * 7 + 1, spoken, scenario, style, conf, sc.vocab, refrains);
  const dels = deliveries(seed * 13 + 5, read.events, style);
  return { sc, words, spoken, dels, marks: read.marks, events: read.events, readWords: read.readWords };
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
  { name: 'refrain re-read', script: { names: 0.03, refrain: 4 }, n: 2000, read: { noise: 0.1, refrainBack: true } },
  { name: 'numbers', script: { names: 0.02, numbers: 0.08 }, n: 2500, read: {} },
  // Cases that would make the looser paths jump where the reader is not.
  { name: 'quotes', script: { names: 0.03 }, n: 2500, read: { noise: 0.1, quotes: [15, 40, 120, 400], every: 120, rounds: 3 } },
  { name: 'common phrases', script: { names: 0.03, common: 0.35 }, n: 2500, read: { noise: 0.1 } },
  { name: 'long ad-libs', script: { names: 0.03 }, n: 2500, read: { noise: 0.1, adlibs: [10, 20, 30], every: 120, rounds: 3 } },
  { name: 'silence, 2 words', script: { names: 0.03 }, n: 2500, read: { noise: 0.1, pauseTwo: [5, 12], every: 100, rounds: 6 } },
  // A modelled small-vocabulary recogniser at three word error rates (the measured rate is printed), with long skips.
  { name: 'modelled recogniser', asr: true, script: { names: 0.03 }, n: 3000, read: { asr: 0.25, skips: [40, 120], every: 300, rounds: 2 } },
  { name: 'modelled recogniser', asr: true, script: { names: 0.03 }, n: 3000, read: { asr: 0.4, skips: [40, 120], every: 300, rounds: 2 } },
  { name: 'modelled recogniser', asr: true, script: { names: 0.03 }, n: 3000, read: { asr: 0.6, skips: [40, 120], every: 300, rounds: 2 } },
];

function fmtPct(x) {
  return (100 * x).toFixed(1) + '%';
}

function summariseRecovery(recov) {
  const bySize = new Map();
  for (const r of recov) {
    const key = r.kind === 'refrain' ? 'refrain' : `${r.kind === 'back' ? '-' : '+'}${r.k}`;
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

/** Word error rate of the heard tokens against the script words read (fillers left out). */
function wordErrorRate(run) {
  const heard = run.events.filter((e) => e.kind !== 'filler').map((e) => e.tok);
  const ref = run.readWords;
  let prev = Array.from({ length: heard.length + 1 }, (_, j) => j);
  for (let i = 1; i <= ref.length; i++) {
    const cur = [i];
    for (let j = 1; j <= heard.length; j++) {
      cur[j] = Math.min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ref[i - 1] === heard[j - 1] ? 0 : 1));
    }
    prev = cur;
  }
  return prev[heard.length] / Math.max(1, ref.length);
}

/** Runs of the real recognised reads (one per voice), or a reason they are missing. */
async function recognisedRuns(style) {
  // Plain English prose, so that the recogniser's language model helps as it would on a real script.
  const sc = { text: fs.readFileSync(new URL('./talk.txt', import.meta.url), 'utf8'), refrainAt: [], refrainLength: 0 };
  const words = scriptWords(sc.text);
  const spoken = words.filter((w) => !w.paren);
  const plan = readPlan(spoken.length, { words: 700, skips: [16, 40, 120], every: 150 });
  let got;
  try {
    got = await recognisedReads(spoken, plan);
  } catch (err) {
    return { why: err.message };
  }
  if (got.why) return { why: got.why };
  return {
    runs: got.reads.map((x, i) => ({
      name: `${x.voice} ${x.wpm}`,
      sc, words, spoken, marks: x.marks, events: x.events,
      dels: deliveries(31 + i, x.events, style),
      readWords: plan.order.map((p) => spoken[p].norm),
    })),
  };
}

const rows = [];
const seeds = QUICK ? [SEED] : [SEED, SEED + 1, SEED + 2];
// Pooled over the real recognised reads.
const pooled = { f: { within: 0, n: 0, falseJumps: 0, words: 0 }, b: { within: 0, n: 0, falseJumps: 0, words: 0 }, wer: [] };
let realWhy = null;
for (const s of SCENARIOS.concat([{ name: 'recognised', real: true, asr: true, script: {} }])) {
  if (ONLY && !s.name.includes(ONLY)) continue;
  for (const style of ['browser', 'cloud']) {
    const agg = { f: [], b: [] };
    let runs;
    if (s.real) {
      const got = await recognisedRuns(style);
      if (got.why) {
        realWhy = got.why;
        break;
      }
      runs = got.runs;
    } else {
      runs = seeds.map((seed) => prepare(seed, s.script, s.n, s.read, style));
    }
    for (const run of runs) {
      const f = measure((clock) => makeFollower(createFollower, run.words, clock), run);
      const b = measure((clock) => makeFollower(createBaseline, run.words, clock), run);
      agg.f.push(f);
      agg.b.push(b);
      if (s.asr && style === 'browser') {
        const wer = wordErrorRate(run);
        if (s.real) pooled.wer.push(wer);
        s.wer = (s.wer || []).concat(wer);
      }
      if (s.real) {
        for (const [k, m] of [['f', f], ['b', b]]) {
          pooled[k].within += m.within * run.dels.length;
          pooled[k].n += run.dels.length;
          pooled[k].falseJumps += m.falseJumps;
          pooled[k].words += m.words;
        }
      }
    }
    const fig = (list) => {
      const times = list.flatMap((x) => x.times.slice(1));
      return {
        within: list.reduce((a, x) => a + x.within, 0) / list.length,
        p95lag: Math.max(...list.map((x) => x.p95lag)),
        falsePerK: list.reduce((a, x) => a + x.falsePerK, 0) / list.length,
        wrongOcc: list.reduce((a, x) => a + x.wrongOcc, 0),
        recov: summariseRecovery(list.flatMap((x) => x.recov)),
        p50: pct(times, 0.5),
        p99: pct(times, 0.99),
      };
    };
    const name = s.wer ? `${s.name} (WER ${fmtPct(s.wer.reduce((a, x) => a + x, 0) / s.wer.length)})` : s.name;
    rows.push({ scenario: name, style, refrain: !!s.script.refrain, f: fig(agg.f), b: fig(agg.b) });
  }
}

console.log(`Follower benchmark (seeds ${seeds.join(', ')}); figures as now (Part-exact baseline of ${BASELINE_COMMIT.slice(0, 7)} in brackets), same deliveries\n`);
const head = ['scenario', 'style', 'within 1', 'p95 lag', 'false/1k', 'wrong refrain', 'cost p50/p99 us'];
const both = (f, b) => `${f} (${b})`;
const table = rows.map((r) => [
  r.scenario, r.style,
  both(fmtPct(r.f.within), fmtPct(r.b.within)),
  both(r.f.p95lag, r.b.p95lag),
  both(r.f.falsePerK.toFixed(2), r.b.falsePerK.toFixed(2)),
  r.refrain ? both(r.f.wrongOcc, r.b.wrongOcc) : '',
  both(`${r.f.p50.toFixed(0)}/${r.f.p99.toFixed(0)}`, `${r.b.p50.toFixed(0)}/${r.b.p99.toFixed(0)}`),
]);
const widths = head.map((h, i) => Math.max(h.length, ...table.map((row) => row[i].length)));
const line = (row) => row.map((c, i) => c.padEnd(widths[i])).join('  ');
console.log(line(head));
console.log(widths.map((w) => '-'.repeat(w)).join('  '));
for (const row of table) console.log(line(row));

if (realWhy) console.log(`\nNo real recognition reads: ${realWhy}`);
if (pooled.f.n) {
  const wer = pooled.wer.reduce((a, x) => a + x, 0) / pooled.wer.length;
  const p = (x) => `${fmtPct(x.within / x.n)} within 1, ${((1000 * x.falseJumps) / x.words).toFixed(2)} false/1k`;
  console.log(`\nReal recognition (synthesised speech, ${pooled.wer.length} voices) pooled (word error rate ${fmtPct(wer)}): ${p(pooled.f)} (baseline ${p(pooled.b)})`);
}

console.log('\nWords read after a skip (+k), a step back (-k) or a refrain re-read (rk) until within one word again: median/max (lost = not found before the next event); baseline below:');
for (const r of rows) {
  if (r.f.recov) console.log(`  ${r.scenario.padEnd(15)} ${r.style.padEnd(8)} ${r.f.recov}\n  ${''.padEnd(15)} ${'(base)'.padEnd(8)} ${r.b.recov}`);
}

// What each looser path buys and costs: the follower without it, on the cases that would make
// it fail and on those it is for.
if (args.includes('--variants')) {
  const names = ['quotes', 'common phrases', 'long ad-libs', 'silence, 2 words', 'refrain re-read', 'skips', 'noisy skips', 'pauses', 'modelled recogniser', 'noisy'];
  const variants = [{ name: 'as now', create: createFollower }];
  for (const v of VARIANTS) variants.push({ name: v.name, create: await loadVariant(v) });
  console.log('\nfalse/1k and within 1 (cloud-style deliveries, seeds pooled) with each looser path taken out:');
  const vh = ['scenario', ...variants.map((v) => v.name)];
  const vrows = [];
  for (const s of SCENARIOS) {
    if (!names.includes(s.name)) continue;
    const runs = seeds.map((seed) => prepare(seed, s.script, s.n, s.read, 'cloud'));
    const cells = variants.map((v) => {
      let fj = 0;
      let w = 0;
      let within = 0;
      let n = 0;
      for (const run of runs) {
        const m = measure((clock) => makeFollower(v.create, run.words, clock), run);
        fj += m.falseJumps; w += m.words; within += m.within * run.dels.length; n += run.dels.length;
      }
      return `${((1000 * fj) / w).toFixed(2)} ${fmtPct(within / n)}`;
    });
    vrows.push([s.name + (s.read.asr ? ` ${s.read.asr}` : ''), ...cells]);
  }
  const vw = vh.map((h, i) => Math.max(h.length, ...vrows.map((r) => r[i].length)));
  for (const row of [vh, ...vrows]) console.log(row.map((c, i) => c.padEnd(vw[i])).join('  '));
}

// Cost per delivery against script length.
if (args.includes('--no-cost')) process.exit(0);
console.log(`\nMicroseconds per delivery (noisy read with ad-libs and skips over the first 1,500 words; per delivery the fastest of ${REPEATS} identical runs, without the deliveries that met a garbage collection in every run (GC-hit)); baseline in brackets:`);
const costHead = ['words', 'style', 'mean', 'p50', 'p99', 'max', 'GC-hit', 'index ms'];
const costRows = [];
for (const n of [1000, 10000, 100000]) {
  for (const style of ['browser', 'cloud']) {
    const run = prepare(SEED + 100, { names: 0.03 }, n, { noise: 0.25, words: 1500, skips: [10, 40], adlibs: [4, 8], every: 80, rounds: 4 }, style);
    // Warm the matcher memos and build the whole-script index before timing;
    // the index is timed on a fresh copy of the word list (nothing cached).
    const build = {};
    for (const [k, create] of [['f', createFollower], ['b', createBaseline]]) {
      const words = scriptWords(run.sc.text);
      const fresh = makeFollower(create, words, { t: 0 });
      collect();
      const t0 = performance.now();
      fresh.f.prepareRecoveryIndex();
      build[k] = performance.now() - t0;
      makeFollower(create, run.words, { t: 0 }).f.prepareRecoveryIndex();
    }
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
      const t = best.slice(1).filter((x) => x !== Infinity);
      return {
        gcHit: best.length - 1 - t.length,
        mean: t.reduce((a, x) => a + x, 0) / t.length,
        p50: pct(t, 0.5),
        p99: pct(t, 0.99),
        max: Math.max(...t),
      };
    };
    const f = await fastest((clock) => makeFollower(createFollower, run.words, clock));
    const b = await fastest((clock) => makeFollower(createBaseline, run.words, clock));
    const c = (k, d = 1) => both(f[k].toFixed(d), b[k].toFixed(d));
    costRows.push([
      n.toLocaleString('en'), style, c('mean'), c('p50'), c('p99'), c('max'), both(f.gcHit, b.gcHit),
      both(build.f.toFixed(1), build.b.toFixed(1)),
    ]);
  }
}
const cw = costHead.map((h, i) => Math.max(h.length, ...costRows.map((r) => r[i].length)));
const cline = (row) => row.map((c, i) => c.padEnd(cw[i])).join('  ');
console.log(cline(costHead));
console.log(cw.map((w) => '-'.repeat(w)).join('  '));
for (const row of costRows) console.log(cline(row));
