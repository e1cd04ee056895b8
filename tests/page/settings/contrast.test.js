import { test } from 'node:test';
import assert from 'node:assert/strict';
import { contrastRatio, contrastReport, normaliseHex } from '../../../app/js/settings/contrast.js';

test('hex input', () => {
  const cases = [['ffd23f', '#ffd23f'], [' #FFD23F ', '#ffd23f'], ['#ffd2', null], ['', null], ['#gggggg', null], [12, null], ['##ffd23f', null]];
  for (const [input, want] of cases) assert.equal(normaliseHex(input), want, JSON.stringify(input));
});

test('contrast ratios', () => {
  assert.equal(contrastRatio('#000000', '#ffffff'), 21);
  assert.equal(contrastRatio('#ffffff', '#000000'), 21);
  assert.equal(contrastRatio('#777777', '#777777'), 1);
  assert.equal(contrastRatio('#7777', '#000000'), null);
});

const line = (r, i) => `${r[i].label} ${r[i].ratio}${r[i].suffix}`;

test('the report calls out each failing pair with its reason', () => {
  const ok = { ink: '#f5f2e8', cur: '#e59c16', bg: '#0a0a0c', dim: '#5a5648', line: '#e59c16' };
  assert.deepEqual(contrastReport(ok).map((l) => l.ok), [true, true, true, true]);

  const black = contrastReport({ ...ok, ink: '#000000', bg: '#000000' });
  assert.equal(line(black, 0), '⚠ Text on background 1.00:1 — below 4.5:1, hard to read at distance');
  assert.equal(black[0].ok, false);

  const sameMarker = contrastReport({ ...ok, cur: ok.ink });
  assert.equal(line(sameMarker, 2), '⚠ Marker vs text 1.00:1 — the current word will not stand out');
  assert.equal(line(contrastReport({ ...ok, dim: ok.ink }), 1), '⚠ Read text vs text 1.00:1 — you will not see what you have already said');
  assert.equal(line(contrastReport({ ...ok, line: ok.bg }), 3), '⚠ Reading line vs background 1.00:1 — the line will be invisible');

  const near = contrastReport({ ...ok, ink: '#767676', bg: '#ffffff' });
  assert.equal(near[0].ratio, '4.54:1');
  const bad = contrastReport({ ...ok, ink: 'zz' });
  assert.equal(bad[0].ratio, '—');
  assert.equal(bad[0].ok, true);
});
