// The voice bench's reads decoded offline: each read's kept audio goes through the relay's own
// recogniser (voice_decoder) as fast as the CPU goes, so decoder settings compare in minutes
// instead of a real-time run. Prints per read the word error rate, the error rate of the ad-lib's
// words (where a heavy script model turns them into script words) and the word-to-result latency
// in stream time, the latency a relay that keeps up would show; then the same per synthesiser.
//
//   node bench/voice/offline.mjs [build-dir] [--only NAME[,NAME...]] [--passage on|off] [--jobs N]
//                                [--synthesiser espeak-ng|flite] [--seconds S] [--save FILE] [--keep DIR]
//                                [-- voice_decoder settings...]
//
// --seconds S decodes only the first S seconds of each read, against the words begun 0.3 s
// before that, for a quicker comparison of settings.
// Run it under nice on a shared machine: the decoders inherit its niceness.
// Everything after "--" goes to voice_decoder as it is: --weight W, --discount D, --floor F,
// --no-non-rhotic, --arg -lw 8 ... (see decode_audio.cpp). --save writes the results per read.
// --keep writes them as run.mjs --keep does, so that run.mjs --replay DIR measures the intake and
// the follower on what these settings heard (results timed as a relay that keeps up sends them).
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { scriptWords } from '../../tests/page/voice/script-fixture.js';
import { passageText } from '../../app/js/voice/cloud/keyterms.js';
import { buildReads, scriptText } from './reads.js';
import { speakRead } from './speech.js';
import { percentile, tokensOf, wordErrorRate, wordLatencies } from './measure.js';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const cut = process.argv.indexOf('--');
const args = process.argv.slice(2, cut < 0 ? undefined : cut);
const decoderArgs = cut < 0 ? [] : process.argv.slice(cut + 1);
const opt = (name, dflt) => (args.indexOf(name) >= 0 ? args[args.indexOf(name) + 1] : dflt);
const valued = ['--only', '--passage', '--jobs', '--save', '--keep', '--seconds', '--synthesiser'];
const buildDir = path.resolve(ROOT, args.find((a, i) => !a.startsWith('--') && !valued.includes(args[i - 1])) || 'build-test');
const ONLY = opt('--only', null);
const PASSAGE = opt('--passage', 'on');
const JOBS = Number(opt('--jobs', 3));
const SAVE = opt('--save', null);
const KEEP = opt('--keep', null);
const SECONDS = Number(opt('--seconds', Infinity));
const FAMILY = opt('--synthesiser', null);
if (FAMILY && !['espeak-ng', 'flite'].includes(FAMILY)) throw new Error('--synthesiser takes espeak-ng or flite');
if (!['on', 'off'].includes(PASSAGE)) throw new Error('--passage takes on or off');
if (!(JOBS >= 1 && JOBS <= 3)) throw new Error('--jobs takes 1 to 3');

const tmp = mkdtempSync(path.join(tmpdir(), 'voice-offline-'));
const passages = new Map();
function passageFile(script) {
  if (!passages.has(script)) {
    const words = scriptWords(scriptText(script));
    const file = path.join(tmp, `${script}.txt`);
    writeFileSync(file, passageText({ words, currentIdx: 0 }));
    passages.set(script, file);
  }
  return passages.get(script);
}

function decode(read, speech) {
  const pcm = path.join(tmp, `${read.name.replace(/\W+/g, '-')}.pcm`);
  writeFileSync(pcm, Number.isFinite(SECONDS) ? speech.pcm.subarray(0, 3200 * Math.round(SECONDS * 10)) : speech.pcm);
  const extra = PASSAGE === 'on' ? ['--passage', passageFile(read.script)] : [];
  const argv = [path.join(buildDir, 'voice_decoder'), pcm, ...extra, '--keyterm', 'Martha Kelvara', '--keyterm', 'Priya Raman', ...decoderArgs];
  return new Promise((resolve, reject) => {
    const child = spawn(argv[0], argv.slice(1), { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    const deadline = setTimeout(() => child.kill(), 20 * 60_000);
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (err += d));
    child.on('close', (code) => {
      clearTimeout(deadline);
      rmSync(pcm, { force: true });
      if (code !== 0) return reject(new Error(`${read.name}: voice_decoder ended with ${code}: ${err.trim()}`));
      const lines = out.trim().split('\n').map((l) => JSON.parse(l));
      const { cpu, audio } = lines.pop();
      // The shape the real-time bench keeps of a relay's Results message.
      const results = lines.map((l) => ({ at: l.at, msg: { is_final: l.is_final, start: l.start, duration: l.duration, channel: { alternatives: [{ transcript: l.transcript, words: l.words }] } } }));
      resolve({ results, cpu, audio });
    });
  });
}

/** Edit operations of the alignment of ref to hyp, as [ref index or -1, hyp index or -1]. */
function alignment(ref, hyp) {
  const d = [Array.from({ length: hyp.length + 1 }, (_, j) => j)];
  for (let i = 1; i <= ref.length; i++) {
    d[i] = [i];
    for (let j = 1; j <= hyp.length; j++) d[i][j] = Math.min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (ref[i - 1] === hyp[j - 1] ? 0 : 1));
  }
  const ops = [];
  for (let i = ref.length, j = hyp.length; i > 0 || j > 0; ) {
    if (i > 0 && j > 0 && d[i][j] === d[i - 1][j - 1] + (ref[i - 1] === hyp[j - 1] ? 0 : 1)) ops.push([--i, --j]);
    else if (i > 0 && d[i][j] === d[i - 1][j] + 1) ops.push([--i, -1]);
    else ops.push([-1, --j]);
  }
  return ops.reverse();
}

