import { test } from 'node:test';
import assert from 'node:assert/strict';

import { createSpokenView } from '../../../app/js/voice/follower/script.js';
import { scriptWords } from './script-fixture.js';

test('spoken view: stage directions left out, positions mapped to the words read next', () => {
  const state = { words: scriptWords('we look (smile) into the camera'), currentIdx: 0 };
  const view = createSpokenView(state);
  assert.deepEqual(view.spoken().map((w) => w.raw), ['we', 'look', 'into', 'the', 'camera']);
  assert.deepEqual(view.matcherIdx(), [0, 1, 3, 4, 5]);
  for (const [currentIdx, pos] of [[0, 0], [1, 1], [2, 2], [3, 2], [5, 4]]) {
    state.currentIdx = currentIdx;
    assert.equal(view.pos0(), pos, `word ${currentIdx}`);
  }
  for (const [pos, after] of [[0, 1], [1, 3], [3, 5], [4, 5]]) assert.equal(view.wordAfter(pos), after, `after ${pos}`);
  assert.deepEqual(view.normsBetween(-2, 1), ['we', 'look']);
  assert.deepEqual(view.normsBetween(3, 9), ['the', 'camera']);
});

test('spoken view follows a new word list, and the page\'s own spoken index when it passes one', () => {
  const state = { words: scriptWords('one two three'), currentIdx: 0 };
  let index = null;
  const view = createSpokenView(state, () => index);
  assert.equal(view.spoken().length, 3);
  state.words = scriptWords('four five');
  assert.deepEqual(view.spoken().map((w) => w.raw), ['four', 'five']);
  index = [1];
  assert.deepEqual(view.spoken().map((w) => w.raw), ['five']);
});
