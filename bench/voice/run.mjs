// The local voice relay end to end: espeak-ng reads the script aloud, the audio streams into the
// relay in real time, and its results drive the real follower. Prints figures per read against a
// next-word matcher fed the same words. Never fails on a figure.
//
//   node bench/voice/run.mjs [build-dir] [--fast] [--only NAME] [--passage off|on|both]
//
// --passage sends the script's reader words with each stream, so the relay decodes with a model
// of the script; "both" runs every read twice, without then with it, and prints both side by side.
//
// --fast streams at four times real time (latency is then not measured); faster would overrun
// the relay's 20 s audio queue.
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';
import { createFollower } from '../../app/js/voice/follower.js';
import { scriptWords } from '../../tests/page/voice/script-fixture.js';
import { naiveFollower } from '../follower/naive.js';
import { buildReads, SCRIPT_TEXT } from './reads.js';
import { speakRead } from './speech.js';
import { follow, percentile, tokensOf, wordErrorRate, wordLatencies } from './measure.js';
import { finalsOnly, stablePrefixes } from './deliveries.js';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const args = process.argv.slice(2);
const FAST = args.includes('--fast');
const onlyAt = args.indexOf('--only');
const ONLY = onlyAt >= 0 ? args[onlyAt + 1] : null;
const passageAt = args.indexOf('--passage');
const PASSAGE = passageAt >= 0 ? args[passageAt + 1] : 'off';
if (!['off', 'on', 'both'].includes(PASSAGE)) throw new Error('--passage takes off, on or both');
const buildDir = path.resolve(ROOT, args.find((a, i) => !a.startsWith('--') && !['--only', '--passage'].includes(args[i - 1])) || 'build-test');
process.env.OV_RELAY_BIN = path.join(buildDir, 'orlavoce-relay');
const { startRelay, connect } = await import('../../tests/relay/lib/relay.mjs');

const FRAME_S = 0.1;
const KEYTERMS = ['Martha Kelvara'];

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
async function open(relay, passage) {
  const before = tasks(relay.child.pid);
  const c = connect(relay.url, relay.mint());
  await c.until(() => c.ofType('kv_status').length === 1, 'admission');
  c.ws.send(JSON.stringify({ type: 'kv_config', keyterms: KEYTERMS, ...(passage ? { passage } : {}) }));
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
    {
      const due = t0 + (i * FRAME_S * 1000) / (FAST ? 4 : 1);
      const wait = due - performance.now();
      if (wait > 0) await new Promise((r) => setTimeout(r, wait));
    }
    c.ws.send(speech.pcm.subarray(i * frameBytes, (i + 1) * frameBytes).toString('base64'));
  }
  // Done when the last utterance's final came and nothing arrives for a while.
  let last = results.length;
  for (let quiet = 0; quiet < 6; ) {
    await new Promise((r) => setTimeout(r, 1500));
    quiet = results.length === last ? quiet + 1 : 0;
    if (quiet && (results.at(-1)?.msg.is_final ?? true)) break;
    last = results.length;
  }
  const cpu = threadCpuSeconds(relay.child.pid, tid) - cpu0;
  const wall = (performance.now() - t0) / 1000;
  c.ws.close();
  return { results, cpu, wall };
}

function realFollower(words, clock) {
  const f = createFollower({ now: () => clock.t, lastVisibleIdx: () => Math.min(f.state.currentIdx + 40, words.length - 1) });
  f.state.words = words;
  f.scriptBuilt();
  const n = f.spoken().length;
  return { advance: (tokens) => f.advanceWith(tokens, false), pos: () => (f.followerFinished() ? n : f.pos0()) };
}

// When a result reaches the follower: on arrival, or (at four times real time) when its audio ended.
const timeOf = (r) => (FAST ? r.msg.start + r.msg.duration : r.at);
const MODES = [
  { name: 'finals', deliver: finalsOnly },
  { name: 'stable interims', deliver: stablePrefixes },
];

const words = scriptWords(SCRIPT_TEXT);
const spoken = words.filter((w) => !w.paren);
const speaker = path.join(buildDir, 'voice_speaker');
const reads = buildReads().filter((r) => !ONLY || r.name === ONLY);
if (reads.some((r) => r.said.some((w) => w.index !== null && w.index >= spoken.length))) throw new Error('read words beyond the script');

