// Where the eye line's lag comes from, on relay results kept by run.mjs --keep: for every sample
// (each 100 ms of a read) at which the eye line is two or more words behind the voice, the word
// it would need confirmed to be within one (the word two before the one being said) is
//   latency   not yet in the recogniser's words at that moment (no word heard over its audio yet),
//   misheard  in them, but heard as other words (with nothing heard after it yet, then a later
//             script word heard rightly, or only other words),
//   held      heard rightly, but not yet made ready by the transcript intake,
//   evidence  heard rightly and handed to the follower, which has not taken it,
//   eye line  taken (the current word is past it), but the eye line is not there yet,
//   elsewhere not said just before (a skip or a re-read is being found again).
// The recogniser's word times are moved onto the synthesiser's by their median offset per read.
// Prints the shares per read and pooled per synthesiser, for each tracking mode, and with
// --words the script words most often misheard and what was heard for them.
//
//   node bench/voice/behind.mjs [build-dir] --replay DIR [--only NAME] [--mode thinking|quick|instant] [--words]
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { scriptWords } from '../../tests/page/voice/script-fixture.js';
import { followerEqual } from '../../app/js/voice/words/equality.js';
import { norm } from '../../app/js/voice/words/normalize.js';
import { buildReads, scriptText } from './reads.js';
import { speakRead } from './speech.js';
import { voiceAt } from './measure.js';
import { followerTimeline, posAt } from './timeline.js';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const args = process.argv.slice(2);
const opt = (name, dflt) => (args.indexOf(name) >= 0 ? args[args.indexOf(name) + 1] : dflt);
const REPLAY = opt('--replay', null);
if (!REPLAY) throw new Error('--replay DIR: the results a run.mjs --keep wrote there');
const ONLY = opt('--only', null);
const MODES = opt('--mode', null) ? [opt('--mode')] : ['thinking', 'quick', 'instant'];
const WORDS = args.includes('--words');
const valued = ['--replay', '--only', '--mode'];
const buildDir = path.resolve(ROOT, args.find((a, i) => !a.startsWith('--') && !valued.includes(args[i - 1])) || 'build-test');
const STEP_S = 0.1;
// A heard word lies over a said word when their times overlap by more than this.
const OVERLAP_S = 0.02;
const CAUSES = ['latency', 'misheard', 'held', 'evidence', 'eye line', 'elsewhere'];
// What the recogniser heard after a misheard word: nothing yet, a later script word of the
// read rightly, or only other words.
const AFTER = ['last', 'then right', 'then wrong'];

const record = JSON.parse(readFileSync(path.join(REPLAY, 'results-on.json'), 'utf8'));
const reads = buildReads().filter((r) => record.reads.includes(r.name) && (!ONLY || ONLY.split(',').some((o) => r.name.includes(o))));
const wordKey = (w) => `${w.norm}@${Math.round(w.start * 100)}`;
const wordsOf = (msg) => (msg.channel.alternatives[0].words || []).map((w) => ({ norm: norm(String(w.word || '')), start: Number(w.start), end: Number(w.end) }));

/**
 * How much earlier the recogniser places words than the synthesiser said them: the median over
 * the final words that are the word said near the same time.
 */
function heardOffset(read, starts, results) {
  const finals = results.filter((r) => r.msg.is_final).flatMap((r) => wordsOf(r.msg));
  const offsets = [];
  read.said.forEach((w, k) => {
    const m = finals.find((f) => f.norm === norm(w.text) && Math.abs(f.start - starts[k]) < 0.5);
    if (m) offsets.push(starts[k] - m.start);
  });
  offsets.sort((a, b) => a - b);
  return offsets.length ? offsets[Math.floor(offsets.length / 2)] : 0;
}

/** The recogniser's words at each result's arrival, on the synthesiser's clock: the finals before it and its own hypothesis. */
function heardViews(results, offset) {
  const views = [];
  let finals = [];
  for (const r of results) {
    const words = wordsOf(r.msg).map((w) => ({ ...w, key: wordKey(w), start: w.start + offset, end: w.end + offset }));
    views.push({ at: r.at, words: finals.concat(words) });
    if (r.msg.is_final) finals = finals.concat(words);
  }
  return views;
}

