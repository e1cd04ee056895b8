// The asset packer on a small folder: identical files share one stored stream, different ones
// do not, and an unchanged pack leaves its outputs untouched (so nothing downstream rebuilds).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const PACK = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../scripts/pack-assets.mjs');

function fixture() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-pack-'));
  const app = path.join(dir, 'app');
  fs.mkdirSync(path.join(app, 'licenses'), { recursive: true });
  fs.writeFileSync(path.join(app, 'desktop.js'), "var SECTIONS = [];\n");
  fs.writeFileSync(path.join(app, 'licenses', 'A.txt'), 'the same licence text\n');
  fs.writeFileSync(path.join(app, 'licenses', 'B.txt'), 'the same licence text\n');
  fs.writeFileSync(path.join(app, 'other.txt'), 'something else\n');
  return { dir, app, out: path.join(dir, 'out') };
}

const pack = ({ app, out }) => execFileSync(process.execPath, [PACK, app, out], { encoding: 'utf8' });

function offsets(out) {
  const cpp = fs.readFileSync(path.join(out, 'assets_table.cpp'), 'utf8');
  return Object.fromEntries([...cpp.matchAll(/\{"([^"]+)", "[^"]*", (\d+)u, (\d+)u/g)].map((m) => [m[1], Number(m[2])]));
}

test('identical content is stored once; different content is not', () => {
  const f = fixture();
  try {
    pack(f);
    const at = offsets(f.out);
    assert.deepEqual(Object.keys(at).sort(), ['/desktop.js', '/licenses/A.txt', '/licenses/B.txt', '/other.txt']);
    assert.equal(at['/licenses/A.txt'], at['/licenses/B.txt']);
    assert.equal(new Set(Object.values(at)).size, 3);
  } finally {
    fs.rmSync(f.dir, { recursive: true, force: true });
  }
});

test('packing unchanged input again rewrites no output', () => {
  const f = fixture();
  try {
    pack(f);
    const names = ['assets.bin', 'assets.S', 'assets_table.cpp'];
    const old = Math.floor(Date.now() / 1000) - 60; // whole seconds: no rounding in the time stamps
    for (const n of names) fs.utimesSync(path.join(f.out, n), old, old);
    pack(f);
    for (const n of names) assert.equal(Math.round(fs.statSync(path.join(f.out, n)).mtimeMs), old * 1000, n);
    fs.writeFileSync(path.join(f.app, 'other.txt'), 'changed\n');
    pack(f);
    assert.notEqual(Math.round(fs.statSync(path.join(f.out, 'assets_table.cpp')).mtimeMs), old * 1000);
  } finally {
    fs.rmSync(f.dir, { recursive: true, force: true });
  }
});