/** Errors on the read's off-script words (and words inserted among them) over their number. */
function offScriptErrorRate(said, ref, hyp) {
  // tokensOf can split or drop words; the off-script words are found again by their text run.
  const off = said.filter((w) => w.index === null).map((w) => tokensOf(w.text)).flat();
  if (!off.length) return null;
  const offAt = new Set();
  for (let i = 0; i + off.length <= ref.length; i++) {
    if (off.every((t, k) => ref[i + k] === t)) {
      for (let k = 0; k < off.length; k++) offAt.add(i + k);
      break;
    }
  }
  if (!offAt.size) return null;
  let errors = 0;
  let inside = false;
  for (const [i, j] of alignment(ref, hyp)) {
    if (i >= 0) inside = offAt.has(i);
    if (i >= 0 && inside && (j < 0 || ref[i] !== hyp[j])) errors++;
    else if (i < 0 && inside) errors++;
  }
  return errors / off.length;
}

/** Substitutions, deletions and insertions of the alignment of ref to hyp. */
function editCounts(ref, hyp) {
  const n = { s: 0, d: 0, i: 0 };
  for (const [i, j] of alignment(ref, hyp)) {
    if (i >= 0 && j >= 0 && ref[i] !== hyp[j]) n.s++;
    else if (j < 0) n.d++;
    else if (i < 0) n.i++;
  }
  return n;
}

const familyOf = (read) => (read.voice.startsWith('flite-') ? 'flite' : 'espeak-ng');
const fmt = (x, d = 1) => (Number.isFinite(x) ? x.toFixed(d) : '-');
const pct = (x) => (x === null ? '-' : fmt(100 * x) + '%');

const reads = buildReads().filter((r) => (!ONLY || ONLY.split(',').some((o) => r.name.includes(o))) && (!FAMILY || familyOf(r) === FAMILY));
const speeches = reads.map((r) => speakRead(path.join(buildDir, 'voice_speaker'), r));
const rows = new Array(reads.length);
let next = 0;
await Promise.all(Array.from({ length: Math.min(JOBS, reads.length) }, async () => {
  while (next < reads.length) {
    const k = next++;
    const read = reads[k];
    const run = await decode(read, speeches[k]);
    const finals = [];
    let pending = null;
    for (const r of run.results) {
      if (r.msg.is_final) { finals.push(r); pending = null; } else pending = r;
    }
    if (pending) finals.push(pending);
    const said = read.said.filter((w, i) => speeches[k].starts[i] < SECONDS - 0.3);
    const ref = tokensOf(said.map((w) => w.text).join(' '));
    const hyp = finals.flatMap((r) => tokensOf(r.msg.channel.alternatives[0].transcript));
    rows[k] = { read, run, wer: wordErrorRate(ref, hyp), edits: editCounts(ref, hyp), words: ref.length, off: read.name.includes('adlib') ? offScriptErrorRate(said, ref, hyp) : null,
      lat: wordLatencies(run.results).map((s) => s * 1000) };
  }
}));
rmSync(tmp, { recursive: true, force: true });

console.log(`offline decode, script model ${PASSAGE}, settings: ${decoderArgs.join(' ') || 'the relay\'s own'}`);
const head = ['read', 'voice', 'WER', 'sub/del/ins', 'ad-lib WER', 'result ms p50/p95', 'RTF'];
const table = rows.map(({ read, run, wer, edits, off, lat }) => [read.name, `${read.voice} ${read.rate}`, pct(wer), `${edits.s}/${edits.d}/${edits.i}`, pct(off),
  `${fmt(percentile(lat, 0.5), 0)}/${fmt(percentile(lat, 0.95), 0)}`, fmt(run.cpu / run.audio, 2)]);
const widths = head.map((h, c) => Math.max(h.length, ...table.map((r) => r[c].length)));
for (const r of [head, ...table]) console.log(r.map((x, c) => x.padEnd(widths[c])).join('  '));
for (const fam of ['espeak-ng', 'flite', 'all']) {
  const of = rows.filter((r) => fam === 'all' || familyOf(r.read) === fam);
  if (!of.length) continue;
  const mean = (list) => list.reduce((a, x) => a + x, 0) / list.length;
  const offs = of.map((r) => r.off).filter((x) => x !== null);
  const lat = of.flatMap((r) => r.lat);
  const words = of.reduce((a, r) => a + r.words, 0);
  const share = (e) => pct(of.reduce((a, r) => a + r.edits[e], 0) / words);
  console.log(`${fam.padEnd(9)}: WER ${pct(mean(of.map((r) => r.wer)))} (substituted ${share('s')}, deleted ${share('d')}, inserted ${share('i')}), ad-lib WER ${offs.length ? pct(mean(offs)) : '-'}, ` +
    `result latency p50 ${fmt(percentile(lat, 0.5), 0)} ms, p95 ${fmt(percentile(lat, 0.95), 0)} ms, ` +
    `RTF ${fmt(of.reduce((a, r) => a + r.run.cpu, 0) / of.reduce((a, r) => a + r.run.audio, 0), 3)}`);
}
if (SAVE) writeFileSync(SAVE, JSON.stringify(rows.map(({ read, run }) => ({ read: read.name, results: run.results }))));
if (KEEP) {
  mkdirSync(KEEP, { recursive: true });
  writeFileSync(path.join(KEEP, `results-${PASSAGE}.json`), JSON.stringify({
    reads: rows.map((r) => r.read.name), runs: rows.map(({ run }) => ({ results: run.results, cpu: run.cpu })),
    opened: rows.map(() => ({ ready: {} })), framesAtEnd: true,
  }));
}
