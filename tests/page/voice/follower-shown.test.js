// What the reader is shown of the follower's place: a step on common words only into the
// paragraph after one read to its end moves the current word, but nothing shown (the eye
// line's word, and so the words marked read) goes past what was shown before it until the
// heard words prove a place.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { followerFor } from './script-fixture.js';

const PARAS = [
  'Our reporter travelled to the mountains to see the first snow of the winter.',
  'In the north of the country the roads were closed for two days. The police asked drivers to stay at home unless their journey was really needed. Schools opened late on Tuesday, and most of the trains ran again by the evening.',
  'Now in the valley town a small theatre is putting on a play written by a local teacher.',
];
const TEXT = PARAS.join('\n\n');
// The index of a paragraph's word in the whole script.
const idx = (para, word) => PARAS.slice(0, para).join(' ').split(' ').filter(Boolean).length + word;
// The reader has read the first paragraph: the current word opens the second ("In").
const SECOND = idx(1, 0);

test('a lone common word moves the current word; what is shown waits for a proven place', async () => {
  const cases = [
    // deliveries (or whole hypotheses) after the first paragraph, then the current word and the word shown after each
    {
      name: 'the skipped paragraph opens with the words the reader says next: nothing of it is shown read, and the landing is found',
      says: ['now in', 'the', 'valley town a small', 'theatre is putting'],
      current: [SECOND + 1, SECOND + 2, SECOND + 2, idx(2, 10)],
      shown: [SECOND, SECOND, SECOND, idx(2, 10)],
    },
    {
      name: 'the words that follow prove the step: the shown word catches up',
      says: ['in', 'the', 'north of the country'],
      current: [SECOND + 1, SECOND + 2, SECOND + 6],
      shown: [SECOND, SECOND, SECOND + 6],
    },
    {
      name: 'a content word heard as the expected word is proof enough on its own',
      says: ['in', 'the', 'north'],
      current: [SECOND + 1, SECOND + 2, SECOND + 3],
      shown: [SECOND, SECOND, SECOND + 3],
    },
    {
      name: 'the alignment track\'s short moves into the paragraph wait for a content word heard exactly',
      hypotheses: ['in', 'in the', 'in the nor', 'in the north'],
      current: [SECOND + 1, SECOND + 2, SECOND + 2, SECOND + 3],
      shown: [SECOND, SECOND, SECOND, SECOND + 3],
    },
    {
      name: 'inside a paragraph common words move what is shown as they come',
      from: idx(1, 6),
      says: ['the', 'roads'],
      current: [idx(1, 7), idx(1, 8)],
      shown: [idx(1, 7), idx(1, 8)],
    },
  ];
  for (const c of cases) {
    const { f, clock } = await followerFor(TEXT);
    f.choosePosition(c.from ?? SECOND);
    const current = [];
    const shown = [];
    for (const text of c.says || c.hypotheses) {
      clock.t += 600;
      if (c.says) f.advanceWith(text.split(' '));
      else f.followHypothesis(text.split(' '), false);
      current.push(f.state.currentIdx);
      shown.push(f.shownIdx());
    }
    assert.deepEqual(current, c.current, `${c.name}: current word`);
    assert.deepEqual(shown, c.shown, `${c.name}: shown word`);
  }
});

test('while a common-word step is unproven the pace carries nothing past the word shown before it', async () => {
  const { f, clock, log } = await followerFor(TEXT);
  f.choosePosition(SECOND);
  f.advanceWith(['in']);
  // The pace hears that the voice went on from the current word, and time passes.
  f.paceHeard(SECOND, SECOND + 1, 0);
  const seen = [];
  for (let k = 0; k < 20; k++) {
    clock.t += 100;
    seen.push(f.paceIdx(), f.shownIdx());
  }
  assert.deepEqual([...new Set(seen)], [SECOND]);
  assert.equal(log.moves.at(-1).highlight, SECOND, 'the move shown to the page keeps the highlight too');
  f.advanceWith('the north of'.split(' '));
  assert.equal(f.shownIdx(), SECOND + 4);
  assert.equal(log.moves.at(-1).highlight, SECOND + 4);
});

test('a choice of position, or a new script, ends the hold', async () => {
  for (const end of [(f) => f.choosePosition(SECOND + 4), (f) => f.scriptBuilt()]) {
    const { f } = await followerFor(TEXT);
    f.choosePosition(SECOND);
    f.advanceWith(['in']);
    assert.equal(f.shownIdx(), SECOND);
    end(f);
    assert.equal(f.shownIdx(), f.state.currentIdx);
  }
});