/** The cause of one behind sample (see the header); confusions collects what a misheard word was heard as. */
function causeOf(s, ctx, confusions) {
  const { read, starts, spoken, views, released } = ctx;
  const need = s.truth - 2;
  let k = -1;
  for (let i = 0; i < read.said.length && starts[i] <= s.t; i++) if (read.said[i].index === need) k = i;
  // The word must be one said in the run of reading up to the voice: else the reader came from elsewhere.
  const sayingNow = read.said.findLastIndex((w, i) => starts[i] <= s.t && w.index === s.truth);
  if (k < 0 || sayingNow - k > 3 || sayingNow < k) return 'elsewhere';
  if (s.current > need) return 'eye line';
  const from = starts[k];
  const to = k + 1 < starts.length ? starts[k + 1] : from + 0.4;
  const view = views.findLast((v) => v.at <= s.t);
  const words = view ? view.words : [];
  if (!words.some((w) => w.end > from + OVERLAP_S)) return 'latency';
  const over = words.filter((w) => w.start < to - OVERLAP_S && w.end > from + OVERLAP_S);
  const right = over.find((w) => followerEqual(spoken[need], w.norm));
  if (!right) {
    const later = words.filter((w) => w.start >= to - OVERLAP_S);
    const rightLater = later.some((w) => [1, 2, 3].some((d) => need + d < spoken.length && followerEqual(spoken[need + d], w.norm)));
    s.after = !later.length ? 'last' : rightLater ? 'then right' : 'then wrong';
    if (confusions) {
      const key = `${spoken[need].norm} <- ${over.map((w) => w.norm).join(' ') || '(nothing)'}`;
      confusions.set(key, (confusions.get(key) || 0) + 1);
    }
    return 'misheard';
  }
  const at = released.get(right.key);
  return at !== undefined && at <= s.t ? 'evidence' : 'held';
}

/** Per mode: { samples, behind, counts per cause } of one read. */
function readBreakdown(read, results, speech, confusions) {
  const words = scriptWords(scriptText(read.script));
  const spoken = words.filter((w) => !w.paren);
  const views = heardViews(results, heardOffset(read, speech.starts, results));
  const out = {};
  for (const mode of MODES) {
    // When each heard word was first made ready for the follower.
    const released = new Map();
    const watch = (r, ready) => {
      for (const w of wordsOf(r.msg).slice(0, ready)) if (!released.has(wordKey(w))) released.set(wordKey(w), r.at);
    };
    const { eye, current } = followerTimeline(words, results, (r) => r.at, mode, speech.seconds, false, watch);
    const ctx = { read, starts: speech.starts, spoken, views, released };
    const counts = Object.fromEntries([...CAUSES, ...AFTER].map((c) => [c, 0]));
    let samples = 0;
    let behind = 0;
    for (let t = speech.starts[0]; t <= speech.seconds; t += STEP_S) {
      samples++;
      const s = { t, truth: voiceAt(read.said, speech.starts, t), eye: posAt(eye, t), current: posAt(current, t) };
      if (s.eye - s.truth > -2) continue;
      behind++;
      counts[causeOf(s, ctx, mode === MODES[0] ? confusions : null)]++;
      if (s.after) counts[s.after]++;
    }
    out[mode] = { samples, behind, counts };
  }
  return out;
}

const fmt = (x) => (Number.isFinite(x) ? (100 * x).toFixed(1) + '%' : '-');
// A table row: the share of samples behind, each cause's share of them, and how the misheard ones go on.
const row = (name, voice, mode, x) => [name, voice, mode, fmt(x.behind / x.samples),
  ...CAUSES.map((c) => fmt(x.counts[c] / (x.behind || 1))), ...AFTER.map((a) => fmt(x.counts[a] / (x.counts.misheard || 1)))];
const rows = [];
const pools = new Map();
const confusions = new Map();
const speaker = path.join(buildDir, 'voice_speaker');
for (const read of reads) {
  const run = record.runs[record.reads.indexOf(read.name)];
  const results = record.framesAtEnd ? run.results : run.results.map((r) => ({ ...r, at: r.at + 0.1 }));
  const b = readBreakdown(read, results, speakRead(speaker, read), read.voice.startsWith('flite-') ? null : confusions);
  const family = read.voice.startsWith('flite-') ? 'flite' : 'espeak-ng';
  for (const mode of MODES) {
    const x = b[mode];
    rows.push(row(read.name, read.voice, mode, x));
    const key = `${family} ${mode}`;
    if (!pools.has(key)) pools.set(key, { samples: 0, behind: 0, counts: Object.fromEntries([...CAUSES, ...AFTER].map((c) => [c, 0])) });
    const p = pools.get(key);
    p.samples += x.samples;
    p.behind += x.behind;
    for (const c of [...CAUSES, ...AFTER]) p.counts[c] += x.counts[c];
  }
}
for (const [key, p] of pools) rows.push(row(`pooled ${key.split(' ')[0]}`, '', key.split(' ')[1], p));
const head = ['read', 'voice', 'mode', 'behind 2+', ...CAUSES, ...AFTER.map((a) => `misheard, ${a}`)];
const widths = head.map((h, c) => Math.max(h.length, ...rows.map((r) => r[c].length)));
console.log('eye line two or more words behind the voice: share of the samples, and of those, why (the word needed to be within one)');
for (const r of [head, ...rows]) console.log(r.map((x, c) => (c < 3 ? x.padEnd(widths[c]) : x.padStart(widths[c]))).join('  '));
if (WORDS) {
  console.log(`\nespeak-ng, ${MODES[0]}: the script words most often misheard at behind samples, and what was heard over them`);
  for (const [k, n] of [...confusions].sort((a, b) => b[1] - a[1]).slice(0, 40)) console.log(`  ${String(n).padStart(4)}  ${k}`);
}
