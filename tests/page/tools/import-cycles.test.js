// The import-cycle check over a small tree of modules: a circle through static imports or
// re-exports is found; a dynamic import, a comment or a string naming a module is not an edge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { findCycles, importGraph } from '../../../scripts/check-import-cycles.mjs';
import { tempFolder } from '../../lib/temp-folders.mjs';

const SCRIPT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../scripts/check-import-cycles.mjs');

function tree(files) {
  const dir = tempFolder('ov-cycles-');
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), text);
  }
  return dir;
}

const names = (dir, cycles) => cycles.map((c) => c.map((f) => path.relative(dir, f)).join(' > '));

test('cycles through imports and re-exports are found, other mentions are not edges', () => {
  const cases = [
    { files: { 'a.js': "import { b } from './b.js';", 'b.js': "import { a } from './a.js';" }, cycles: ['a.js > b.js > a.js'] },
    {
      files: { 'a.js': "export { c } from './sub/c.js';", 'sub/c.js': "import '../b.js';", 'b.js': "import * as a from './a.js';" },
      cycles: ['a.js > sub/c.js > b.js > a.js'],
    },
    { files: { 'a.js': "import {\n  b,\n} from './b.js';", 'b.js': "import a from './a.js';" }, cycles: ['a.js > b.js > a.js'] },
    {
      files: {
        'a.js': "import { b } from './b.js';",
        'b.js': "// import { a } from './a.js';\nconst s = \"from './a.js'\";\nconst m = import('./a.js');",
      },
      cycles: [],
    },
    { files: { 'a.js': "import { a } from './a.js';" }, cycles: ['a.js > a.js'] },
  ];
  for (const k of cases) {
    const dir = tree(k.files);
    const files = Object.keys(k.files).map((f) => path.join(dir, f));
    assert.deepEqual(names(dir, findCycles(importGraph(files))), k.cycles, JSON.stringify(k.files));
  }
});

test('the command fails on a cycle and passes on the page modules', () => {
  const bad = tree({ 'x.js': "import './y.js';", 'y.js': "import './x.js';" });
  const r = spawnSync(process.execPath, [SCRIPT, bad], { encoding: 'utf8' });
  assert.equal(r.status, 1);
  assert.match(r.stderr, /x\.js -> y\.js -> x\.js/);
  assert.match(execFileSync(process.execPath, [SCRIPT], { encoding: 'utf8' }), /^no import cycles among \d+ modules/);
});

test('with pages, every script must be in the module graph and only desktop.js may be classic', () => {
  const page = '<script src="desktop.js"></script><script type="module" src="js/main.js"></script>';
  const base = {
    'index.html': page,
    'desktop.js': "import './desktop/start.js';",
    'desktop/start.js': 'export const s = 1;',
    'js/main.js': "import './a.js';\nconst w = new Worker('worker.js');\nconst q = () => import('./later.js');",
    'js/a.js': 'export const a = 1;',
    'js/later.js': 'export const l = 1;',
    'worker.js': "importScripts('lib.min.js');",
    'lib.min.js': '/* vendored */',
  };
  const cases = [
    { name: 'all reached', files: base, status: 0, out: /every page script of 1 pages is in the module graph/ },
    { name: 'an orphan module', files: { ...base, 'js/orphan.js': 'export const o = 1;' }, status: 1, err: /outside the module graph: js\/orphan\.js/ },
    { name: 'a classic page script', files: { ...base, 'old.js': 'window.X = 1;', 'index.html': page + '<script src="old.js"></script>' }, status: 1, err: /classic scripts a page loads .*: old\.js/ },
    { name: 'a desktop section no entry imports', files: { ...base, 'desktop/spare.js': 'export const x = 1;' }, status: 1, err: /desktop\/spare\.js/ },
  ];
  for (const c of cases) {
    const dir = tree(c.files);
    const r = spawnSync(process.execPath, [SCRIPT, dir], { encoding: 'utf8' });
    assert.equal(r.status, c.status, `${c.name}: ${r.stderr}`);
    if (c.out) assert.match(r.stdout, c.out, c.name);
    if (c.err) assert.match(r.stderr, c.err, c.name);
  }
});
