import { test } from 'node:test';
import assert from 'node:assert/strict';
import { normaliseQuery, rankGroup, rankGroups, resultsText, wordsOf } from '../../../app/js/settings/search-rules.js';

const mode = { id: 'mode', titles: ['Mode', 'scroll speed', 'speed', 'scrolling'], names: ['Auto speed', 'Timed scroll', 'Minutes'], body: 'Mode Voice Auto Manual Auto speed Timed scroll' };
const layout = { id: 'layout', titles: ['Layout', 'line height', 'margins', 'eye line', 'safe area'], names: ['Line height', 'Side margins', 'Eye line height'], body: 'Layout Line height Side margins Eye line height Safe area top' };
const pro = { id: 'pro', titles: ['Pro mode', 'pro mode', 'tracking mode'], names: ['Tracking mode'], body: 'Pro mode Tracking mode Instant Quick Thinking latency accuracy speed delay fast' };
const font = { id: 'font', titles: ['Font', 'typeface'], names: ['Script font'], body: 'Font Script font Sans Serif Mono' };
const size = { id: 'size', titles: ['Text size', 'font size', 'text size', 'zoom'], names: ['Reader text size'], body: 'Text size Reader text size A− A+' };
const groups = [mode, size, layout, font, pro];

test('query and word rules', () => {
  assert.equal(normaliseQuery('  Eye   LINE '), 'eye line');
  assert.deepEqual(wordsOf('Eye-line (top) 38%'), ['eye', 'line', 'top', '38']);
});

test('ranks', () => {
  const cases = [
    // [group, query, rank]
    [mode, 'speed', 0],
    [layout, 'Eye line', 0],
    [layout, 'eye', 1],
    [layout, 'line eye', 2],
    [layout, 'he', 2],
    [size, 'reader', 3],
    [layout, 'side mar', 3],
    [layout, 'margins side', 4],
    [pro, 'delay', 5],
    [pro, 'acc lat', 5],
    [font, 'ans', 6],
    [font, 'delay', null],
    [font, '   ', null],
  ];
  for (const [g, q, want] of cases) assert.equal(rankGroup(g, q), want, `${g.id} "${q}"`);
});

test('results come in rank order, then page order', () => {
  assert.deepEqual(rankGroups(groups, 'speed').map((g) => g.id), ['mode', 'pro']);
  assert.deepEqual(rankGroups(groups, 'font').map((g) => g.id), ['font', 'size']);
  assert.deepEqual(rankGroups(groups, 'zzz'), []);
  assert.equal(resultsText(2), '2 matching groups');
  assert.match(resultsText(0), /^No settings found\. Try “delay”/);
});
