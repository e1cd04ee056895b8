import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cleanScriptName, MAX_SCRIPT_NAME } from '../../../app/js/library/names.js';

test('cleanScriptName', () => {
  const cases = [
    ['a'.repeat(150), 'a'.repeat(100)],
    ['     ', 'Untitled script'],
    ['', 'Untitled script'],
    [null, 'Untitled script'],
    [undefined, 'Untitled script'],
    ['  Keynote  ', 'Keynote'],
    [42, '42'],
    [0, '0'],
    ['\u{1F600}'.repeat(120), '\u{1F600}'.repeat(100)],
  ];
  for (const [input, want] of cases) assert.equal(cleanScriptName(input), want, JSON.stringify(input));
  assert.equal(MAX_SCRIPT_NAME, 100);
});
