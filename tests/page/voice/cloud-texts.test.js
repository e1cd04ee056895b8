import { test } from 'node:test';
import assert from 'node:assert/strict';

import { BACKOFF_MAX_MS, TEXT_MAX, backoffMs, exhaustedMessage, refusalDetail, relayText } from '../../../app/js/voice/cloud/texts.js';

test('the wait before a reconnect doubles from half a second and stops at its ceiling', () => {
  const cases = [[0, 500], [1, 1000], [3, 4000], [5, 16000], [6, BACKOFF_MAX_MS], [40, BACKOFF_MAX_MS]];
  for (const [tries, ms] of cases) assert.equal(backoffMs(tries), ms, `after ${tries} tries`);
});

test('text from the relay is one bounded line, and a refusal names its last parenthesised reason', () => {
  const cases = [
    [relayText('  a\n\tb  '), 'a b'],
    [relayText(null), ''],
    [relayText('x'.repeat(TEXT_MAX + 5)).length, TEXT_MAX],
    [refusalDetail('token expired (clock skew) (key rotated)'), 'key rotated'],
    [refusalDetail('refused'), ''],
    [refusalDetail(undefined), ''],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
});

test('the give-up notice names the relay\'s last refusal only when there was one', () => {
  assert.match(exhaustedMessage(''), /^Cloud voice could not reconnect after six attempts\. Basic/);
  assert.match(exhaustedMessage('quota'), /six attempts \(quota\)\. Basic/);
});
