import { test } from 'node:test';
import assert from 'node:assert/strict';

import { WPS_MAX, WPS_MIN, nextWps, placement } from '../../../app/js/voice/follower/place.js';

test('speaking rate eases a quarter of the way to a plausible move and stays within its bounds', () => {
  for (const [est, seconds, words, want] of [
    [2.8, 1, 4, 3.1],
    [2.8, 0.5, 1, 2.6],
    [2.8, 0.05, 3, 2.8], // too soon to measure
    [2.8, 3, 6, 2.8], // after a pause
    [2.8, 1, 0, 2.8],
    [6.9, 0.1, 10, WPS_MAX],
    [1.2, 2.9, 1, WPS_MIN],
  ]) {
    assert.ok(Math.abs(nextWps(est, seconds, words) - want) < 1e-9, JSON.stringify([est, seconds, words]));
  }
});

test('placement: accepted tokens of the delivery, the matched context kept as spent, an unfinished next word kept fresh', () => {
  const tail = ['a', 'b', 'c', 'd', 'e', 'twenty'];
  const tailAt = [0, 1, 2, 3, 4, 5];
  const cases = [
    // endpoint, dropped, before, delivered, kept, unfinished -> accepted, heardBuf, consumedPrefix
    [4, 0, 3, 3, 8, false, 2, ['a', 'b', 'c', 'd', 'e'], 5],
    [4, 0, 3, 3, 8, true, 2, ['a', 'b', 'c', 'd', 'e', 'twenty'], 5],
    [5, 0, 3, 3, 8, false, 3, ['a', 'b', 'c', 'd', 'e', 'twenty'], 6],
    [5, 0, 3, 3, 2, false, 3, ['e', 'twenty'], 2],
    [1, 0, 3, 3, 8, false, 0, ['a', 'b'], 2], // the move rests on context only
    [4, 2, 5, 3, 8, false, 2, ['a', 'b', 'c', 'd', 'e'], 5], // two tokens trimmed from the front
  ];
  for (const [endpoint, dropped, before, delivered, kept, unf, accepted, heardBuf, consumedPrefix] of cases) {
    const got = placement({ tail, tailAt, endpoint, dropped, before, delivered, kept, unfinished: () => unf });
    assert.deepEqual(got, { accepted, heardBuf, consumedPrefix }, JSON.stringify([endpoint, dropped, before, kept, unf]));
  }
});
