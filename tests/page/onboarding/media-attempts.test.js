// The microphone and camera steps' attempts and the level meter's reading.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createAttempts, isCurrent, levelPercent, nextAttempt } from '../../../app/js/onboarding/media-attempts.js';

test('an answer is current only for the newest attempt', () => {
  const a = createAttempts();
  const first = nextAttempt(a);
  assert.equal(isCurrent(a, first), true);
  const second = nextAttempt(a); // Try again, or leaving the step
  assert.equal(isCurrent(a, first), false, 'the first answer is late');
  assert.equal(isCurrent(a, second), true);
  nextAttempt(a);
  assert.equal(isCurrent(a, second), false);
});

test('the meter is the RMS of the time-domain bytes × 400, at most 100', () => {
  const cases = [
    // [bytes, percent]
    [new Uint8Array(512).fill(128), 0],
    [new Uint8Array([128, 128, 129, 127]), 2],
    [new Uint8Array(512).fill(133), 16],
    [new Uint8Array(512).fill(144), 50],
    [new Uint8Array(512).fill(255), 100],
    [new Uint8Array(512).fill(0), 100],
    [new Uint8Array(0), 0],
  ];
  for (const [bytes, want] of cases) assert.equal(levelPercent(bytes), want, String(bytes.slice(0, 4)));
});
