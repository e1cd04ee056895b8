// The local voice relay end to end: espeak-ng and flite read two scripts aloud in thirteen ways, the audio
// streams into the relay in real time, and its results drive the real transcript intake and
// follower. Beside it, two baselines on the same results: a next-word matcher and a loose
// character matcher of the kind simple prompters use. Prints figures per read, pooled figures
// against the goals, and the recogniser's word error rate without and with the script model.
// Never fails on a figure.
//
//   node bench/voice/run.mjs [build-dir] [--fast | --speed X] [--only NAME] [--passage off|on|both] [--mode thinking|quick|instant]
//                            [--keep DIR] [--replay DIR] [--batch N] [--renice N] [--eye-pace]
//
// --only NAME[,NAME...] keeps the reads whose name holds one of the texts.
// --passage sends the script's reader words with each stream (as the page does for a relay on
// this computer), so the relay decodes with a model of the script; "both" (the default) runs
// every read twice, without then with it.
// --fast streams at four times real time, --speed X at X times (latency is then not measured).
// --mode picks the tracking mode of the per-read table; the pooled figures show every mode.
// --eye-pace adds the eye line of the word-time pace model (eye-pace.js) beside the follower's own.
// --keep writes what the relay answered to DIR; --replay reads it back from there instead of
// streaming, so a change to the intake or the follower is measured on the same results.
// --batch sets how many reads stream at once (6); fewer keep --fast from outrunning the relay on
// a shared machine, where it would drop audio rather than fall further behind.
// --renice N runs the relay's threads at niceness N (below 0 needs root), so that other work on
// a shared machine does not starve the recognisers and the figures measure the relay, not a queue.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';
import { scriptWords } from '../../tests/page/voice/script-fixture.js';
import { passageText } from '../../app/js/voice/cloud/keyterms.js';
import { buildReads, scriptText } from './reads.js';
import { speakRead } from './speech.js';
import { percentile, tokensOf, wordErrorRate, wordLatencies } from './measure.js';
import { followerTimeline, looseTimeline, naiveTimeline, timelineFigures } from './timeline.js';
import { addToPool, newPool, poolLines, signedTable } from './pooled.js';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const args = process.argv.slice(2);
const opt = (name, dflt) => (args.indexOf(name) >= 0 ? args[args.indexOf(name) + 1] : dflt);
// Streaming at another speed than real time: --fast (4) or --speed X. Results are then timed by
// the end of the audio they cover plus a modelled delay, and latency is not measured.
const SPEED = args.includes('--fast') ? 4 : Number(opt('--speed', 1));
if (!(SPEED > 0 && SPEED <= 8)) throw new Error('--speed takes a factor above 0, up to 8');
const FAST = SPEED !== 1;
const MODELLED_DELAY_S = 0.15;
const EYE_PACE = args.includes('--eye-pace');
const ONLY = opt('--only', null);
const PASSAGE = opt('--passage', 'both');
const MODE = opt('--mode', 'thinking');
const MODES = ['thinking', 'quick', 'instant'];
if (!MODES.includes(MODE)) throw new Error('--mode takes thinking, quick or instant');
const KEEP = opt('--keep', null);
const REPLAY = opt('--replay', null);
if (!['off', 'on', 'both'].includes(PASSAGE)) throw new Error('--passage takes off, on or both');
const valued = ['--speed', '--only', '--passage', '--mode', '--keep', '--replay', '--batch', '--renice'];
const buildDir = path.resolve(ROOT, args.find((a, i) => !a.startsWith('--') && !valued.includes(args[i - 1])) || 'build-test');
process.env.OV_RELAY_BIN = path.join(buildDir, 'orlavoce-relay');
const { startRelay, connect } = await import('../../tests/relay/lib/relay.mjs');
const BATCH = Number(opt('--batch', 6));
const RENICE = args.includes('--renice') ? Number(opt('--renice', 0)) : null;
if (!(BATCH >= 1 && BATCH <= 8)) throw new Error('--batch takes 1 to 8');

const FRAME_S = 0.1;

function threadCpuSeconds(pid, tid) {
  try {
    const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) / 100;
  } catch {
    return NaN;
  }
}
const tasks = (pid) => new Set(readdirSync(`/proc/${pid}/task`));

