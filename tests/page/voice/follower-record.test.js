import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  RECENT_WORDS, choosePosition, createFollowerRecord, evidenceState, highlightIdx, isEcho, isFinished, placeAfter, progressPct,
  rememberMatched, restoreEvidenceState, scriptBuilt,
} from '../../../app/js/voice/follower/record.js';
import { followerExpects } from '../../../app/js/voice/follower/evidence.js';
import { distinctText, scriptWords } from './script-fixture.js';

// "(aside)" is a stage direction: spoken positions skip it.
const TEXT = 'one two (aside) three four five six';

function recordFor(text = TEXT) {
  const f = createFollowerRecord({ now: () => 5000 });
  scriptBuilt(f, scriptWords(text));
  return f;
}

test('placing after a spoken position: the word index, the finish mark, the highlight and progress', () => {
  const cases = [
    // [spoken position, current word, finished, highlight, progress]
    [0, 1, false, 1, 14],
    [1, 3, false, 3, 43],
    [2, 4, false, 4, 57],
    [5, 6, true, 7, 100],
  ];
  for (const [pos, idx, finished, highlight, progress] of cases) {
    const f = recordFor();
    placeAfter(f, pos);
    assert.deepEqual(
      [f.state.currentIdx, isFinished(f), highlightIdx(f), progressPct(f)],
      [idx, finished, highlight, progress],
      `after spoken position ${pos}`,
    );
  }
});

test('echoes are runs of the most recently confirmed words, kept to the last few', () => {
  const f = recordFor();
  rememberMatched(f, 0, 2);
  const cases = [
    [['one', 'two'], true],
    [['two', 'three'], true],
    [['one', 'three'], false],
    [['one', 'two', 'three', 'four'], false],
    [[], true],
  ];
  for (const [norms, echo] of cases) assert.equal(isEcho(f, norms), echo, norms.join(' '));

  const long = recordFor(distinctText(40));
  rememberMatched(long, 0, 39);
  assert.equal(long.recentMatched.length, RECENT_WORDS);
  assert.equal(isEcho(long, long.normsBetween(0, 1)), false, 'the oldest words are forgotten');
  assert.equal(isEcho(long, long.normsBetween(38, 39)), true);
});

test('choosing a position clamps it and forgets what was heard; a finished read is no longer finished', () => {
  const f = recordFor();
  placeAfter(f, 5);
  f.heardBuf = ['five', 'six'];
  f.recentMatched = ['six'];
  const epoch = f.evidenceEpoch;
  for (const [idx, want] of [[99, 6], [-4, 0], ['2', 2], [Number.NaN, 0]]) {
    choosePosition(f, idx);
    assert.equal(f.state.currentIdx, want, `chose ${String(idx)}`);
  }
  assert.deepEqual([f.heardBuf, f.recentMatched, isFinished(f)], [[], [], false]);
  assert.ok(f.evidenceEpoch > epoch, 'a new evidence epoch');
});

test('the evidence of a delivery is saved and put back whole', () => {
  const f = recordFor();
  f.heardBuf = ['one'];
  f.consumedPrefix = 1;
  f.lastHeardTs = 10;
  const saved = evidenceState(f);
  f.heardBuf.push('two');
  f.consumedPrefix = 0;
  f.lastHeardTs = 20;
  restoreEvidenceState(f, saved);
  assert.deepEqual([f.heardBuf, f.consumedPrefix, f.lastHeardTs], [['one'], 1, 10]);
});

test('the expected words continue the script, alone or after the unconsumed heard words', () => {
  const cases = [
    // [heard so far, consumed, position, pending, expected]
    [[], 0, 2, ['three', 'four'], true],
    [['three'], 0, 2, ['four'], true],
    [['three'], 1, 2, ['four'], false],
    [[], 0, 2, ['six'], false],
  ];
  for (const [buf, consumed, pos, pending, want] of cases) {
    const f = recordFor();
    f.heardBuf = buf;
    f.consumedPrefix = consumed;
    assert.equal(followerExpects(f, pos, pending), want, `${buf.join(' ')} | ${pending.join(' ')}`);
  }
});
