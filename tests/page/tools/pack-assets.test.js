// The asset packer on a small folder: identical files share one stored stream, different ones
// do not, and an unchanged pack leaves its outputs untouched (so nothing downstream rebuilds).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import zlib from 'node:zlib';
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
    assert.deepEqual(Object.keys(at).sort(), ['/desktop.js', '/licenses/A.txt', '/licenses/B.txt', '/other.txt', '/release-provenance.json']);
    assert.equal(at['/licenses/A.txt'], at['/licenses/B.txt']);
    assert.equal(new Set(Object.values(at)).size, 4);
  } finally {
    fs.rmSync(f.dir, { recursive: true, force: true });
  }
});

// One packed entry's bytes, read back from the table and the blob.
function unpack(out, key) {
  const cpp = fs.readFileSync(path.join(out, 'assets_table.cpp'), 'utf8');
  const m = new RegExp(`\\{"${key.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')}", "[^"]*", (\\d+)u, (\\d+)u`).exec(cpp);
  const blob = fs.readFileSync(path.join(out, 'assets.bin'));
  return zlib.brotliDecompressSync(blob.subarray(Number(m[1]), Number(m[1]) + Number(m[2])));
}

test('the release provenance names the source revision and the digest of the packed front end', () => {
  const f = fixture();
  try {
    pack(f);
    const record = JSON.parse(unpack(f.out, '/release-provenance.json').toString('utf8'));
    assert.deepEqual(Object.keys(record), ['desktopRevision', 'webSourceRevision', 'webArtifactSha256']);
    assert.match(record.desktopRevision, /^[0-9a-f]{40}$/);
    assert.equal(record.webSourceRevision, record.desktopRevision);
    const sha = (b) => crypto.createHash('sha256').update(b).digest('hex');
    const keys = ['/desktop.js', '/licenses/A.txt', '/licenses/B.txt', '/other.txt'];
    const want = crypto.createHash('sha256').update(keys.map((k) => `${k}\0${sha(unpack(f.out, k))}\n`).join('')).digest('hex');
    assert.equal(record.webArtifactSha256, want);
    fs.writeFileSync(path.join(f.app, 'other.txt'), 'changed\n');
    pack(f);
    assert.notEqual(JSON.parse(unpack(f.out, '/release-provenance.json')).webArtifactSha256, want);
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

test('a release pack serves each page as one bundle and the desktop layer without probes; a test pack serves the sources', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-pack-'));
  const app = path.join(dir, 'app');
  const files = {
    'index.html': '<script src="desktop.js"></script><script type="module" src="js/main.js"></script>',
    'desktop.js': "import { start } from './desktop/start.js';\nstart([]);\n",
    'desktop/start.js': "export function start(list) { window.started = list; }\n",
    'desktop/test-build.js': "import { start } from './start.js';\nimport { probe } from './selftest.js';\nstart([probe]);\n",
    'desktop/selftest.js': "export function probe() { return 'PROBE_CODE'; }\n",
    'js/main.js': "import { a } from './a/one.js';\nwindow.a = a;\nconst later = () => import('../vendor.mjs');\nwindow.later = later;\n",
    'js/a/one.js': "export const a = 'ONE_MODULE';\n",
    'js/worklet.js': 'registerProcessor;\n',
    'vendor.mjs': 'export default 1;\n',
  };
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(app, name)), { recursive: true });
    fs.writeFileSync(path.join(app, name), text);
  }
  const packAs = (out, ...flags) => execFileSync(process.execPath, [PACK, app, out, ...flags], { encoding: 'utf8' });
  try {
    const release = path.join(dir, 'release');
    packAs(release, '--bundle-pages');
    const keys = Object.keys(offsets(release)).sort();
    assert.deepEqual(keys, ['/desktop.js', '/index.html', '/js/main.js', '/js/worklet.js', '/release-provenance.json', '/vendor.mjs']);
    const main = unpack(release, '/js/main.js').toString('utf8');
    assert.match(main, /ONE_MODULE/);
    assert.match(main, /import\("\/vendor\.mjs"\)/, 'a vendored module stays a file of its own');
    assert.doesNotMatch(main, /^\s*import\s.*from/m, 'the bundle imports nothing at load');
    const layer = unpack(release, '/desktop.js').toString('utf8');
    assert.match(layer, /window\.started = list/);
    assert.doesNotMatch(layer, /PROBE_CODE/);
    assert.doesNotMatch(layer, /^\s*(import|export)\s/m, 'the layer is a classic script');

    const testBuild = path.join(dir, 'test');
    packAs(testBuild, '--test-build');
    assert.ok(Object.keys(offsets(testBuild)).includes('/js/a/one.js'));
    assert.equal(unpack(testBuild, '/js/main.js').toString('utf8'), files['js/main.js']);
    assert.match(unpack(testBuild, '/desktop.js').toString('utf8'), /PROBE_CODE/);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
