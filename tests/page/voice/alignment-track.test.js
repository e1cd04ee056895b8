import { test } from 'node:test';
import assert from 'node:assert/strict';

import { createAlignmentTrack } from '../../../app/js/voice/follower/alignment-track.js';
import { distinctText, scriptWords } from './script-fixture.js';

const TEXT = distinctText(216);
const W = TEXT.split(' ');
const spoken = scriptWords(TEXT);
const range = (from, to) => W.slice(from, to);

test('the likeliest place after what was heard', () => {
  const cases = [
    { name: 'a clean read', heard: range(0, 10), place: 10 },
    { name: 'one word in three misheard', heard: [W[0], 'zuzu', W[2], W[3], 'quox', W[5], W[6], 'vrim', W[8]], place: 9 },
    { name: 'a word left out', heard: [W[0], W[1], W[3], W[4], W[5]], place: 6 },
    { name: 'a word added', heard: [W[0], W[1], 'um', 'zuzu', W[2], W[3]], place: 4 },
    { name: 'words that are not in the script stay where the reader was', heard: ['zuzu', 'quox', 'vrim', 'plon', 'skee', 'trop'], place: 0 },
    { name: 'a skipped stretch, found again', heard: range(60, 66), place: 66 },
  ];
  for (const c of cases) {
    const track = createAlignmentTrack(spoken);
    track.reset(0);
    track.hear(c.heard);
    assert.equal(track.place(0), c.place, c.name);
  }
});

test('the lead of a place over those near another: a skip found on clean words leads, one lone word does not', () => {
  const track = createAlignmentTrack(spoken);
  track.reset(0);
  track.hear(range(60, 66));
  assert.ok(track.lead(66, 0, 3) >= 5, `six clean words lead by ${track.lead(66, 0, 3)}`);
  const lone = createAlignmentTrack(spoken);
  lone.reset(0);
  lone.hear([W[60]]);
  assert.ok(lone.lead(61, 0, 3) < 0, `one word far ahead leads by ${lone.lead(61, 0, 3)}`);
});

test('an interim heard on top of the finals is taken back with restore', () => {
  const track = createAlignmentTrack(spoken);
  track.reset(0);
  track.hear(range(0, 5));
  const saved = track.save();
  track.hear(range(5, 9));
  assert.equal(track.place(0), 9);
  track.restore(saved);
  assert.equal(track.place(0), 5);
  track.hear(range(5, 7));
  assert.equal(track.place(0), 7);
});

test('reading a script longer than the window, the place follows the read as the window moves on', () => {
  // The second half repeats the first: the read goes on into it rather than back to the first copy.
  const twice = scriptWords(`${TEXT} ${TEXT}`);
  const track = createAlignmentTrack(twice);
  track.reset(0);
  const places = [];
  for (let at = 0; at < 2 * W.length; at += 8) {
    track.hear(W.concat(W).slice(at, at + 8));
    const place = track.place(at);
    track.anchor(place);
    places.push(place);
  }
  assert.deepEqual(places, places.map((_, k) => Math.min(2 * W.length, 8 * (k + 1))));
});
