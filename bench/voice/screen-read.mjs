// Voice following in the real program, read aloud into a microphone: speaks a script with a
// skipped paragraph and a stop in the middle of a sentence, plays it into a PulseAudio sink whose
// monitor the program listens to, takes a screenshot every 0.5 s, and reads the reader page
// (through the test build's control socket) every ~100 ms. For each screenshot it prints whether
// the eye-line word is within one word of the word being said, the longest run of screenshots
// two or more words ahead of it, whether the current word's line is on the eye line, how long
// after the skip the right word is on the eye line, and where the eye line rests after the stop.
// Never fails on a figure.
//
//   node bench/voice/screen-read.mjs --control SOCK --window main|overlay --script FILE --out DIR
//        [--skip 3] [--stop 6] [--voice flite-slt|en-gb|...] [--rate 160] [--tail 3] [--sink vmic]
//        [--speaker build-test/voice_speaker]
//
// Voices named flite-... are flite's (slt, awb, rms, kal16), any other an espeak-ng voice spoken
// by --speaker (cmake --build build-test --target voice_speaker), e.g. en-gb, the British one.
//
// Before it runs: the test build started with OV_TEST_CONTROL=SOCK (scripts/run with a build/
// configured with -DOV_TEST_HOOKS=ON), signed in, the script (FILE: paragraphs apart by blank
// lines) open in the reader and listening; a PulseAudio null sink (--sink) whose monitor is the
// default source (module-virtual-source master=SINK.monitor); DISPLAY set. --skip N leaves
// paragraph N out (1-based); --stop N ends in the middle of paragraph N's second sentence (or
// its middle word). The screenshots (OUT/f_NNNN.png) and OUT/rows.json are kept to look at;
// OUT/speech.json holds when the audio began (wall ms) and each word said with its start.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import { speakRead } from './speech.js';

const TOP = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

const args = process.argv.slice(2);
const opt = (name, dflt) => { const i = args.indexOf(`--${name}`); return i >= 0 ? args[i + 1] : dflt; };
const control = opt('control');
const win = opt('window', 'main');
const out = opt('out');
const scriptFile = opt('script');
if (!control || !out || !scriptFile) {
  console.error('usage: screen-read.mjs --control SOCK --window main|overlay --script FILE --out DIR [--skip N] [--stop N]');
  process.exit(2);
}
const skipPara = Number(opt('skip', 3)) - 1;
const stopPara = Number(opt('stop', 6)) - 1;

// The read: every paragraph but the skipped one, up to the middle of a sentence of the stop paragraph.
const paragraphs = fs.readFileSync(scriptFile, 'utf8').split(/\n\s*\n/).map((p) => p.split(/\s+/).filter(Boolean)).filter((p) => p.length);
let index = 0;
const indexed = paragraphs.map((p) => p.map((text) => ({ text, index: index++ })));
function stopAt(words) {
  const ends = words.map((w, i) => (/[.!?]$/.test(w.text) ? i : -1)).filter((i) => i >= 0);
  const from = ends.length > 1 ? ends[0] + 1 : 0;
  const to = ends.length > 1 ? ends[1] : words.length - 1;
  return Math.floor((from + to) / 2);
}
const said = [];
let skipAt = -1;
indexed.forEach((p, i) => {
  if (i === skipPara) { skipAt = said.length; return; }
  if (i > stopPara) return;
  said.push(...(i === stopPara ? p.slice(0, stopAt(p)) : p));
});
const read = { voice: opt('voice', 'flite-slt'), rate: Number(opt('rate', 160)), said, tailS: Number(opt('tail', 3)) };
const speech = speakRead(opt('speaker', path.join(TOP, 'build-test', 'voice_speaker')), read);
fs.mkdirSync(out, { recursive: true });
const wav = path.join(out, 'read.wav');
fs.writeFileSync(path.join(out, 'read.raw'), speech.pcm);
execFileSync('sox', ['-t', 'raw', '-r', '16000', '-e', 'signed', '-b', '16', '-c', '1', path.join(out, 'read.raw'), wav]);
fs.rmSync(path.join(out, 'read.raw'));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const wall = () => performance.timeOrigin + performance.now();

// The control socket: one JSON line per question, answered by id; every question has a deadline.
const sock = net.createConnection(control);
await new Promise((res, rej) => { sock.once('connect', res); sock.once('error', rej); });
let nextId = 1;
const pending = new Map();
let buf = '';
sock.on('data', (d) => {
  buf += d;
  let nl;
  while ((nl = buf.indexOf('\n')) >= 0) {
    const m = JSON.parse(buf.slice(0, nl));
    buf = buf.slice(nl + 1);
    const p = pending.get(m.id);
    if (p) { pending.delete(m.id); if (m.ok) p.resolve(m.value); else p.reject(new Error(m.error)); }
  }
});
const evalIn = (js) => new Promise((resolve, reject) => {
  const id = nextId++;
  pending.set(id, { resolve, reject });
  setTimeout(() => { if (pending.delete(id)) reject(new Error('no answer within 5 s')); }, 5000);
  sock.write(`${JSON.stringify({ id, op: 'eval', window: win, js })}\n`);
});

