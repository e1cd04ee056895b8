import { test } from 'node:test';
import assert from 'node:assert/strict';
import { typeSetting, SETTINGS_DEFAULTS, cleanSettings, DEFAULT_COLORS } from '../../../app/js/settings/settings.js';
import { SCHEMES } from '../../../app/js/settings/schemes.js';
import { POPUP_CSS } from '../../../app/js/reader/reader-document.js';
import {
  SLIDERS, cueChoice, nudgedTextSize, selectValue, SELECTS, timedFromParts, timedParts,
} from '../../../app/js/settings/binding-rules.js';

test('a value from a control is typed and clamped before it reaches the settings', () => {
  const cases = [
    // [key, raw control value, current, expected]
    ['fs', '999', 52, 160],
    ['fs', '17', 52, 18],
    ['fs', '52.3', 52, 52.5],
    ['fs', 'abc', 60, 60],
    ['fs', '', 60, 60],
    ['lh', '2.5', 1.55, 2.2],
    ['mx', '3', 7, 4],
    ['eye', '61', 38, 60],
    ['glide', '2.6', 2, 3],
    ['lead', '-1', 3, 0],
    ['textWeight', 450, 400, 500],
    ['cueSecs', '4.9', 0, 4],
    ['letterSpace', '-3', 0, -1],
    ['speed', '1000', 60, 300],
    ['font', 'comic', 'serif', 'serif'],
    ['textAlign', 'center', 'left', 'center'],
    ['mirror', 'yes', false, false],
    ['mirror', true, false, true],
    ['scheme', 42, 'studio', 'studio'],
  ];
  for (const [key, raw, current, want] of cases) {
    assert.equal(typeSetting(key, raw, current), want, `${key} ${JSON.stringify(raw)}`);
  }
});

test('a select keeps to its own choices', () => {
  const engine = SELECTS.find((s) => s.id === 'engineSel');
  assert.equal(selectValue(engine, 'browser', 'auto'), 'browser');
  assert.equal(selectValue(engine, 'rm -rf', 'auto'), 'auto');
});

test('readouts', () => {
  const fmt = Object.fromEntries(SLIDERS.map((s) => [s.field, s.format]));
  const cases = [
    ['speed', 60, '60 px/s'], ['fs', 52.26, '52.5'], ['lh', 1.5, '1.50'], ['mx', 7, '7%'],
    ['eye', 38, '38%'], ['safeTop', 0, '0%'], ['glide', 1, 'Gentle'], ['glide', 3, 'Snappy'],
    ['glide', 9, 'Med'], ['lead', 1, '1 word'], ['lead', 0, '0 words'], ['letterSpace', 0, '0.0 px'],
    ['wordSpace', 2.5, '2.5 px'], ['paragraphSpace', 1.1, '1.1 em'],
  ];
  for (const [field, v, want] of cases) assert.equal(fmt[field](v), want, `${field} ${v}`);
});

test('timed scroll fields and the text-size buttons', () => {
  assert.deepEqual(timedParts(300), { min: 5, sec: 0 });
  assert.deepEqual(timedParts(3725), { min: 62, sec: 5 });
  assert.deepEqual(timedParts(undefined), { min: 5, sec: 0 });
  const cases = [[1, 30, 90], ['', '', 10], ['x', 5, 10], [0, 59, 59], [180, 59, 10800], ['2', '3', 123]];
  for (const [m, s, want] of cases) assert.equal(timedFromParts(m, s), want, `${m}:${s}`);
  assert.equal(nudgedTextSize('52', 0.5), 52.5);
  assert.equal(nudgedTextSize('18.1', -0.5), 17.6);
  assert.equal(cueChoice(3.9), 3);
});

test('restored values pass the same cleaning as a load', () => {
  const s = cleanSettings({ ...structuredClone(SETTINGS_DEFAULTS), fs: 'huge', eye: 5, cc: { bg: 'nope', ink: '#ABCDEF' }, font: '<img>' });
  assert.equal(s.fs, 52);
  assert.equal(s.eye, 20);
  assert.equal(s.font, 'sans');
  assert.deepEqual(s.cc, { ...DEFAULT_COLORS, ink: '#abcdef' });
});

test('on a fresh install the custom colours are the studio scheme\'s, with the reader\'s own line yellow', () => {
  const { id, label, ...studio } = SCHEMES[0];
  assert.deepEqual({ ...DEFAULT_COLORS, line: undefined }, { ...studio, line: undefined });
  assert.equal(DEFAULT_COLORS.line, /--pcur:(#[0-9a-f]{6})/.exec(POPUP_CSS)[1]);
});
