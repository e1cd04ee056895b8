// Real recognition timelines: a seeded read of a script (with skips) is spoken
// by the speech synthesiser and heard by the small-vocabulary recogniser
// (read-aloud.c, compiled on first use). Timelines are cached in the temp
// folder; nothing here is committed but the generator.

import { execFile, execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { canonForms } from '../../app/js/voice/words/normalize.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const SOURCE = path.join(here, 'read-aloud.c');
const CACHE = path.join(os.tmpdir(), 'orlavoce-follower-timelines');
const RUN_TIMEOUT_MS = 15 * 60 * 1000;

/** Voices and speaking rates (words per minute) of the reads. */
export const VOICES = [
  ['en-us', 130],
  ['en-us', 150],
  ['en-us', 185],
  ['en-us+m3', 170],
  ['en', 165],
];

function sourceHash() {
  return crypto.createHash('sha256').update(fs.readFileSync(SOURCE)).digest('hex').slice(0, 12);
}

/** The compiled reader, or null (with the reason) when the synthesiser or recogniser is missing. */
export function readAloudTool() {
  const bin = path.join(CACHE, `read-aloud-${sourceHash()}`);
  if (fs.existsSync(bin)) return { bin };
  try {
    fs.mkdirSync(CACHE, { recursive: true });
    const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'pocketsphinx'], { timeout: 10000 }).toString().trim().split(/\s+/);
    execFileSync('gcc', ['-O2', '-o', bin, SOURCE, ...flags, '-lespeak-ng'], { timeout: 60000, stdio: ['ignore', 'ignore', 'pipe'] });
    return { bin };
  } catch (e) {
    return { bin: null, why: `read-aloud could not be built (${String(e.stderr || e.message).split('\n')[0]})` };
  }
}

/**
 * The read plan: spoken positions in reading order, skipping forward by each
 * size in turn every `every` words.
 */
export function readPlan(nSpoken, { words, skips, every, firstAt = 80 }) {
  const order = [];
  const marks = [];
  let p = 0;
  let next = firstAt;
  let k = 0;
  while (order.length < words && p < nSpoken) {
    if (order.length >= next && skips.length && p + skips[k % skips.length] < nSpoken - 30) {
      p += skips[k % skips.length];
      marks.push({ kind: 'skip', k: skips[k % skips.length], readAt: order.length, truth: p });
      k++;
      next += every;
    }
    order.push(p++);
  }
  return { order, marks };
}

function runTool(bin, text, voice, wpm) {
  return new Promise((resolve, reject) => {
    const child = execFile(bin, [voice, String(wpm)], { timeout: RUN_TIMEOUT_MS, maxBuffer: 64 << 20 }, (err, stdout) => {
      if (err) reject(new Error(`read-aloud ${voice} ${wpm} failed: ${err.message}`));
      else resolve(stdout);
    });
    child.stdin.end(text);
  });
}

/**
 * Speech events of the read as the recogniser heard them: { tok, truth, t, kind }
 * with truth the spoken position reached when the heard word ended, and the
 * marks of the skips as event indices.
 */
function toEvents(out, text, order, planMarks) {
  // Character offset of each read word in the text.
  const starts = [];
  for (let i = 0, at = 0; i < order.length; i++) {
    starts.push(at);
    at = text.indexOf(' ', at) + 1;
  }
  const wordAt = (offset) => {
    let lo = 0;
    let hi = starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (starts[mid] <= offset) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  };
  // When each read word began to be spoken.
  const begun = new Array(order.length).fill(Infinity);
  const heard = [];
  for (const line of out.split('\n')) {
    const f = line.split(' ');
    if (f[0] === 'S') {
      const i = wordAt(Number(f[1]));
      begun[i] = Math.min(begun[i], Number(f[2]));
    } else if (f[0] === 'H') {
      heard.push({ word: f[2], end: Number(f[4]) });
    }
  }
  for (let i = begun.length - 2; i >= 0; i--) if (begun[i] === Infinity) begun[i] = begun[i + 1];
  const events = [];
  let r = 0;
  for (const h of heard) {
    // The words begun before the heard word ended (less a little for its last sound) are read.
    while (r < order.length && begun[r] <= h.end - 60) r++;
    const truth = r > 0 ? order[r - 1] + 1 : 0;
    for (const tok of canonForms(h.word).slice(0, 1)) events.push({ tok, truth, t: h.end, kind: 'word', read: r });
  }
  const marks = planMarks.map((m) => {
    let at = events.findIndex((e) => e.read > m.readAt);
    if (at < 0) at = events.length;
    return { kind: m.kind, k: m.k, at, truth: m.truth };
  });
  return { events, marks };
}

/**
 * The recognised reads of a script for every voice, or { why } when they cannot
 * be made here. spoken: the script's spoken words; plan: readPlan's result.
 */
export async function recognisedReads(spoken, plan) {
  const tool = readAloudTool();
  if (!tool.bin) return { why: tool.why };
  const text = plan.order.map((p) => spoken[p].raw).join(' ');
  const jobs = VOICES.map(async ([voice, wpm]) => {
    const key = crypto.createHash('sha256').update(`${sourceHash()}\n${voice}\n${wpm}\n${text}`).digest('hex').slice(0, 16);
    const file = path.join(CACHE, `timeline-${key}.txt`);
    let out;
    if (fs.existsSync(file)) out = fs.readFileSync(file, 'utf8');
    else {
      out = await runTool(tool.bin, text, voice, wpm);
      fs.writeFileSync(file, out);
    }
    return { voice, wpm, ...toEvents(out, text, plan.order, plan.marks) };
  });
  return { reads: await Promise.all(jobs) };
}
