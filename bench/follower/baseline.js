// The follower as first built, to the letter of its rules, loaded from git so
// that every figure can be set against it in the same run.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const BASELINE_COMMIT = '52b434f2b9759d491649499c035ae18a2f2a143b';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

/** The baseline follower module (createFollower), extracted once into the temp folder. */
export async function loadBaselineFollower() {
  const dir = path.join(os.tmpdir(), `orlavoce-follower-baseline-${BASELINE_COMMIT.slice(0, 12)}`);
  const entry = path.join(dir, 'app/js/voice/follower.js');
  if (!fs.existsSync(entry)) {
    const tmp = `${dir}.part-${process.pid}`;
    fs.mkdirSync(tmp, { recursive: true });
    const archive = execFileSync('git', ['archive', BASELINE_COMMIT, 'app/js/voice'], { cwd: repo, timeout: 30000, maxBuffer: 64 << 20 });
    execFileSync('tar', ['-x', '-C', tmp], { input: archive, timeout: 30000 });
    fs.writeFileSync(path.join(tmp, 'package.json'), '{"type":"module"}\n');
    fs.rmSync(dir, { recursive: true, force: true });
    fs.renameSync(tmp, dir);
  }
  return import(pathToFileURL(entry).href);
}