// The script model's passage: the reader words, stage directions left out, as the page sends it.
const PASSAGE_TEXT = spoken.map((w) => w.raw).join(' ');
console.log(`voice relay benchmark: ${reads.length} reads, ${FAST ? 'at four times real time' : 'streamed in real time'}, keyterms ${JSON.stringify(KEYTERMS)}, script model ${PASSAGE}`);
console.log('deliveries (no transcript intake yet): "finals" hands each final over whole; "stable interims" hands over the words a changed interim kept, then the rest at the final');
const speeches = reads.map((r) => speakRead(speaker, r));
const werTable = [];
const fmt = (x, d = 1) => (Number.isFinite(x) ? x.toFixed(d) : '-');
const pct = (x) => fmt(100 * x) + '%';
for (const withPassage of PASSAGE === 'both' ? [false, true] : [PASSAGE === 'on']) {
const relay = await startRelay();
const opened = [];
for (const _ of reads) opened.push(await open(relay, withPassage ? PASSAGE_TEXT : null));
const runs = await Promise.all(reads.map((r, i) => stream(relay, opened[i], speeches[i])));
await relay.stop();
const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
console.log(`\n== script model ${withPassage ? 'on' : 'off'} (load average after the reads: ${load})`);
if (withPassage) {
  const built = opened.map((o) => o.ready.passageModelMs);
  console.log(`script model: ${opened[0].ready.passageWords} words, built in ${built.join(', ')} ms; recogniser start ${opened.map((o) => o.ready.recogniserStartMs).join(', ')} ms`);
}

const rows = [];
const pooled = new Map(MODES.map((m) => [m.name, { f: [0, 0], b: [0, 0], falseF: 0, words: 0, lost: 0, marks: 0 }]));
const latencies = [];
let cpuTotal = 0;
let audioTotal = 0;
const rec = (x) => x.recoveries.map((r) => `${r.kind} ${r.words === null ? 'lost' : r.words}`).join(', ') || '-';
for (let i = 0; i < reads.length; i++) {
  const read = reads[i];
  const { results, cpu } = runs[i];
  const speech = speeches[i];
  const finals = results.filter((r) => r.msg.is_final);
  const wer = wordErrorRate(tokensOf(read.said.map((w) => w.text).join(' ')), finals.flatMap((r) => tokensOf(r.msg.channel.alternatives[0].transcript)));
  const offScript = read.said.map((w, k) => ({ w, k })).filter(({ w }) => w.index === null);
  let adlibWer = NaN;
  if (offScript.length) {
    const from = speech.starts[offScript[0].k] - 0.15;
    const to = speech.starts[offScript.at(-1).k + 1] ?? Infinity;
    const heard = finals.flatMap((r) => r.msg.channel.alternatives[0].words).filter((w) => w.start >= from && w.end <= to + 0.15);
    adlibWer = wordErrorRate(tokensOf(offScript.map(({ w }) => w.text).join(' ')), heard.flatMap((w) => tokensOf(w.word)));
  }
  werTable.push({ read: read.name, passage: withPassage, wer, adlibWer });
  const lat = FAST ? [] : wordLatencies(results).map((s) => s * 1000);
  latencies.push(...lat);
  cpuTotal += cpu;
  audioTotal += speech.seconds;
  for (const mode of MODES) {
    const dels = mode.deliver(results, timeOf);
    const clock = { t: 0 };
    const setClock = (s) => { clock.t = s * 1000; };
    const f = follow(realFollower(words, clock), dels, read, speech.starts, setClock);
    const b = follow(naiveFollower(spoken), dels, read, speech.starts, setClock);
    const p = pooled.get(mode.name);
    p.f[0] += f.withinCount; p.f[1] += f.deliveries;
    p.b[0] += b.withinCount; p.b[1] += b.deliveries;
    p.falseF += f.falseJumps; p.words += read.said.filter((w) => w.index !== null).length;
    p.marks += f.recoveries.length; p.lost += f.recoveries.filter((r) => r.words === null).length;
    rows.push([read.name, `${read.voice} ${read.rate}`, mode.name, fmt(100 * wer) + '%', `${pct(f.within)} / ${pct(b.within)}`,
      `${fmt(f.p95lag, 0)} / ${fmt(b.p95lag, 0)}`, `${fmt(f.falsePerK)} / ${fmt(b.falsePerK)}`, `${rec(f)} / ${rec(b)}`,
      fmt(cpu / speech.seconds, 2), FAST ? '-' : `${fmt(percentile(lat, 0.5), 0)} / ${fmt(percentile(lat, 0.95), 0)}`, String(f.deliveries)]);
  }
}
const head = ['read', 'voice', 'deliveries from', 'WER', 'within 1 (fol / base)', 'p95 lag', 'false /1k', 'recover words', 'RTF', 'latency ms p50/p95', 'deliveries'];
const widths = head.map((h, c) => Math.max(h.length, ...rows.map((r) => r[c].length)));
for (const r of [head, ...rows]) console.log(r.map((x, c) => x.padEnd(widths[c])).join('  '));
console.log('');
for (const [name, p] of pooled) {
  console.log(`pooled, ${name}: within one word ${pct(p.f[0] / p.f[1])} (baseline ${pct(p.b[0] / p.b[1])}), ` +
    `false jumps ${fmt((1000 * p.falseF) / p.words)} per 1,000 words, skips and re-reads found again ${p.marks - p.lost} of ${p.marks}`);
}
console.log(`relay: RTF ${fmt(cpuTotal / audioTotal, 2)} (CPU of each read's recogniser thread over its audio), ` +
  (FAST ? 'latency not measured (--fast)' : `word-to-result latency median ${fmt(percentile(latencies, 0.5), 0)} ms, p95 ${fmt(percentile(latencies, 0.95), 0)} ms`));
console.log('goals: within one word >= 75% pooled, <= 2 false jumps per 1,000 words, every skip found again, RTF <= 0.3, median latency < 600 ms');
}
{
  console.log('\nrecogniser word error rate (script model off / on where both ran; the ad-lib column is the off-script words alone)');
  for (const name of [...new Set(werTable.map((w) => w.read))]) {
    const of = (on) => werTable.find((w) => w.read === name && w.passage === on);
    const cell = (key) => [of(false), of(true)].map((w) => (w ? pct(w[key]) : '-')).join(' / ');
    console.log(`  ${name.padEnd(20)} WER ${cell('wer').padEnd(16)} ad-lib ${cell('adlibWer')}`);
  }
}
