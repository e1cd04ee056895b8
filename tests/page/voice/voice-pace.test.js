// Where the eye line shows the voice between the words heard: carried on by the speaking rate,
// at most two words, one at a time, never past a pause, never back while the words catch up.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { createVoicePace, PACE_AHEAD_MAX } from '../../../app/js/voice/voice-pace.js';
import { createFollower } from '../../../app/js/voice/speech-follower.js';
import { createTranscriptIntake, newTranscriptState } from '../../../app/js/voice/transcript-intake.js';
import { norm } from '../../../app/js/voice/normalize.js';
import { scriptWords } from './script-fixture.js';

// alpha 0 … hotel. 7 | india 8 juliet 9 kilo 10 (paragraph end) | lima 11 … tango 19
const TEXT = 'alpha bravo charlie delta echo foxtrot golf hotel. india juliet kilo\n\nlima mike november oscar papa quebec romeo sierra tango';
const spoken = scriptWords(TEXT);
const WPS = 3;

test('after heard words the shown word steps on at the speaking rate, at most two words, never past a pause', () => {
  // [what was heard: from, to, age ms], then [time ms, shown position] in order.
  const cases = [
    ['reading on from delta', [0, 3, 0], [[0, 3], [400, 3], [500, 4], [550, 4], [800, 5], [5000, 5]]],
    ['the last word heard ended a while ago', [0, 3, 400], [[0, 3], [100, 4], [300, 4], [400, 5]]],
    ['one step at a time however late the frame', [0, 3, 0], [[3000, 4], [3050, 4], [3100, 5]]],
    ['the sentence ends at hotel', [0, 6, 0], [[500, 7], [3000, 7]]],
    ['reading on after a full stop: the reader pauses first', [0, 8, 0], [[500, 8], [800, 9], [3000, 10]]],
    ['the paragraph ends at kilo', [5, 9, 0], [[500, 10], [3000, 10]]],
    ['a jump is no reading on', [0, 12, 0], [[3000, 12]]],
    ['nor a step back', [5, 3, 0], [[3000, 3]]],
  ];
  for (const [name, [from, to, age], steps] of cases) {
    const pace = createVoicePace();
    pace.heard(from, to, 0, age);
    const got = steps.map(([t]) => [t, pace.at(to, t, WPS, spoken)]);
    assert.deepEqual(got, steps, name);
  }
});

test('words shown ahead stay shown while the heard words catch up, and a chosen place shows itself', () => {
  const pace = createVoicePace();
  assert.equal(pace.at(0, 1000, WPS, spoken), 0, 'nothing heard yet');
  pace.heard(0, 3, 0, 0);
  for (const t of [500, 800]) pace.at(3, t, WPS, spoken);
  assert.equal(pace.at(3, 900, WPS, spoken), 5);
  // The follower has moved to 4 on words the intake has not reported yet: no step back.
  assert.equal(pace.at(4, 950, WPS, spoken), 5);
  pace.heard(3, 4, 1000, 0);
  assert.equal(pace.at(4, 1000, WPS, spoken), 5, 'the heard words reached echo; foxtrot stays shown');
  pace.heard(4, 5 + PACE_AHEAD_MAX + 1, 1100, 0);
  assert.equal(pace.at(5 + PACE_AHEAD_MAX + 1, 1100, WPS, spoken), 5 + PACE_AHEAD_MAX + 1, 'past what was shown: from the heard word again');
  pace.clear();
  assert.equal(pace.at(8, 5000, WPS, spoken), 8);
  pace.heard(0, 3, 0, 0);
  assert.equal(pace.at(3, 5000, 0, spoken), 3, 'no speaking rate, no estimate');
});

test('through the intake: a relay result moves the current word, the shown word goes on as the reader talks', () => {
  const clock = { t: 1000000 };
  const f = createFollower({ now: () => clock.t });
  f.state.words = scriptWords(TEXT);
  f.scriptBuilt();
  const intake = createTranscriptIntake({
    follower: f, reader: { words: () => f.state.words, currentIdx: () => f.state.currentIdx }, norm, mode: () => 'instant', now: () => clock.t,
  });
  const said = 'alpha bravo charlie delta'.split(' ');
  const words = said.map((word, k) => ({ word, punctuated_word: word, start: 0.3 * k, end: 0.3 * k + 0.28, confidence: 1 }));
  // The audio runs 0.3 s past the last word: the reader is already into the next one.
  const msg = { type: 'Results', is_final: true, start: 0, duration: 1.5, channel: { alternatives: [{ transcript: said.join(' '), confidence: 1, words }] } };
  intake.handleResult(msg, newTranscriptState());
  assert.equal(f.state.currentIdx, 4, 'echo is next');
  const shown = [];
  for (let k = 0; k < 20; k++) {
    shown.push(f.shownIdx());
    clock.t += 100;
  }
  assert.equal(shown[0], 4);
  assert.equal(Math.max(...shown), 4 + PACE_AHEAD_MAX);
  assert.ok(shown.every((v, k) => k === 0 || v - shown[k - 1] <= 1 && v >= shown[k - 1]), `one word at a time: ${shown}`);
  assert.equal(f.state.currentIdx, 4, 'the current word itself waits for the words heard');
  assert.equal(f.highlightIdx(), 4);
});
