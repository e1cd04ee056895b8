import { test } from 'node:test';
import assert from 'node:assert/strict';

import { looseContinuation, looseResyncEnd } from '../../../app/js/voice/follower/loose-follow.js';
import { distinctText, heard, scriptWords } from './script-fixture.js';

const W = distinctText(216).split(' ');
const spokenOf = (list) => scriptWords(list.join(' ')).filter((w) => !w.paren);
const opts = { maxMove: 20, isEcho: () => false };

test('loose continuation ends on the latest matched word and needs enough matched words', () => {
  const spoken = spokenOf(W.slice(0, 60));
  const cases = [
    // [heard, expected end or null]
    [`${W[0]} zumzum zimzim ${W[3]} zamzam ${W[5]}`, 5],
    [`${W[0]} zumzum ${W[2]}`, 2], // two content words
    [`${W[0]} zumzum ${W[2]} zimzim`, null], // a trailing word after only two matches
    [`zumzum zimzim ${W[3]}`, null], // one match is no run
    ['', null],
  ];
  for (const [said, end] of cases) {
    const r = looseContinuation(spoken, 0, heard(said), spoken.length, opts);
    assert.equal(r ? r.pos : null, end, said);
  }
  // Limits: the furthest plausible move, and the end of what may be confirmed.
  const said = heard(`${W[0]} zumzum zimzim ${W[3]} zamzam ${W[5]}`);
  assert.equal(looseContinuation(spoken, 0, said, spoken.length, { ...opts, maxMove: 4 }), null);
  assert.equal(looseContinuation(spoken, 0, said, 5, opts), null);
});

test('loose continuation: never on an echo, never on two equally good endings', () => {
  const list = W.slice(0, 40);
  list.splice(20, 3, W[2], W[3], W[4]); // the words at 2-4 again at 20-22
  const spoken = spokenOf(list);
  const echo = looseContinuation(spoken, 10, heard(`${W[2]} ${W[3]} ${W[4]}`), spoken.length, { maxMove: 20, isEcho: () => true });
  assert.equal(echo, null);
  const twice = spokenOf([...W.slice(0, 10), ...W.slice(50, 53), ...W.slice(10, 20), ...W.slice(50, 53)]);
  const said = heard(`${W[50]} ${W[51]} ${W[52]}`);
  assert.equal(looseContinuation(twice, 0, said, twice.length, opts).pos, 12, 'one reading within reach');
  const both = { ...opts, maxMove: 30 }; // both readings within reach
  assert.equal(looseContinuation(twice, 0, heard(`${W[50]} ${W[51]} ${W[52]}`), twice.length, both), null);
});

test('loose resync: a clear ending far ahead; none on too little or on a repeated passage', () => {
  const spoken = spokenOf(W.slice(0, 200));
  const noisy = W.slice(100, 112).map((w, k) => (k % 3 === 2 ? 'zumzum' : w)).join(' ');
  // The last word was misheard: the ending is the word before it.
  assert.equal(looseResyncEnd(spoken, 0, 200, heard(noisy)).pos, 110);
  assert.equal(looseResyncEnd(spoken, 0, 200, heard(W.slice(100, 105).join(' '))), null, 'five words are too few');
  const passage = W.slice(150, 162);
  const twice = spokenOf([...W.slice(0, 50), ...passage, ...W.slice(62, 120), ...passage]);
  assert.equal(looseResyncEnd(twice, 0, twice.length, heard(passage.join(' '))), null);
});

test('loose continuation: two matched words move the reader only from the word after it; past words left out a third is needed', () => {
  // The reader is on "second"; in the fast modes the recogniser's passing guesses ("this said
  // the" for "the second") arrive as fresh words.
  const spoken = spokenOf('second half the coach said the players had worked hard'.split(' '));
  const cases = [
    ['this said the', null],
    ['second half', 1],
    ['half the', 2],
    ['zumzum coach said the', 5],
  ];
  for (const [said, end] of cases) {
    const r = looseContinuation(spoken, 0, heard(said), spoken.length, opts);
    assert.equal(r ? r.pos : null, end, said);
  }
});