// Opens the stream and finds the recogniser thread it started (streams open one at a time).
async function open(relay, keyterms, passage, reader) {
  const before = tasks(relay.child.pid);
  const c = connect(relay.url, relay.mint({ sub: reader }));
  await c.until(() => c.ofType('kv_status').length === 1, 'admission');
  c.ws.send(JSON.stringify({ type: 'kv_config', keyterms, ...(passage ? { passage } : {}) }));
  await c.until(() => c.ofType('kv_ready').length === 1, 'kv_ready', 120_000);
  const fresh = [...tasks(relay.child.pid)].filter((t) => !before.has(t));
  if (RENICE !== null) for (const t of tasks(relay.child.pid)) execFileSync('renice', ['-n', String(RENICE), '-p', t], { stdio: 'ignore', timeout: 5000 });
  return { c, tid: fresh[0], ready: c.ofType('kv_ready')[0] };
}

async function stream(relay, opened, speech) {
  const { c, tid } = opened;
  const results = [];
  const t0 = performance.now();
  const cpu0 = threadCpuSeconds(relay.child.pid, tid);
  c.ws.on('message', (data) => {
    const msg = JSON.parse(data.toString());
    if (msg.type === 'Results') results.push({ msg, at: (performance.now() - t0) / 1000 });
  });
  const frameBytes = FRAME_S * 32000;
  const frames = Math.ceil(speech.pcm.length / frameBytes);
  for (let i = 0; i < frames; i++) {
    // A microphone has a frame's audio only once the frame is over, so each goes out at its end:
    // sent at its start, every result came a frame early against the words' own times.
    const wait = t0 + ((i + 1) * FRAME_S * 1000) / SPEED - performance.now();
    if (wait > 0) await new Promise((r) => setTimeout(r, wait));
    c.ws.send(speech.pcm.subarray(i * frameBytes, (i + 1) * frameBytes).toString('base64'));
  }
  let last = results.length;
  for (let quiet = 0; quiet < 6; ) {
    await new Promise((r) => setTimeout(r, 1500));
    quiet = results.length === last ? quiet + 1 : 0;
    if (quiet && (results.at(-1)?.msg.is_final ?? true)) break;
    last = results.length;
  }
  const cpu = threadCpuSeconds(relay.child.pid, tid) - cpu0;
  c.ws.close();
  return { results, cpu };
}

const timeOf = (r) => (FAST ? r.msg.start + r.msg.duration + MODELLED_DELAY_S : r.at);
const fmt = (x, d = 1) => (Number.isFinite(x) ? x.toFixed(d) : '-');
const pct = (x) => fmt(100 * x) + '%';

const scripts = new Map();
const scriptOf = (name) => {
  if (!scripts.has(name)) {
    const words = scriptWords(scriptText(name));
    const spoken = words.filter((w) => !w.paren);
    // Keyterms are not the subject here: a fixed short list per script, as before.
    scripts.set(name, { words, spoken, passage: passageText({ words, currentIdx: 0 }), keyterms: ['Martha Kelvara', 'Priya Raman'] });
  }
  return scripts.get(name);
};
const speaker = path.join(buildDir, 'voice_speaker');
// A replay measures the reads it holds results for (a keep made with --only holds a few).
const keptReads = REPLAY ? new Set(readdirSync(REPLAY).filter((n) => /^results-.*\.json$/.test(n))
  .flatMap((n) => JSON.parse(readFileSync(path.join(REPLAY, n), 'utf8')).reads)) : null;
const reads = buildReads().filter((r) => (!ONLY || ONLY.split(',').some((o) => r.name.includes(o))) && (!keptReads || keptReads.has(r.name)));
for (const r of reads) if (r.said.some((w) => w.index !== null && w.index >= scriptOf(r.script).spoken.length)) throw new Error(`${r.name}: words beyond the script`);

console.log(`voice relay benchmark: ${reads.length} reads of ${new Set(reads.map((r) => r.script)).size} scripts ` +
  `(${[...scripts.values()].map((s) => s.spoken.length).join(', ')} words), voices ${[...new Set(reads.map((r) => r.voice))].join(', ')}, ` +
  `${FAST ? `streamed at ${SPEED} times real time, results timed by their audio plus ${1000 * MODELLED_DELAY_S} ms` : 'streamed in real time'}, tracking mode ${MODE}; the follower is fed by the real transcript intake`);
const speeches = reads.map((r) => speakRead(speaker, r));
const werTable = [];
const matchers = ['follower', 'loose', 'next-word'];

