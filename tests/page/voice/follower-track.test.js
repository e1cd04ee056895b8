import { test } from 'node:test';
import assert from 'node:assert/strict';

import { createTrackFollow } from '../../../app/js/voice/follower/track.js';
import { distinctText, scriptWords } from './script-fixture.js';

const W = distinctText(216).split(' ');
const said = (from, to) => W.slice(from, to);
const NOISE = ['zuzu', 'quox', 'vrim', 'plon', 'skee', 'trop', 'glim', 'frap'];

/** Each step: [tokens, isFinal, seconds since the reader last moved]; the reader goes where the track says. */
function run(steps, { text = W.join(' '), from = 0 } = {}) {
  const track = createTrackFollow(scriptWords(text), 160);
  track.reset(from);
  let reader = from;
  return steps.map(([tokens, isFinal, since]) => {
    const to = track.hear(tokens, isFinal, reader, since);
    if (to !== null) reader = to;
    return to;
  });
}

test('when the track moves the reader', () => {
  const cases = [
    { name: 'a few words on, at once', steps: [[said(0, 3), false, 0]], moves: [3] },
    { name: 'more words on than the time since the last move explains wait', steps: [[said(0, 6), false, 0]], moves: [null] },
    { name: 'the same words after two seconds go', steps: [[said(0, 6), false, 2]], moves: [6] },
    { name: 'a misheard stretch then a clean word: as far as the time explains',
      steps: [[[...said(0, 2), ...NOISE.slice(0, 4), W[6]], true, 2.5]], moves: [7] },
    { name: 'off-script words move nothing, however long', steps: [[NOISE, true, 5]], moves: [null] },
    { name: 'a skipped stretch is taken once the next hypothesis goes on from it',
      steps: [[said(60, 66), true, 1], [said(66, 68), true, 1]], moves: [null, 68] },
    { name: 'a lone far match goes nowhere', steps: [[[W[100]], true, 1], [[W[101]], true, 1]], moves: [null, null] },
    { name: 'four clean words from elsewhere, then reading on: the reader reads on where it was',
      steps: [[said(100, 104), false, 1], [[...said(100, 104), W[0]], false, 1], [[...said(100, 104), ...said(0, 2)], false, 1]], moves: [null, null, 2] },
    { name: 'a place a little behind is not a re-read', steps: [[said(0, 3), true, 0], [said(1, 3), true, 0]], moves: [3, null] },
  ];
  for (const c of cases) assert.deepEqual(run(c.steps), c.moves, c.name);
});

test('a skip to the start of a later paragraph is taken at once; the same words mid-paragraph wait', () => {
  const text = [said(0, 30), said(30, 60), said(60, 100)].map((p) => p.join(' ')).join('\n\n');
  assert.deepEqual(run([[said(60, 66), true, 1]], { text, from: 30 }), [66], 'the opening of the paragraph after next');
  assert.deepEqual(run([[said(72, 78), true, 1]], { text, from: 30 }), [null], 'the middle of it');
});

test('words that fit two places equally move nothing: a refrain read again', () => {
  // The script holds the same twelve words twice; the reader, between them, says them again.
  const refrain = said(100, 112);
  const text = [...said(0, 40), ...refrain, ...said(40, 80), ...refrain, ...said(80, 100)].join(' ');
  const moves = run([[refrain, true, 1], [said(40, 42), true, 1]], { text, from: 70 });
  assert.deepEqual(moves, [null, null]);
});

test('the reader moved by other evidence: the track reads on from there', () => {
  const track = createTrackFollow(scriptWords(W.join(' ')), 160);
  track.reset(0);
  assert.equal(track.hear(said(0, 3), true, 0, 0), 3);
  // The follower took the reader to 50 on its own; the next words go on from there.
  assert.equal(track.hear(said(50, 52), true, 50, 0), 52);
});

test('a 70-word skip inside a paragraph is found within six words read cleanly, seven with one word in four misheard', () => {
  // One paragraph; the reader at 30 goes on at 100, each word heard as one more interim of the utterance.
  const cases = [
    { name: 'read cleanly', misheard: 0, within: 6 },
    { name: 'one word in four misheard', misheard: 4, within: 7 },
  ];
  for (const c of cases) {
    const track = createTrackFollow(scriptWords(W.join(' ')), 160);
    track.reset(30);
    let reader = 30;
    const heard = [];
    let found = null;
    for (let n = 1; n <= 20 && found === null; n++) {
      heard.push(c.misheard && n % c.misheard === 0 ? NOISE[n % NOISE.length] : W[99 + n]);
      const to = track.hear(heard, false, reader, 0.4 * n);
      if (to !== null) reader = to;
      if (Math.abs(reader - (100 + n)) <= 1) found = n;
    }
    assert.ok(found !== null && found <= c.within, `${c.name}: found after ${found} words`);
  }
});

test('an interim\'s last word heard as a short common word never takes the reader past the word before it', () => {
  const text = 'our reporter martha kelvara travelled to the mountains to see the new bridge';
  // The reader has read "kelvara" (place 4); "travelled" is being said.
  const cases = [
    { name: 'its first sound heard as "to", still being said', tokens: ['martha', 'kelvara', 'to'], isFinal: false, lastOpen: true, move: null },
    { name: 'heard as itself, still being said', tokens: ['martha', 'kelvara', 'travelled'], isFinal: false, lastOpen: true, move: 5 },
    { name: '"to" settled in a final: the reader left "travelled" out', tokens: ['martha', 'kelvara', 'to'], isFinal: true, lastOpen: false, move: 6 },
  ];
  for (const c of cases) {
    const track = createTrackFollow(scriptWords(text), 160);
    track.reset(2);
    assert.equal(track.hear(['martha', 'kelvara'], true, 2, 0), 4, `${c.name}: the words before`);
    assert.equal(track.hear(c.tokens.slice(2), c.isFinal, 4, 0.2, c.lastOpen), c.move, c.name);
  }
});

test('a skip as far as the reach, read on cleanly, is found: the words read on after it are looked for too', () => {
  // The reader at 20 goes on at 180 (160 words on, the reach) and reads on, one interim per word.
  const track = createTrackFollow(scriptWords(W.join(' ')), 160);
  track.reset(20);
  let reader = 20;
  const heard = [];
  let found = null;
  for (let n = 1; n <= 30 && found === null; n++) {
    heard.push(W[179 + n]);
    const to = track.hear(heard, false, reader, 0.4 * n);
    if (to !== null) reader = to;
    if (Math.abs(reader - (180 + n)) <= 1) found = n;
  }
  assert.ok(found !== null && found <= 8, `found after ${found} words`);
});
