// Speaks a read with espeak-ng (through the voice_speaker tool, for word times) as 16 kHz PCM.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

export const LEAD_S = 0.5;
export const TAIL_S = 1.5;

/** { pcm: Buffer, seconds, starts: [seconds per said word, or null when espeak gave none] } */
export function speakRead(speaker, read) {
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
    // espeak-ng names its British English voice "en".
    const voice = read.voice.replace(/^en-gb(?=\+|$)/, 'en');
    const events = execFileSync(speaker, [voice, String(read.rate), path.join(dir, 'read.txt'), path.join(dir, 'read.raw')], { stdio: ['ignore', 'pipe', 'ignore'] })
      .toString().trim().split('\n').map((l) => l.split(' ').map(Number));
    // Repeatable dither (-R): sox's default draws new noise on every run, enough to change what
    // the recogniser hears, so two runs of the same read would not compare.
    const pcm16 = execFileSync('sox', ['-R', '-t', 'raw', '-r', '22050', '-e', 'signed', '-b', '16', '-c', '1', path.join(dir, 'read.raw'),
      '-t', 'raw', '-r', '16000', '-e', 'signed', '-b', '16', '-c', '1', '-'], { maxBuffer: 1 << 28 });
    const starts = read.said.map(() => null);
    let k = 0;
    for (const [pos, , ms] of events) {
      while (k + 1 < offsets.length && offsets[k + 1] <= pos) k++;
      if (starts[k] === null) starts[k] = LEAD_S + ms / 1000;
    }
    // A word espeak gave no event for starts where the one before it did.
    for (let i = 0; i < starts.length; i++) if (starts[i] === null) starts[i] = i ? starts[i - 1] : LEAD_S;
    const pcm = Buffer.concat([Buffer.alloc(LEAD_S * 32000), pcm16, Buffer.alloc(TAIL_S * 32000)]);
    return { pcm, seconds: pcm.length / 32000, starts };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
