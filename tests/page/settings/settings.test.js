import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createStore } from '../../../app/js/shell/store.js';
import {
  loadSettings, readDevFlag, SETTINGS_DEFAULTS, VOICE_ENDPOINT, DEFAULT_COLORS,
} from '../../../app/js/settings/settings.js';
import { memoryStorage } from '../lib/memory-storage.mjs';

function storeWith(saved, opts) {
  const storage = memoryStorage(saved === undefined ? {} : { kv_settings: typeof saved === 'string' ? saved : JSON.stringify(saved) }, opts);
  const writes = [];
  const store = createStore(storage);
  const set = store.set;
  store.set = (k, v) => { writes.push([k, structuredClone(v)]); return set(k, v); };
  return { store, storage, writes };
}

test('migrations and typing of a saved object', () => {
  const cases = [
    // [name, saved, expected fields]
    ['nothing saved', undefined, { cueSecs: 0, dimParen: true, engine: 'auto', cc: DEFAULT_COLORS }],
    ['legacy countdown without cueSecs', { countdown: true }, { cueSecs: 3 }],
    ['legacy countdown with cueSecs 0', { countdown: true, cueSecs: 0 }, { cueSecs: 0 }],
    ['legacy countdown with null cueSecs', { countdown: true, cueSecs: null }, { cueSecs: 3 }],
    ['cueSecs text not a number', { cueSecs: 'soon' }, { cueSecs: 0 }],
    ['cueSecs numeric text', { cueSecs: '4' }, { cueSecs: 4 }],
    ['cueSecs out of range and fractional', { cueSecs: 9.7 }, { cueSecs: 5 }],
    ['countdown "true" is not exactly true', { countdown: 'true' }, { cueSecs: 0 }],
    ['partial colour set', { cc: { bg: '#123456' } }, { cc: { ...DEFAULT_COLORS, bg: '#123456' } }],
    ['damaged colours', { cc: { ink: 'red', cur: 12, line: 'FFAA00' } }, { cc: { ...DEFAULT_COLORS, line: '#ffaa00' } }],
    ['cc not an object', { cc: 'x' }, { cc: DEFAULT_COLORS }],
    ['proMode unknown', { proMode: 'slow' }, { proMode: 'thinking' }],
    ['proMode kept', { proMode: 'quick' }, { proMode: 'quick' }],
    ['proFallback unknown', { proFallback: 'maybe' }, { proFallback: 'basic' }],
    ['dimParen missing in an old object', { dim: false }, { dimParen: true, dim: false }],
    ['dimParen saved false', { dimParen: false }, { dimParen: false }],
    ['text where a number belongs', { fs: 'big', speed: '120', lh: null }, { fs: 52, speed: 120, lh: 1.55 }],
    ['out-of-range numbers', { fs: 500, mx: -3, eye: 99, letterSpace: -5, timedSecs: 5 }, { fs: 160, mx: 4, eye: 60, letterSpace: -1, timedSecs: 10 }],
    ['stepped numbers', { fs: 52.3, textWeight: 551, glide: 2.6, lead: 3.4 }, { fs: 52.5, textWeight: 600, glide: 3, lead: 3 }],
    ['NaN and Infinity', { speed: Infinity, safeTop: NaN }, { speed: 60, safeTop: 0 }],
    ['wrong choice values', { textAlign: 'justify', font: 'comic' }, { textAlign: 'left', font: 'sans' }],
    ['wrong booleans', { marker: 'yes', tightPara: 'true', loop: 1 }, { marker: true, tightPara: true, loop: true }],
    ['wrong texts', { camId: 5, micId: null, scheme: {} }, { camId: '', micId: '', scheme: 'studio' }],
    ['retired key stays', { oldThing: 'kept' }, { oldThing: 'kept' }],
    ['saved value is an array', [1, 2], { fs: 52, engine: 'auto' }],
    ['saved value is damaged JSON', '{"fs": 60', { fs: 52 }],
  ];
  for (const [name, saved, want] of cases) {
    const { store } = storeWith(saved);
    const s = loadSettings(store);
    for (const [key, value] of Object.entries(want)) assert.deepEqual(s[key], value, `${name}: ${key}`);
    for (const key of Object.keys(SETTINGS_DEFAULTS)) assert.ok(key in s, `${name}: ${key} present`);
  }
});

test('an unknown engine becomes "auto" and is written back at once', () => {
  const { store, writes, storage } = storeWith({ engine: 'whisper', countdown: true });
  const s = loadSettings(store, { dev: true });
  assert.equal(s.engine, 'auto');
  assert.equal(writes.length, 1);
  const written = JSON.parse(storage.map.get('kv_settings'));
  assert.equal(written.engine, 'auto');
  // The write-back must not turn a legacy countdown into a stored 0.
  assert.equal(written.cueSecs, 3);
  assert.equal(loadSettings(store, { dev: true }).cueSecs, 3);
});

