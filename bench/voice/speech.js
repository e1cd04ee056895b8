// Speaks a read as 16 kHz PCM with its word times: with espeak-ng (through the voice_speaker
// tool) or, for voices named "flite-...", with flite's voices built from recordings of people
// (flite-speak.c, compiled into the temp folder on first use).
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const LEAD_S = 0.5;
export const TAIL_S = 1.5;

const FLITE_SOURCE = path.join(path.dirname(fileURLToPath(import.meta.url)), 'flite-speak.c');
const FLITE_VOICES = ['slt', 'awb', 'rms', 'kal16'];
const CACHE = path.join(tmpdir(), 'orlavoce-voice-bench');

/** The compiled flite speaker (throws with what is missing when it cannot be built). */
function fliteSpeaker() {
  const hash = createHash('sha256').update(readFileSync(FLITE_SOURCE)).digest('hex').slice(0, 12);
  const bin = path.join(CACHE, `flite-speak-${hash}`);
  if (existsSync(bin)) return bin;
  mkdirSync(CACHE, { recursive: true });
  const libs = [...FLITE_VOICES.map((v) => `-lflite_cmu_us_${v}`), '-lflite_usenglish', '-lflite_cmulex', '-lflite', '-lm'];
  try {
    execFileSync('gcc', ['-O2', '-o', `${bin}.part`, FLITE_SOURCE, ...libs], { timeout: 120000, stdio: ['ignore', 'ignore', 'pipe'] });
  } catch (e) {
    throw new Error(`flite-speak could not be built (flite1-dev installed?): ${String(e.stderr || e.message).split('\n')[0]}`);
  }
  execFileSync('mv', [`${bin}.part`, bin]);
  return bin;
}

/** Raw audio and [said index, ms] word starts of the text, and the audio's sample rate. */
function synthesise(speaker, voice, rate, textFile, rawFile, offsets) {
  if (voice.startsWith('flite-')) {
    const lines = execFileSync(fliteSpeaker(), [voice.slice(6), String(rate), textFile, rawFile], { stdio: ['ignore', 'pipe', 'pipe'] })
      .toString().trim().split('\n');
    return { sampleRate: Number(lines[0]), starts: lines.slice(1).map((l) => l.split(' ').map(Number)) };
  }
  // espeak-ng names its British English voice "en"; its events carry character offsets.
  const events = execFileSync(speaker, [voice.replace(/^en-gb(?=\+|$)/, 'en'), String(rate), textFile, rawFile], { stdio: ['ignore', 'pipe', 'ignore'] })
    .toString().trim().split('\n').map((l) => l.split(' ').map(Number));
  const starts = [];
  let k = 0;
  for (const [pos, , ms] of events) {
    while (k + 1 < offsets.length && offsets[k + 1] <= pos) k++;
    starts.push([k, ms]);
  }
  return { sampleRate: 22050, starts };
}

/**
 * { pcm: Buffer, seconds, starts: [seconds per said word] }; read.tailS: the silence after it.
 * Kept in the temp folder by voice, rate and text (flite takes a while on a long read).
 */
export function speakRead(speaker, read) {
  const key = createHash('sha256').update(JSON.stringify([read.voice, read.rate, read.tailS ?? TAIL_S, read.said.map((w) => w.text),
    read.voice.startsWith('flite-') ? readFileSync(FLITE_SOURCE, 'utf8') : ''])).digest('hex').slice(0, 16);
  const file = path.join(CACHE, `speech-${key}`);
  if (existsSync(`${file}.json`)) {
    const starts = JSON.parse(readFileSync(`${file}.json`, 'utf8'));
    const pcm = readFileSync(`${file}.pcm`);
    return { pcm, seconds: pcm.length / 32000, starts };
  }
  const got = speakNow(speaker, read);
  mkdirSync(CACHE, { recursive: true });
  writeFileSync(`${file}.pcm`, got.pcm);
  writeFileSync(`${file}.json`, JSON.stringify(got.starts));
  return got;
}

function speakNow(speaker, read) {
  const dir = mkdtempSync(path.join(tmpdir(), 'voice-bench-'));
  try {
    const offsets = [];
    let text = '';
    for (const w of read.said) {
      if (text) text += ' ';
      offsets.push(text.length);
      text += w.text;
    }
    writeFileSync(path.join(dir, 'read.txt'), text);
    const got = synthesise(speaker, read.voice, read.rate, path.join(dir, 'read.txt'), path.join(dir, 'read.raw'), offsets);
    // Repeatable dither (-R): sox's default draws new noise on every run, enough to change what
    // the recogniser hears, so two runs of the same read would not compare.
    const pcm16 = execFileSync('sox', ['-R', '-t', 'raw', '-r', String(got.sampleRate), '-e', 'signed', '-b', '16', '-c', '1', path.join(dir, 'read.raw'),
      '-t', 'raw', '-r', '16000', '-e', 'signed', '-b', '16', '-c', '1', '-'], { maxBuffer: 1 << 28 });
    const starts = read.said.map(() => null);
    for (const [k, ms] of got.starts) if (k < starts.length && starts[k] === null) starts[k] = LEAD_S + ms / 1000;
    // A word the synthesiser gave no time for starts where the one before it did.
    for (let i = 0; i < starts.length; i++) if (starts[i] === null) starts[i] = i ? starts[i - 1] : LEAD_S;
    const tail = read.tailS ?? TAIL_S;
    const pcm = Buffer.concat([Buffer.alloc(LEAD_S * 32000), pcm16, Buffer.alloc(Math.round(tail * 16000) * 2)]);
    return { pcm, seconds: pcm.length / 32000, starts };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
