// The local voice relay end to end: espeak-ng reads two scripts aloud in twelve ways, the audio
// streams into the relay in real time, and its results drive the real transcript intake and
// follower. Beside it, two baselines on the same results: a next-word matcher and a loose
// character matcher of the kind simple prompters use. Prints figures per read, pooled figures
// against the goals, and the recogniser's word error rate without and with the script model.
// Never fails on a figure.
//
//   node bench/voice/run.mjs [build-dir] [--fast] [--only NAME] [--passage off|on|both] [--mode thinking|quick|instant]
//                            [--keep DIR] [--replay DIR] [--batch N]
//
// --passage sends the script's reader words with each stream (as the page does for a relay on
// this computer), so the relay decodes with a model of the script; "both" (the default) runs
// every read twice, without then with it.
// --fast streams at four times real time (latency is then not measured).
// --keep writes what the relay answered to DIR; --replay reads it back from there instead of
// streaming, so a change to the intake or the follower is measured on the same results.
// --batch sets how many reads stream at once (6); fewer keep --fast from outrunning the relay on
// a shared machine, where it would drop audio rather than fall further behind.
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';
import { scriptWords } from '../../tests/page/voice/script-fixture.js';
import { passageText } from '../../app/js/voice/keyterms.js';
import { buildReads, scriptText } from './reads.js';
import { speakRead } from './speech.js';
import { percentile, tokensOf, wordErrorRate, wordLatencies } from './measure.js';
import { followerTimeline, looseTimeline, naiveTimeline, timelineFigures } from './timeline.js';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const args = process.argv.slice(2);
const opt = (name, dflt) => (args.indexOf(name) >= 0 ? args[args.indexOf(name) + 1] : dflt);
const FAST = args.includes('--fast');
const ONLY = opt('--only', null);
const PASSAGE = opt('--passage', 'both');
const MODE = opt('--mode', 'thinking');
const KEEP = opt('--keep', null);
const REPLAY = opt('--replay', null);
if (!['off', 'on', 'both'].includes(PASSAGE)) throw new Error('--passage takes off, on or both');
const valued = ['--only', '--passage', '--mode', '--keep', '--replay', '--batch'];
const buildDir = path.resolve(ROOT, args.find((a, i) => !a.startsWith('--') && !valued.includes(args[i - 1])) || 'build-test');
process.env.OV_RELAY_BIN = path.join(buildDir, 'orlavoce-relay');
const { startRelay, connect } = await import('../../tests/relay/lib/relay.mjs');
const BATCH = Number(opt('--batch', 6));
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
    const wait = t0 + (i * FRAME_S * 1000) / (FAST ? 4 : 1) - performance.now();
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

const timeOf = (r) => (FAST ? r.msg.start + r.msg.duration : r.at);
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
const reads = buildReads().filter((r) => !ONLY || r.name.includes(ONLY));
for (const r of reads) if (r.said.some((w) => w.index !== null && w.index >= scriptOf(r.script).spoken.length)) throw new Error(`${r.name}: words beyond the script`);

console.log(`voice relay benchmark: ${reads.length} reads of ${new Set(reads.map((r) => r.script)).size} scripts ` +
  `(${[...scripts.values()].map((s) => s.spoken.length).join(', ')} words), voices ${[...new Set(reads.map((r) => r.voice))].join(', ')}, ` +
  `${FAST ? 'at four times real time' : 'streamed in real time'}, tracking mode ${MODE}; the follower is fed by the real transcript intake`);
const speeches = reads.map((r) => speakRead(speaker, r));
const werTable = [];
const matchers = ['follower', 'loose', 'next-word'];