test('known engines are not written back', () => {
  for (const engine of ['auto', 'deepgram', 'browser']) {
    const { store, writes } = storeWith({ engine, deepgramUrl: VOICE_ENDPOINT });
    assert.equal(loadSettings(store).engine, engine);
    assert.equal(writes.length, 0, engine);
  }
});

test('relay address: reset and saved without the developer flag, kept with it', () => {
  const mine = 'wss://relay.dev.example';
  {
    const { store, storage } = storeWith({ deepgramUrl: mine });
    assert.equal(loadSettings(store).deepgramUrl, VOICE_ENDPOINT);
    assert.equal(JSON.parse(storage.map.get('kv_settings')).deepgramUrl, VOICE_ENDPOINT);
  }
  {
    const { store, writes } = storeWith({ deepgramUrl: mine });
    assert.equal(loadSettings(store, { dev: true }).deepgramUrl, mine);
    assert.equal(writes.length, 0);
  }
  {
    const { store } = storeWith({ deepgramUrl: 42 });
    assert.equal(loadSettings(store, { dev: true }).deepgramUrl, VOICE_ENDPOINT);
  }
});

test('storage unavailable: defaults, nothing thrown', () => {
  const store = createStore(null);
  const s = loadSettings(store);
  assert.equal(s.fs, 52);
  assert.deepEqual(s.cc, DEFAULT_COLORS);
  assert.equal(readDevFlag(store, { search: '?kv_dev=1', testBuild: true }), true);
});

test('developer flag: only a launch flag or a test build arms it, and nothing of it is stored', () => {
  const cases = [
    // [what arms it, expected]
    [{}, false],
    [{ search: '?kv_dev=1' }, false],
    [{ search: '?kv_dev=1', launchArgs: ['--no-auth'] }, false],
    [{ launchArgs: ['--kv-dev'] }, true],
    [{ launchArgs: ['--kv-dev'], search: '?kv_dev=0' }, true],
    [{ launchArgs: 'not a list' }, false],
    [{ testBuild: true }, false],
    [{ testBuild: true, search: '?kv_dev=1' }, true],
    [{ testBuild: true, search: '?x=2&kv_dev=1' }, true],
    [{ testBuild: true, search: '?kv_dev=yes' }, false],
    [{ testBuild: true, search: '?kv_dev' }, false],
  ];
  for (const [given, want] of cases) {
    const storage = memoryStorage();
    const store = createStore(storage);
    assert.equal(readDevFlag(store, given), want, JSON.stringify(given));
    assert.equal(storage.map.has('kv_dev'), false, `stored after ${JSON.stringify(given)}`);
  }
  // a flag that an older version stored from an address arms nothing, and is let go
  const storage = memoryStorage();
  const store = createStore(storage);
  store.set('kv_dev', true);
  assert.equal(readDevFlag(store, {}), false);
  assert.equal(readDevFlag(store, { search: '?kv_dev=1' }), false);
  assert.equal(storage.map.has('kv_dev'), false);
});

test('defaults table', () => {
  const table = {
    textAlign: 'left', letterSpace: 0, wordSpace: 0, paragraphSpace: 1.1, textWeight: 400, speed: 60, fs: 52, lh: 1.55,
    mx: 7, eye: 38, glide: 2, lead: 3, scheme: 'studio', font: 'sans',
    cc: { ink: '#f5f2e8', cur: '#e59c16', bg: '#0a0a0c', dim: '#5a5648', line: '#ffd23f' },
    dim: true, marker: true, eyeline: true, dimParen: true, smoothFollow: true, tightPara: false, camId: '', mirrorCam: true,
    safeTop: 0, safeBottom: 0, cueSecs: 0, timedOn: false, timedSecs: 300, gamepad: false,
    engine: 'auto', proFallback: 'basic', proMode: 'thinking', deepgramUrl: VOICE_ENDPOINT, micId: '',
    mirror: false, flip: false, caps: false, countdown: false, loop: false,
  };
  assert.deepEqual({ ...SETTINGS_DEFAULTS, cc: { ...SETTINGS_DEFAULTS.cc } }, table);
  assert.deepEqual(loadSettings(createStore(memoryStorage())), table, 'a fresh store loads the defaults');
  assert.equal(SETTINGS_DEFAULTS.deepgramUrl, VOICE_ENDPOINT);
  assert.match(VOICE_ENDPOINT, /^wss?:\/\/[^/]+/);
  assert.equal(Object.isFrozen(SETTINGS_DEFAULTS), true);
  const s = loadSettings(createStore(memoryStorage()));
  s.cc.ink = '#000000';
  assert.equal(SETTINGS_DEFAULTS.cc.ink, '#f5f2e8');
});
