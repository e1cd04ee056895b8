// What a paste may bring: the text import's cap in characters and in UTF-8 bytes, and the
// fall-back from formatting over its bound to the plain text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { choosePaste } from '../../../app/js/editor/paste-limits.js';
import { MAX_TEXT_CHARS, MAX_TEXT_TAGS, MSG_TEXT_TOO_LARGE, MSG_TOO_MUCH_FORMATTING } from '../../../app/js/import/import-pipeline.js';

const fill = (unit, bytes, extra = 0) => unit.repeat(Math.floor(MAX_TEXT_CHARS / bytes) + extra);

test('plain text is taken up to the cap in UTF-8 bytes, however its characters are encoded', () => {
  const rows = [
    ['one byte', 'a', 1], ['two bytes', 'é', 2], ['three bytes', '語', 3],
    ['four bytes (a surrogate pair)', '😀', 4], ['a lone surrogate, encoded as a replacement', '\ud800', 3],
  ];
  for (const [label, unit, bytes] of rows) {
    assert.equal(choosePaste('', fill(unit, bytes)).kind, 'text', `${label}: at the cap`);
    assert.deepEqual(choosePaste('', fill(unit, bytes, 1)), { refused: MSG_TEXT_TOO_LARGE }, `${label}: one over`);
  }
  assert.deepEqual(choosePaste('', ''), { kind: 'none', value: '' });
});

test('formatting over its bounds falls back to the plain text, or is refused with the reason', () => {
  const tags = '<b>x</b>'.repeat(MAX_TEXT_TAGS);
  assert.equal(choosePaste('<p>short</p>', 'short').kind, 'html');
  assert.deepEqual(choosePaste(tags, 'plain words'), { kind: 'text', value: 'plain words' });
  assert.deepEqual(choosePaste(tags, ''), { refused: MSG_TOO_MUCH_FORMATTING });
  assert.deepEqual(choosePaste(fill('a', 1, 1), ''), { refused: MSG_TEXT_TOO_LARGE });
  assert.deepEqual(choosePaste(fill('a', 1, 1), fill('é', 2, 1)), { refused: MSG_TEXT_TOO_LARGE });
});
