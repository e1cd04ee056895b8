import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DASH, addSample, countdownSecs, elapsedMs, formatClock, formatLeft, readoutValues, timedSpeed, voiceRate,
} from '../../../app/js/reader/session-figures.js';
import { canonForms } from '../../../app/js/voice/words/normalize.js';
import { computeParenSpans, matcherWord, spkPosAtOrAfter } from '../../../app/js/voice/words/matcher-words.js';

test('clock and time-left formats', () => {
  const cases = [[0, '00:00'], [999, '00:00'], [61000, '01:01'], [3600000, '60:00'], [-5, '00:00']];
  for (const [ms, want] of cases) assert.equal(formatClock(ms), want, String(ms));
  assert.equal(formatLeft(179.6), '3:00');
  assert.equal(formatLeft(59.4), '0:59');
  assert.equal(formatLeft(605), '10:05');
  assert.equal(elapsedMs(5000, 1000, true, 4000), 8000);
  assert.equal(elapsedMs(5000, 0, false, 4000), 5000);
});

test('timed speed: floor of 10 s, caps, and the slider maximum', () => {
  assert.deepEqual(timedSpeed({ remainingPx: 10000, timedSecs: 5 }), { speed: 600, slider: 300 });
  assert.deepEqual(timedSpeed({ remainingPx: 1000, timedSecs: 100 }), { speed: 10, slider: 10 });
  assert.deepEqual(timedSpeed({ remainingPx: 100, timedSecs: 300 }), { speed: 5, slider: 5 });
  assert.deepEqual(timedSpeed({ remainingPx: 2500, timedSecs: 0 }), { speed: 250, slider: 250 });
  assert.equal(timedSpeed({ remainingPx: 0, timedSecs: 300 }), null);
  assert.equal(timedSpeed({ remainingPx: -3, timedSecs: 300 }), null);
});

test('a resumed timed run keeps the original schedule instead of getting the full time again', () => {
  // 10,000 px in 100 s; paused after 50 s with 5,000 px left: the rest takes the remaining 50 s.
  assert.equal(timedSpeed({ remainingPx: 10000, timedSecs: 100, spentMs: 0 }).speed, 100);
  assert.equal(timedSpeed({ remainingPx: 5000, timedSecs: 100, spentMs: 50000 }).speed, 100);
  // Past the chosen time the floor of 10 s still holds.
  assert.equal(timedSpeed({ remainingPx: 500, timedSecs: 100, spentMs: 120000 }).speed, 50);
});

test('voice rate needs six samples and more than 10 words per minute', () => {
  const s = [];
  for (let i = 0; i < 5; i++) addSample(s, i * 1000, i * 3);
  assert.equal(voiceRate(s), null);
  addSample(s, 5000, 15);
  assert.equal(voiceRate(s), 180);
  const slow = [];
  for (let i = 0; i < 7; i++) addSample(slow, i * 6000, i);
  assert.equal(voiceRate(slow), null, 'exactly 10 words per minute shows no rate');
  const old = [];
  for (let i = 0; i < 40; i++) addSample(old, i * 1000, i);
  assert.equal(old.length, 36, 'samples older than 35 s are dropped');
  assert.equal(old[0].t, 4000);
});

test('voice rate counts only words read: a skip or a step back starts it again where the reader landed', () => {
  for (const [name, jump] of [['a skipped paragraph', 60], ['a re-read', -30]]) {
    const s = [];
    for (let i = 0; i < 10; i++) addSample(s, i * 1000, i * 3);
    for (let i = 0; i < 6; i++) addSample(s, 10000 + i * 1000, 27 + jump + i * 3);
    assert.equal(voiceRate(s), 180, name);
  }
  const late = [];
  for (let i = 0; i < 30; i++) addSample(late, i * 1000, 0);
  for (let i = 1; i <= 6; i++) addSample(late, 29000 + i * 1000, i * 3);
  assert.equal(voiceRate(late), 180, 'the time before the first word read is no reading');
  const paused = [];
  for (let i = 0; i < 10; i++) addSample(paused, i * 1000, i * 3);
  for (let i = 10; i < 15; i++) addSample(paused, i * 1000, 27);
  assert.equal(Math.round(voiceRate(paused)), 116, 'a pause within the window still counts: 27 words in 14 s');
  const steady = [];
  for (let i = 0; i < 10; i++) addSample(steady, i * 250, i * 2);
  assert.equal(steady.length, 10, 'eight words a second is still reading');
});

test('readout values', () => {
  assert.deepEqual(readoutValues({ elapsed: 0 }), { time: '00:00', wpm: DASH, left: DASH });
  const samples = [];
  for (let i = 0; i <= 10; i++) addSample(samples, i * 1000, i * 2);
  assert.deepEqual(readoutValues({ elapsed: 10000, voice: { samples, spokenLeft: 120 } }),
    { time: '00:10', wpm: '120', left: '1:00' });
  assert.deepEqual(readoutValues({ elapsed: 65000, auto: { range: 3000, top: 1200, speed: 10 } }),
    { time: '01:05', wpm: DASH, left: '3:00' });
  assert.deepEqual([0, 2.7, '3', -1, 'x'].map(countdownSecs), [0, 2, 3, 0, 0]);
});

test('words per minute counts spoken words, not stage-direction words', () => {
  // 10 spoken words, a 20-word stage direction, 50 more spoken words; 30 s of reading.
  const raws = [];
  for (let i = 0; i < 10; i++) raws.push('alpha');
  raws.push('(pause');
  for (let i = 0; i < 18; i++) raws.push('quietly');
  raws.push('here)');
  for (let i = 0; i < 50; i++) raws.push('beta');
  const para = {};
  const words = [];
  for (const raw of raws) words.push(matcherWord(raw, canonForms(raw), words[words.length - 1], para));
  const matcherIdx = computeParenSpans(words);
  assert.equal(words.filter((w) => w.paren).length, 20);
  // One spoken word a second; the direction is passed without a pause.
  const samples = [];
  for (let s = 0; s <= 30; s += 5) {
    const idx = s <= 10 ? s : s + 20;
    addSample(samples, s * 1000, spkPosAtOrAfter(Math.min(idx, words.length), matcherIdx));
  }
  const values = readoutValues({ elapsed: 30000, voice: { samples, spokenLeft: matcherIdx.length - samples.at(-1).pos } });
  assert.equal(values.wpm, '60');
});
