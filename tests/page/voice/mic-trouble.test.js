import { test } from 'node:test';
import assert from 'node:assert/strict';

import { micTrouble } from '../../../app/js/voice/mic/trouble.js';

test('a failed microphone request is told apart by its error', () => {
  const cases = [
    ['NotFoundError', 'none', 'No microphone found.'],
    ['OverconstrainedError', 'none', 'No microphone found.'],
    ['NotReadableError', 'busy', 'The microphone is in use.'],
    ['NotAllowedError', 'refused', 'Microphone access is off.'],
    ['SecurityError', 'refused', 'Microphone access is off.'],
    ['AbortError', 'device', 'The microphone did not start.'],
  ];
  for (const [name, kind, title] of cases) {
    const t = micTrouble({ name });
    assert.deepEqual([t.kind, t.title], [kind, title], name);
  }
  assert.match(micTrouble({ name: 'AbortError' }).detail, /\(AbortError\)/);
  assert.equal(micTrouble(null).kind, 'device');
});
