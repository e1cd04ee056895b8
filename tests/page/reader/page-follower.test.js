// The page's follower reads the script record it is given: the record's spoken words (stage
// directions left out) are what it matches, and a new record starts it over. (Its moves need
// an open reader; they are driven in the Chromium tests.)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { canonForms } from '../../../app/js/voice/words/normalize.js';
import { computeParenSpans, matcherWord } from '../../../app/js/voice/words/matcher-words.js';
import { createPageFollower } from '../../../app/js/reader/page-follower.js';

const still = () => {};
const { currentIndex, follower, followScript } = createPageFollower({
  motion: { lastVisibleIdx: () => 0, setCurrent: still, jumpToCurrent: still, updateProgress: still, wake: still },
  diag: still,
});

function record(text) {
  const para = {};
  const words = [];
  for (const raw of text.split(' ')) words.push(matcherWord(raw, canonForms(raw), words.at(-1) || null, para));
  return { item: { text }, words, spokenIdx: computeParenSpans(words) };
}
const heard = (s) => s.split(' ').map((t) => canonForms(t)[0]);

test('the follower matches the record\'s spoken words and starts over with a new record', () => {
  const first = record('alpha bravo (quietly now) charlie delta echo foxtrot');
  followScript(first);
  assert.deepEqual(follower.matcherIdx(), first.spokenIdx);
  assert.deepEqual(first.spokenIdx, [0, 1, 4, 5, 6, 7]);
  follower.choosePosition(5);
  // Heard words kept as evidence, the way a rejected delivery is put back.
  const cp = follower.snapshotFollowerEvidence();
  assert.equal(follower.restoreRejectedFollowerEvidence({ ...cp, heardBuf: heard('charlie delta') }), true);
  assert.deepEqual(follower.heardBuf(), heard('charlie delta'));
  assert.equal(first.words[currentIndex()].raw, 'delta');

  const second = record('one two three four');
  followScript(second);
  assert.equal(follower.state.words, second.words);
  assert.equal(currentIndex(), 0);
  assert.deepEqual(follower.heardBuf(), []);
  assert.equal(follower.matcherIdx(), second.spokenIdx);
});

test('whatever the voice delivers wakes the reader motion, moved or not, and each page follower reads its own record', () => {
  let wakes = 0;
  const page = createPageFollower({
    motion: { lastVisibleIdx: () => 0, setCurrent: still, jumpToCurrent: still, updateProgress: still, wake: () => wakes++ },
    diag: still,
  });
  page.followScript(record('one two three four'));
  const deliveries = [
    ['words heard with no reader open', () => page.follower.advanceWith(heard('one two'))],
    ['a result for the pace', () => page.follower.paceResult({ final: true, audioEnd: 1, words: [], ready: 0, from: 0, to: 0, ageMs: 0 })],
    ['a move for the pace', () => page.follower.paceHeard(0, 1, 0)],
  ];
  for (const [name, deliver] of deliveries) {
    const before = wakes;
    deliver();
    assert.equal(wakes, before + 1, name);
  }
  assert.notEqual(page.follower.matcherIdx(), follower.matcherIdx());
  assert.equal(page.follower.state.words.length, 4);
});
