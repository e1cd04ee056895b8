// State that one module owns is read-only everywhere else: a write from outside its owner
// throws, and the owner's named operations still change it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { settings, setSetting, assignSettings, setSpeed } from '../../../app/js/settings/live-settings.js';
import { SETTINGS_DEFAULTS } from '../../../app/js/settings/settings.js';

test('the settings record refuses writes from outside its owner', () => {
  const writes = [
    ['assignment', () => { settings.fs = 80; }],
    ['assignment of a new key', () => { settings.somethingNew = 1; }],
    ['deletion', () => { delete settings.speed; }],
    ['Object.assign', () => Object.assign(settings, { speed: 99 })],
    ['defineProperty', () => Object.defineProperty(settings, 'fs', { value: 1 })],
    ['a colour inside cc', () => { settings.cc.ink = '#000000'; }],
  ];
  for (const [name, write] of writes) {
    const before = JSON.stringify(settings);
    assert.throws(write, TypeError, name);
    assert.equal(JSON.stringify(settings), before, `${name} changed nothing`);
  }
});

test('the owner\'s operations type what they write', () => {
  const cases = [
    // [operation, then expected fields]
    [() => setSetting('fs', '200'), { fs: 160 }],
    [() => setSetting('fs', 'big'), { fs: 160 }],
    [() => setSetting('engine', 'browser'), { engine: 'browser' }],
    [() => setSetting('cc', { ink: 'ABCDEF' }), { cc: { ...SETTINGS_DEFAULTS.cc, ink: '#abcdef' } }],
    [() => setSpeed(1000), { speed: 300 }],
    [() => setSpeed(1000, { min: 10, max: 600 }), { speed: 600 }],
    [() => assignSettings({ fs: 30, lh: 'x', mirror: 'true' }), { fs: 30, lh: SETTINGS_DEFAULTS.lh, mirror: true }],
    [() => assignSettings({ cc: { bg: '#123456' } }), { cc: { ...SETTINGS_DEFAULTS.cc, bg: '#123456' } }],
  ];
  for (const [op, expected] of cases) {
    op();
    for (const [key, value] of Object.entries(expected)) assert.deepEqual(settings[key], value, `${op}: ${key}`);
  }
  assert.throws(() => { settings.cc.bg = '#000000'; }, TypeError, 'a colour set written by the owner is still read-only');
});
