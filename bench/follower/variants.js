// The follower with one of its looser paths taken out, each loaded from a copy of
// app/js/voice with one line changed, so that the bench can show what each path buys and
// what it costs on the same deliveries.

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { tempFolder } from '../../tests/lib/temp-folders.mjs';

const voiceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../app/js/voice');

export const VARIANTS = [
  { name: 'no loose continuation', file: 'follower/advance.js', from: 'loose = looseContinuation(', to: 'loose = null && looseContinuation(' },
  { name: 'no loose resync', file: 'follower/advance.js', from: '} else if (best === null && looseResync(f, p0, t0, fresh.length)) {', to: '} else if (false) {' },
  { name: 'recovery on 3 deliveries', file: 'recovery/recovery.js', from: 'export const RECOVER_DELIVERIES = 2;', to: 'export const RECOVER_DELIVERIES = 3;' },
  { name: 'no run past plausible', file: 'recovery/recovery.js', from: 'if (c.matched >= needed) {', to: 'if (c.matched >= needed && excess <= 0) {' },
];

/** createFollower of the variant. */
export async function loadVariant(v) {
  const dir = tempFolder('orlavoce-follower-variant-');
  fs.cpSync(voiceDir, dir, { recursive: true });
  const file = path.join(dir, v.file);
  const src = fs.readFileSync(file, 'utf8');
  if (!src.includes(v.from)) throw new Error(`variant "${v.name}": its line is no longer in ${v.file}`);
  fs.writeFileSync(file, src.replace(v.from, v.to));
  return (await import(pathToFileURL(path.join(dir, 'follower/speech-follower.js')).href)).createFollower;
}