for (const withPassage of PASSAGE === 'both' ? [false, true] : [PASSAGE === 'on']) {
  const kept = (dir) => path.join(dir, `results-${withPassage ? 'on' : 'off'}${FAST ? `-x${SPEED}` : ''}.json`);
  let runs = [];
  let opened = [];
  if (REPLAY) {
    const record = JSON.parse(readFileSync(kept(REPLAY), 'utf8'));
    const names = reads.map((r) => r.name);
    ({ runs, opened } = record);
    // Results kept before frames went out at their end came one frame early.
    if (!record.framesAtEnd) for (const run of runs) for (const r of run.results) r.at += FRAME_S;
    runs = names.map((n) => runs[record.reads.indexOf(n)]);
    opened = names.map((n) => opened[record.reads.indexOf(n)]);
    if (runs.some((r) => !r)) throw new Error(`${kept(REPLAY)} holds no results for some of these reads`);
  } else {
    const relay = await startRelay();
    // One reader per stream, and no more streams at once than the relay runs (it refuses past 8).
    for (let from = 0; from < reads.length; from += BATCH) {
      const batch = reads.slice(from, from + BATCH);
      const mine = [];
      for (const [k, r] of batch.entries()) mine.push(await open(relay, scriptOf(r.script).keyterms, withPassage ? scriptOf(r.script).passage : null, `reader-${from + k}`));
      runs.push(...(await Promise.all(batch.map((r, k) => stream(relay, mine[k], speeches[from + k])))));
      opened.push(...mine.map((o) => ({ ready: o.ready })));
    }
    await relay.stop();
    if (KEEP) {
      mkdirSync(KEEP, { recursive: true });
      writeFileSync(kept(KEEP), JSON.stringify({ reads: reads.map((r) => r.name), runs, opened, framesAtEnd: true }));
    }
  }
  const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
  console.log(`\n== script model ${withPassage ? 'on' : 'off'} (load average after the reads: ${load})`);
  if (withPassage) {
    console.log(`script model: ${opened.map((o) => o.ready.passageWords).join(', ')} words, built in ${opened.map((o) => o.ready.passageModelMs).join(', ')} ms`);
  }
  const rows = [];
  // Pools per matcher (the follower once per tracking mode), each for all reads and per synthesiser.
  const families = ['all', 'espeak-ng', 'flite'];
  const familyOf = (read) => (read.voice.startsWith('flite-') ? 'flite' : 'espeak-ng');
  const pools = new Map();
  const poolOf = (key, fam) => {
    const k = `${key}|${fam}`;
    if (!pools.has(k)) pools.set(k, newPool());
    return pools.get(k);
  };
  const latencies = [];
  let cpuTotal = 0;
  let audioTotal = 0;
  const beaten = { loose: 0, 'next-word': 0 };
  for (let i = 0; i < reads.length; i++) {
    const read = reads[i];
    const { results, cpu } = runs[i];
    const speech = speeches[i];
    const sc = scriptOf(read.script);
    // What the recogniser finally made of each utterance: its final, or its last interim when none came.
    const finals = [];
    let pendingInterim = null;
    for (const r of results) {
      if (r.msg.is_final) { finals.push(r); pendingInterim = null; } else pendingInterim = r;
    }
    if (pendingInterim) finals.push(pendingInterim);
    const saidScript = read.said.filter((w) => w.index !== null);
    const wer = wordErrorRate(tokensOf(read.said.map((w) => w.text).join(' ')), finals.flatMap((r) => tokensOf(r.msg.channel.alternatives[0].transcript)));
    werTable.push({ read: read.name, passage: withPassage, wer });
    const lat = FAST ? [] : wordLatencies(results).map((s) => s * 1000);
    latencies.push(...lat);
    cpuTotal += cpu;
    audioTotal += speech.seconds;
    const endAt = speech.seconds;
    const figs = {
      loose: timelineFigures(looseTimeline(sc.spoken, results, timeOf), read, speech.starts, endAt),
      'next-word': timelineFigures(naiveTimeline(sc.spoken, results, timeOf), read, speech.starts, endAt),
    };
    for (const mode of MODES) {
      const { eye, current } = followerTimeline(sc.words, results, timeOf, mode, endAt);
      figs[`follower ${mode}`] = timelineFigures(eye, read, speech.starts, endAt);
      figs[`current word ${mode}`] = timelineFigures(current, read, speech.starts, endAt);
    }
    if (EYE_PACE) for (const mode of MODES) figs[`eye-pace ${mode}`] = timelineFigures(followerTimeline(sc.words, results, timeOf, mode, endAt, true).eye, read, speech.starts, endAt);
    figs.follower = figs[`follower ${MODE}`];
    for (const [key, f] of Object.entries(figs)) {
      if (key === 'follower') continue;
      for (const fam of ['all', familyOf(read), read.voice]) addToPool(poolOf(key, fam), f, saidScript.length, read.offScript);
    }
    for (const m of ['loose', 'next-word']) if (figs.follower.within1 > figs[m].within1) beaten[m]++;
    const trio = (fn) => matchers.map((m) => fn(figs[m])).join(' / ');
    const found = (f) => f.found.map((x) => (x.words === null ? 'lost' : x.words)).join(',') || '-';
    const signed = (f) => {
      const n = f.errors.length || 1;
      return `${pct(f.errors.filter((e) => e < -1).length / n)}/${pct(f.errors.filter((e) => e > 1).length / n)}`;
    };
    rows.push([read.name, `${read.voice} ${read.rate}`, pct(wer), trio((f) => pct(f.within1 / f.samples)), trio((f) => pct(f.within3 / f.samples)),
      trio((f) => fmt(f.p95lag, 0)), signed(figs.follower), trio((f) => String(f.falseJumps)), trio(found),
      read.stop ? `${figs.follower.stopOff >= 0 ? '+' : ''}${figs.follower.stopOff}` : '-', fmt(cpu / speech.seconds, 2),
      FAST ? '-' : `${fmt(percentile(lat, 0.5), 0)}/${fmt(percentile(lat, 0.95), 0)}`,
      FAST ? '-' : `${fmt(1000 * percentile(figs.follower.reach, 0.5), 0)}/${fmt(1000 * percentile(figs.follower.reach, 0.95), 0)}`]);
  }
  const head = ['read', 'voice', 'WER', 'within 1 (fol/loose/next)', 'within 3', 'p95 lag', 'behind/ahead 2+', 'false jumps', 'found after', 'stop', 'RTF', 'result ms p50/p95', 'follow ms p50/p95'];
  const widths = head.map((h, c) => Math.max(h.length, ...rows.map((r) => r[c].length)));
  console.log(`(per read: the follower in tracking mode ${MODE})`);
  for (const r of [head, ...rows]) console.log(r.map((x, c) => x.padEnd(widths[c])).join('  '));
  for (const fam of families) {
    if (!pools.has(`loose|${fam}`)) continue;
    console.log(`\npooled, ${fam === 'all' ? 'all reads' : `${fam} reads`}:`);
    for (const key of [...MODES.map((m) => `follower ${m}`), ...MODES.map((m) => `current word ${m}`), ...(EYE_PACE ? MODES.map((m) => `eye-pace ${m}`) : []), 'loose', 'next-word']) {
      for (const line of poolLines(key.padEnd(18), poolOf(key, fam), !FAST && key === `follower ${MODE}`)) console.log(line);
    }
  }
  // The signed error of the eye line, and of the follower's current word beside it, per voice and tracking mode.
  const voices = [...new Set(reads.map((r) => r.voice))];
  const signedRows = [];
  for (const fam of [...families, ...voices]) {
    for (const mode of MODES) {
      for (const [what, key] of [['eye line', `follower ${mode}`], ['current word', `current word ${mode}`]]) {
        if (pools.has(`${key}|${fam}`)) signedRows.push({ label: `${fam === 'all' ? 'all reads' : fam} ${mode} ${what}`, pool: poolOf(key, fam) });
      }
    }
  }
  console.log('\nsigned error (the word shown minus the word said, share of the samples):');
  for (const line of signedTable(signedRows)) console.log(line);
  console.log(`\nthe follower (${MODE}) is nearer the voice than the loose matcher on ${beaten.loose} of ${reads.length} reads, than the next-word matcher on ${beaten['next-word']}`);
  console.log(`relay: RTF ${fmt(cpuTotal / audioTotal, 2)} (CPU of each read's recogniser thread over its audio), ` +
    (FAST ? 'latency not measured (not streamed in real time)' : `word-to-result latency p50 ${fmt(percentile(latencies, 0.5), 0)} ms, p95 ${fmt(percentile(latencies, 0.95), 0)} ms`));
  console.log('goals, every tracking mode: flite reads within one >= 93%, ahead 2+ <= 2%, within three >= 99%; espeak-ng reads within one >= 88%, behind 2+ <= 6%; ' +
    'the eye line at least as near the voice as the current word; ' +
    'false jumps <= 0.3 per 1,000 words; every skip, re-read and ad-lib found again, median <= 8 words; a stop ends on the last word said or the next; ' +
    'relay latency p95 <= 600 ms, RTF <= 0.3');
}

console.log('\nrecogniser word error rate, script model off / on:');
for (const name of [...new Set(werTable.map((w) => w.read))]) {
  const of = (on) => werTable.find((w) => w.read === name && w.passage === on);
  console.log(`  ${name.padEnd(16)} ${[of(false), of(true)].map((w) => (w ? pct(w.wer) : '-')).join(' / ')}`);
}
const pooledWer = (on) => {
  const list = werTable.filter((w) => w.passage === on);
  return list.length ? pct(list.reduce((a, w) => a + w.wer, 0) / list.length) : '-';
};
console.log(`  ${'mean'.padEnd(16)} ${pooledWer(false)} / ${pooledWer(true)}`);