// The reader page: the eye line's top, the current word and its box, and the line nearest the eye line.
const PROBE = `
const fr = document.getElementById('readerFrame');
const d = fr && fr.contentDocument && fr.contentDocument.getElementById('scriptText') ? fr.contentDocument : document;
const eye = d.getElementById('eyeline');
if (!eye) return { err: 'no eye line' };
const ey = eye.getBoundingClientRect().top;
const cur = d.querySelector('#scriptText span.w.current');
if (!cur) return { err: 'no current word' };
const cr = cur.getBoundingClientRect();
let best = Infinity, lo = null, hi = null, lineTop = null;
for (const sp of d.querySelectorAll('#scriptText span.w[data-i]')) {
  const r = sp.getBoundingClientRect();
  const i = Number(sp.dataset.i);
  if (Math.abs(r.top - ey) < best - 2) { best = Math.abs(r.top - ey); lo = i; hi = i; lineTop = r.top; }
  else if (Math.abs(r.top - lineTop) <= 2) { lo = Math.min(lo, i); hi = Math.max(hi, i); }
}
return { ey, ci: Number(cur.dataset.i), ctop: cr.top, lh: cr.height, lineTop, lo, hi };`;

// Screenshots at 2 a second; each one's time is its capture's running time on the wall clock.
const frames = [];
const gst = spawn('gst-launch-1.0', ['-m', '-e', 'ximagesrc', 'use-damage=false', 'show-pointer=false', '!', 'video/x-raw,framerate=2/1', '!',
  'videoconvert', '!', 'pngenc', 'compression-level=1', '!', 'multifilesink', `location=${path.join(out, 'f_%04d.png')}`, 'post-messages=true'],
{ stdio: ['ignore', 'pipe', 'inherit'] });
let gbuf = '';
gst.stdout.on('data', (d) => {
  gbuf += d;
  let nl;
  while ((nl = gbuf.indexOf('\n')) >= 0) {
    const line = gbuf.slice(0, nl);
    gbuf = gbuf.slice(nl + 1);
    const m = /filename=\(string\)([^,]+), index=\(int\)(\d+), timestamp=\(guint64\)(\d+)/.exec(line);
    if (m) frames.push({ file: path.basename(m[1]), runS: Number(m[3]) / 1e9, arrived: wall() });
  }
});
const captureBy = wall() + 10000;
while (frames.length < 2 && wall() < captureBy) await sleep(20);
if (frames.length < 2) { console.error('the screen capture did not start'); gst.kill('SIGINT'); process.exit(1); }

const audioStart = wall();
const play = spawn('paplay', [`--device=${opt('sink', 'vmic')}`, wav], { stdio: 'ignore' });
const probes = [];
while (wall() - audioStart < speech.seconds * 1000) {
  const t0 = wall();
  try {
    const v = await evalIn(PROBE);
    probes.push({ t: ((t0 + wall()) / 2 - audioStart) / 1000, ...v });
  } catch (e) { probes.push({ t: (t0 - audioStart) / 1000, err: String(e) }); }
  const wait = 100 - (wall() - t0);
  if (wait > 0) await sleep(wait);
}
gst.kill('SIGINT');
await new Promise((r) => gst.once('exit', r));
play.kill();
sock.destroy();
const lag = Math.min(...frames.map((f) => f.arrived - f.runS * 1000));
for (const f of frames) f.t = (lag + f.runS * 1000 - audioStart) / 1000;

// Per screenshot: the word said then, and the probe nearest in time.
const starts = speech.starts;
const saidAt = (t) => { let k = -1; while (k + 1 < starts.length && starts[k + 1] <= t) k++; return k; };
const good = probes.filter((p) => !p.err);
const rows = [];
for (const f of frames) {
  const k = saidAt(f.t);
  if (k < 0) continue;
  const p = good.reduce((b, x) => (!b || Math.abs(x.t - f.t) < Math.abs(b.t - f.t) ? x : b), null);
  if (!p || Math.abs(p.t - f.t) > 0.2) continue;
  const onEye = Math.abs(p.ctop - p.lineTop) <= 2 && Math.abs(p.lineTop - p.ey) < p.lh / 2;
  rows.push({ file: f.file, t: +f.t.toFixed(2), said: said[k].index, current: p.ci, eyeWord: Math.max(p.lo, Math.min(p.hi, p.ci)), onEye,
    linesOff: +((p.ctop - p.ey) / p.lh).toFixed(2) });
}
fs.writeFileSync(path.join(out, 'rows.json'), JSON.stringify(rows, null, 1));
fs.writeFileSync(path.join(out, 'speech.json'), JSON.stringify({ audioStart, starts, said }));
const pct = (n) => `${((100 * n) / Math.max(1, rows.length)).toFixed(1)} %`;
const within = (r) => Math.abs(r.eyeWord - r.said) <= 1;
const off = rows.filter((r) => !r.onEye);
console.log(`${win}: ${rows.length} screenshots with speech begun and a probe within 0.2 s`);
console.log(`  eye-line word within one word of the word said: ${pct(rows.filter(within).length)}`);
const ahead = rows.map((r) => r.eyeWord - r.said >= 2);
const longest = ahead.reduce(([best, run], a) => [Math.max(best, a ? run + 1 : 0), a ? run + 1 : 0], [0, 0])[0];
console.log(`  two or more words ahead: ${ahead.filter(Boolean).length} screenshots, longest run ${longest}`);
console.log(`  current word's line off the eye line: ${off.length} (${off.map((r) => `${r.file} ${r.linesOff} lines`).join(', ')})`);
if (skipAt >= 0) {
  const tSkip = starts[skipAt];
  const back = rows.find((r) => r.t >= tSkip && within(r) && r.onEye);
  console.log(`  after the skip: the right word on the eye line ${back ? `${(back.t - tSkip).toFixed(1)} s after the first word past it (${back.file})` : 'never'}`);
}
const tail = rows.filter((r) => r.t >= starts.at(-1) + 1);
if (tail.length) console.log(`  after the stop (last word said ${said.at(-1).index} "${said.at(-1).text}"): eye-line word ${[...new Set(tail.map((r) => r.eyeWord))].join(', ')}`);
