// The practice read's clock, progress line and ending, poll by poll.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { NOTHING_TEXT, WHOLE_TEXT, createPracticeCount, followedText, practicePoll } from '../../../app/js/onboarding/practice-progress.js';

const words = (index, count = 60) => ({ index, count });

test('the 30 seconds start when listening starts', () => {
  const c = createPracticeCount(30);
  assert.equal(practicePoll(c, { now: 1000, listening: false, words: words(0), label: 'Sorrindel Pro' }), null);
  assert.equal(practicePoll(c, { now: 61000, listening: false, words: words(0), label: 'Sorrindel Pro' }), null, 'a minute held back uses no time');
  assert.deepEqual(practicePoll(c, { now: 62000, listening: true, words: words(0), label: 'Sorrindel Pro' }),
    { time: '0:30', prog: '0 / 60 words · Sorrindel Pro', end: null });
  assert.equal(practicePoll(c, { now: 63500, listening: true, words: words(3), label: 'x' }).time, '0:29');
});

test('how a read ends, as a table of polls', () => {
  const cases = [
    // [why, polls [seconds since start, index, count], the last poll's end]
    ['read to the last two words: ends early', [[0, 0, 60], [5, 58, 60]], WHOLE_TEXT],
    ['still reading: goes on', [[0, 0, 60], [10, 20, 60]], null],
    ['six words at the end', [[0, 0, 60], [10, 6, 60], [30, 6, 60]], followedText(6)],
    ['three words at the end', [[0, 0, 60], [30, 3, 60]], NOTHING_TEXT],
    ['the furthest word counts after a jump back', [[0, 0, 60], [10, 40, 60], [30, 2, 60]], followedText(40)],
    ['the furthest word reaching the end counts', [[0, 0, 60], [10, 58, 10_000], [11, 2, 60]], WHOLE_TEXT],
    ['no words found: only the clock ends it', [[0, 0, 0], [30, 0, 0]], NOTHING_TEXT],
  ];
  for (const [why, polls, want] of cases) {
    const c = createPracticeCount(30);
    let last = null;
    for (const [s, index, count] of polls) last = practicePoll(c, { now: s * 1000, listening: true, words: words(index, count), label: 'L' });
    assert.equal(last.end, want, why);
  }
});

test('the progress line without words is the engine label alone', () => {
  const c = createPracticeCount(30);
  assert.equal(practicePoll(c, { now: 0, listening: true, words: { index: 0, count: 0 }, label: 'Basic' }).prog, 'Basic');
});
