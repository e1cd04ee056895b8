// The page-source checks on small sources: the window-global check finds our globals however
// they are reached and passes the web platform's own names and declared ones; the function-length
// check finds a function, arrow or method over its bound and names it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { pageGlobals, platformNames, doorFaults, PUBLISHED_DOORS } from '../../../scripts/check-page-globals.mjs';
import { longFunctions } from '../../../scripts/check-function-length.mjs';
import { tempFolder } from '../../lib/temp-folders.mjs';

const SCRIPTS = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../scripts');

test('window globals of ours are found; platform names, declared names and members of other objects are not', async () => {
  const platform = await platformNames();
  const cases = [
    ['window.OV_TEARDOWN = () => {};', ['window.OV_TEARDOWN']],
    ["const f = window['KV_NATIVE_SAVE'];", ['window.KV_NATIVE_SAVE']],
    ['if (globalThis.__KV_TEST__) globalThis.__KV_TEST__.x = 1;', ['globalThis.__KV_TEST__', 'globalThis.__KV_TEST__']],
    ['export function install(win) { win.OV_CLOSE_GUARD = () => "close"; }', ['.OV_CLOSE_GUARD']],
    ['const v = typeof KV_VERSION === "string" ? KV_VERSION : "";', ['KV_VERSION', 'KV_VERSION']],
    ['self.myShared = 1;', ['self.myShared']],
    ['window.addEventListener("online", () => {}); window.confirm("q"); navigator.mediaDevices;', []],
    ['const window = { mine: 1 }; window.mine = 2;', []],
    ['import { lib } from "./lib.js"; lib.load(); const o = { a: 1 }; o.b = o.a;', []],
    ['function f({ a, b: [c] }, ...rest) { try { return a + c + rest.length; } catch (e) { return e; } }', []],
    ['label: for (const k of []) { continue label; }', []],
  ];
  for (const [src, want] of cases) {
    assert.deepEqual(pageGlobals(src, platform).map((g) => g.how), want, src);
  }
});

test('the exits name exactly the published doors: a door renamed, missing or added is found', () => {
  const all = `const NAMES = ${JSON.stringify(PUBLISHED_DOORS)};`;
  const cases = [
    [{ 'desktop/globals.js': all, 'js/shell/desktop-host.js': '' }, []],
    [{ 'desktop/globals.js': all.replace('"__KV_DESKTOP__"', '"OV_DESKTOP"') },
      ['desktop/globals.js:1 OV_DESKTOP is not a published door', ':0 the door __KV_DESKTOP__ is not named']],
    [{ 'desktop/globals.js': all.replace('"KV_VERSION",', '') }, [':0 the door KV_VERSION is not named']],
    [{ 'desktop/globals.js': all, 'js/shell/desktop-host.js': 'export const x = () => window.OV_EXTRA;' },
      ['js/shell/desktop-host.js:1 OV_EXTRA is not a published door']],
  ];
  for (const [exits, want] of cases) {
    assert.deepEqual(doorFaults(exits).map((f) => `${f.file.includes(' or ') ? '' : f.file}:${f.line} ${f.how}`), want);
  }
});

test('functions over the bound are found by body lines, with the name a reader looks for', () => {
  const body = (n) => Array.from({ length: n - 2 }, (_, i) => `  x += ${i};`).join('\n');
  const cases = [
    [`function short() {\n${body(150)}\n}`, []],
    [`function long() {\n${body(151)}\n}`, ['long 151']],
    [`export const arrow = () => {\n${body(160)}\n};`, ['arrow 160']],
    [`class A {\n  method() {\n${body(152)}\n  }\n}`, ['method 152']],
    [`const o = { key: function () {\n${body(155)}\n} };`, ['key 155']],
    [`function outer() {\n  function inner() {\n${body(151)}\n  }\n}`, ['outer 153', 'inner 151']],
    ['const f = (a) => a + 1;', []],
  ];
  for (const [src, want] of cases) {
    assert.deepEqual(longFunctions(src).map((f) => `${f.name} ${f.lines}`), want, src.slice(0, 40));
  }
});

test('the commands fail on an offender and pass outside it; the desktop layer and the host module may touch window', () => {
  const dir = tempFolder('ov-source-checks-');
  const put = (name, text) => {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), text);
  };
  put('desktop/globals.js', `window.KV_NATIVE_SAVE = {};\nconst DOORS = ${JSON.stringify(PUBLISHED_DOORS)};`);
  put('js/shell/desktop-host.js', 'export const save = () => window.KV_NATIVE_SAVE;');
  put('js/a.js', 'export const a = 1;');
  const run = (script) => spawnSync(process.execPath, [path.join(SCRIPTS, script), dir], { encoding: 'utf8' });
  assert.equal(run('check-page-globals.mjs').status, 0, run('check-page-globals.mjs').stderr);
  assert.equal(run('check-function-length.mjs').status, 0);
  put('js/b.js', `window.OV_TEARDOWN = 1;\nexport function big(x) {\n${'  x += 1;\n'.repeat(160)}}\n`);
  const globals = run('check-page-globals.mjs');
  assert.equal(globals.status, 1);
  assert.match(globals.stderr, /js\/b\.js:1 window\.OV_TEARDOWN/);
  const lengths = run('check-function-length.mjs');
  assert.equal(lengths.status, 1);
  assert.match(lengths.stderr, /js\/b\.js:2 big \(162 lines\)/);
});

test('the desktop layer\'s own modules are checked too: only its globals module may touch window', () => {
  const dir = tempFolder('ov-source-checks-');
  const put = (name, text) => {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), text);
  };
  put('desktop/globals.js', `export const pageGlobal = (n) => window[n];\nconst DOORS = ${JSON.stringify(PUBLISHED_DOORS)};`);
  put('desktop/menu.js', 'export const open = () => window.open("x");\n');
  put('desktop/keep-awake.js', 'export function start(D) {\n  return window.__KV_DESKTOP__.prompterOpen;\n}\n');
  put('desktop.js', 'window.OV_LENSGATE = {};\n');
  const run = spawnSync(process.execPath, [path.join(SCRIPTS, 'check-page-globals.mjs'), dir], { encoding: 'utf8' });
  assert.equal(run.status, 1);
  const found = run.stderr.split('\n').filter((l) => l.startsWith('  ')).map((l) => l.trim()).sort();
  assert.deepEqual(found, ['desktop.js:1 window.OV_LENSGATE', 'desktop/keep-awake.js:2 window.__KV_DESKTOP__']);
});