for (const withPassage of PASSAGE === 'both' ? [false, true] : [PASSAGE === 'on']) {
  const kept = (dir) => path.join(dir, `results-${withPassage ? 'on' : 'off'}${FAST ? '-fast' : ''}.json`);
  let runs = [];
  let opened = [];
  if (REPLAY) {
    const record = JSON.parse(readFileSync(kept(REPLAY), 'utf8'));
    const names = reads.map((r) => r.name);
    ({ runs, opened } = record);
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
      writeFileSync(kept(KEEP), JSON.stringify({ reads: reads.map((r) => r.name), runs, opened }));
    }
  }
  const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
  console.log(`\n== script model ${withPassage ? 'on' : 'off'} (load average after the reads: ${load})`);
  if (withPassage) {
    console.log(`script model: ${opened.map((o) => o.ready.passageWords).join(', ')} words, built in ${opened.map((o) => o.ready.passageModelMs).join(', ')} ms`);
  }
  const rows = [];
  const pooled = Object.fromEntries(matchers.map((m) => [m, { samples: 0, w1: 0, w3: 0, lags: [], falseJ: 0, words: 0, found: [], reach: [], adlibFalse: 0 }]));
  const latencies = [];
  let cpuTotal = 0;
  let audioTotal = 0;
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
      follower: timelineFigures(followerTimeline(sc.words, results, timeOf, MODE), read, speech.starts, endAt),
      loose: timelineFigures(looseTimeline(sc.spoken, results, timeOf), read, speech.starts, endAt),
      'next-word': timelineFigures(naiveTimeline(sc.spoken, results, timeOf), read, speech.starts, endAt),
    };
    for (const m of matchers) {
      const f = figs[m];
      const p = pooled[m];
      p.samples += f.samples; p.w1 += f.within1; p.w3 += f.within3; p.lags.push(...f.lags);
      p.falseJ += f.falseJumps; p.words += saidScript.length; p.found.push(...f.found); p.reach.push(...f.reach);
      if (read.offScript) p.adlibFalse += f.falseJumps;
    }
    const trio = (fn) => matchers.map((m) => fn(figs[m])).join(' / ');
    const found = (f) => f.found.map((x) => (x.words === null ? 'lost' : x.words)).join(',') || '-';
    rows.push([read.name, `${read.voice} ${read.rate}`, pct(wer), trio((f) => pct(f.within1 / f.samples)), trio((f) => pct(f.within3 / f.samples)),
      trio((f) => fmt(f.p95lag, 0)), trio((f) => String(f.falseJumps)), trio(found), fmt(cpu / speech.seconds, 2),
      FAST ? '-' : `${fmt(percentile(lat, 0.5), 0)}/${fmt(percentile(lat, 0.95), 0)}`,
      FAST ? '-' : `${fmt(1000 * percentile(figs.follower.reach, 0.5), 0)}/${fmt(1000 * percentile(figs.follower.reach, 0.95), 0)}`]);
  }
  const head = ['read', 'voice', 'WER', 'within 1 (fol/loose/next)', 'within 3', 'p95 lag', 'false jumps', 'found after', 'RTF', 'result ms p50/p95', 'follow ms p50/p95'];
  const widths = head.map((h, c) => Math.max(h.length, ...rows.map((r) => r[c].length)));
  for (const r of [head, ...rows]) console.log(r.map((x, c) => x.padEnd(widths[c])).join('  '));
  console.log('');
  for (const m of matchers) {
    const p = pooled[m];
    const lost = p.found.filter((x) => x.words === null).length;
    const late = p.found.filter((x) => x.words !== null && x.words > 12).length;
    console.log(`pooled ${m.padEnd(9)}: within one word ${pct(p.w1 / p.samples)}, within three ${pct(p.w3 / p.samples)}, p95 lag ${fmt(percentile(p.lags, 0.95), 0)} words, ` +
      `false jumps ${fmt((1000 * p.falseJ) / p.words, 2)} per 1,000 words (${p.adlibFalse} on ad-lib and quote reads), ` +
      `skips and re-reads found within 12 words ${p.found.length - lost - late} of ${p.found.length}` +
      (m === 'follower' && !FAST ? `; word to follower p50 ${fmt(1000 * percentile(p.reach, 0.5), 0)} ms, p95 ${fmt(1000 * percentile(p.reach, 0.95), 0)} ms` : ''));
  }
  console.log(`relay: RTF ${fmt(cpuTotal / audioTotal, 2)} (CPU of each read's recogniser thread over its audio), ` +
    (FAST ? 'latency not measured (--fast)' : `word-to-result latency p50 ${fmt(percentile(latencies, 0.5), 0)} ms, p95 ${fmt(percentile(latencies, 0.95), 0)} ms`));
  console.log('goals: within one >= 75%, within three >= 90%, p95 lag <= 4 words, false jumps <= 1 per 1,000 words and none on ad-lib reads, ' +
    'every skip and re-read within 12 words, WER <= 15% with the script model, latency p50 <= 300 ms and p95 <= 800 ms, RTF <= 0.3');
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
