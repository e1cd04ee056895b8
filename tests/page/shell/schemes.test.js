import { test } from 'node:test';
import assert from 'node:assert/strict';
import { SCHEMES, schemeColors, resolveColors } from '../../../app/js/settings/schemes.js';
import { readerStyle, normaliseWorkspace, fontFor, FONTS, GLIDE } from '../../../app/js/settings/design.js';
import { SETTINGS_DEFAULTS, DEFAULT_COLORS } from '../../../app/js/settings/settings.js';

const users = [
  { name: 'One', cc: { ink: '#111111', cur: '#222222', bg: '#333333', dim: '#444444', line: '#555555' } },
  { name: 'Two', cc: { ink: '#aaaaaa', cur: '#bbbbbb', bg: '#cccccc' } },
  { name: 'Three', cc: { ink: '#010101', cur: '#020202', bg: '#030303', dim: '#040404', line: '#050505' } },
];

const base = (over) => ({ ...structuredClone(SETTINGS_DEFAULTS), ...over });

test('built-in schemes in menu order', () => {
  assert.deepEqual(SCHEMES.map((s) => s.id), ['studio', 'pure', 'broadcast', 'paper', 'revision']);
  assert.equal(SCHEMES[1].label, 'Pure (white / blue)');
});

test('schemeColors', () => {
  const cases = [
    ['pure', { bg: '#000000', ink: '#ffffff', dim: '#5e5e5e', cur: '#4da3ff', line: '#4da3ff' }],
    ['user:0', users[0].cc],
    ['user:2', users[2].cc],
    ['user:3', null],
    ['user:-1', null],
    ['user:x', null],
    ['custom', null],
    ['nonsense', null],
    [undefined, null],
  ];
  for (const [id, want] of cases) assert.deepEqual(schemeColors(id, users), want, String(id));
  const copy = schemeColors('user:0', users);
  copy.ink = '#ffffff';
  assert.equal(users[0].cc.ink, '#111111');
  assert.equal(schemeColors('user:0', 'not a list'), null);
});

test('resolved reader colours', () => {
  const cc = { ink: '#eeeeee', cur: '#ff0000', bg: '#101010', dim: '#777777', line: '#00ff00' };
  const cases = [
    ['built-in scheme', { scheme: 'pure' }, { bg: '#000000', ink: '#ffffff', dim: '#5e5e5e', cur: '#4da3ff', line: '#4da3ff' }],
    ['custom colours', { scheme: 'custom', cc }, cc],
    ['user position past the end uses the custom colours', { scheme: 'user:3', cc }, cc],
    ['user scheme without dim or line', { scheme: 'user:1' }, { bg: '#cccccc', ink: '#aaaaaa', dim: '#aaaaaa', cur: '#bbbbbb', line: '#bbbbbb' }],
    ['dimming off shows read words in ink', { scheme: 'pure', dim: false }, { dim: '#ffffff' }],
    ['marker off shows the current word in ink', { scheme: 'pure', marker: false }, { cur: '#ffffff', line: '#4da3ff' }],
    ['partial custom colours fall back to studio', { scheme: 'custom', cc: { bg: '#222222' } }, { bg: '#222222', ink: '#f5f2e8', cur: '#e59c16', line: '#e59c16' }],
  ];
  for (const [name, over, want] of cases) {
    const got = resolveColors(base(over), users);
    for (const [k, v] of Object.entries(want)) assert.equal(got[k], v, `${name}: ${k}`);
  }
});

test('reader style variables', () => {
  assert.equal(readerStyle(base({ tightPara: true, paragraphSpace: 2.5 })).vars['--pgap'], '0em');
  assert.equal(readerStyle(base({ paragraphSpace: 2.5 })).vars['--pgap'], '2.5em');
  assert.equal(readerStyle(base({ paragraphSpace: undefined })).vars['--pgap'], '1.1em');
  assert.equal(readerStyle(base({ font: 'serif' })).vars['--pff'], FONTS.serif);
  assert.equal(readerStyle(base({ marker: false })).markerOff, true);
  assert.equal(readerStyle(base({ eyeline: false })).lineOn, false);
  assert.equal(readerStyle(base({ cc: DEFAULT_COLORS })).vars['--pbg'], '#0a0a0c');
});

test('fonts and glide levels', () => {
  assert.equal(fontFor('mono'), "'Cascadia Mono','Consolas',monospace");
  assert.equal(fontFor('toString'), FONTS.sans);
  assert.equal(fontFor(undefined), FONTS.sans);
  assert.deepEqual({ ...GLIDE }, { 1: 0.09, 2: 0.15, 3: 0.24 });
});

test('workspace preferences are clamped and typed', () => {
  const cases = [
    [{ editorSize: 50 }, { editorSize: 36 }],
    [{ editorSize: 2 }, { editorSize: 14 }],
    [{ editorSize: 0 }, { editorSize: 20 }],
    [{ editorSize: 'abc', editorLine: '2.0', editorWidth: '' }, { editorSize: 20, editorLine: 2, editorWidth: 80 }],
    [{ editorLine: 9, editorWidth: 10 }, { editorLine: 2.5, editorWidth: 40 }],
    [{ theme: 'paper', density: 'compact' }, { theme: 'paper', density: 'compact' }],
    [{ theme: 'PAPER', density: 'tiny' }, { theme: 'night', density: 'comfortable' }],
    [null, { theme: 'night', density: 'comfortable', editorSize: 20, editorLine: 1.8, editorWidth: 80 }],
    [[1], { theme: 'night' }],
  ];
  for (const [saved, want] of cases) {
    const got = normaliseWorkspace(saved);
    for (const [k, v] of Object.entries(want)) assert.equal(got[k], v, `${JSON.stringify(saved)}: ${k}`);
  }
});
