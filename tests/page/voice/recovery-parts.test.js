// Lost-position recovery's rules by themselves: when a run grows the candidate, how many
// pieces a far run needs, how exact a run must be, and the resync chip's words.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { excessWords, growsCandidate, piecesNeeded } from '../../../app/js/voice/recovery/recovery.js';
import { exactEnough } from '../../../app/js/voice/recovery/run.js';
import { hintText } from '../../../app/js/voice/recovery/hint.js';

test('a run grows the candidate when it goes on past it from within it, by about the delivery', () => {
  const cand = { start: 100, pos: 110 };
  for (const [best, fresh, want, why] of [
    [{ start: 105, pos: 113 }, 3, true, 'three words on, three heard'],
    [{ start: 111, pos: 115 }, 3, true, 'starting right after it'],
    [{ start: 112, pos: 115 }, 3, false, 'starting past it'],
    [{ start: 105, pos: 116 }, 3, false, 'further on than the delivery reaches'],
    [{ start: 105, pos: 110 }, 3, false, 'not on past it'],
  ]) assert.equal(growsCandidate(cand, best, fresh), want, why);
});

test('a run past the plausible reading distance needs a piece more per five words of excess, eight at most', () => {
  for (const [runPos, pos0, sec, want] of [[123, 100, 0, 0], [133, 100, 0, 10], [133, 100, 2, 0], [99, 100, 0, -24]]) {
    assert.equal(excessWords(runPos, pos0, sec), want, `${runPos} from ${pos0} after ${sec} s`);
  }
  for (const [excess, want] of [[-24, 12], [0, 12], [1, 13], [5, 13], [6, 14], [40, 20], [400, 20]]) assert.equal(piecesNeeded(excess), want, `excess ${excess}`);
});

test('how exact a run must be, and the chip\'s words before the target', () => {
  for (const [matched, exact, want] of [[5, 4, true], [5, 3, false], [8, 6, true], [8, 5, false], [16, 13, true], [16, 12, false]]) {
    assert.equal(exactEnough(matched, exact), want, `${exact} of ${matched}`);
  }
  const words = 'one two (aside) three four five six seven'.split(' ').map((raw) => ({ raw, paren: raw.startsWith('(') }));
  for (const [target, want] of [
    [8, 'Heard you further on: “…three four five six seven”'],
    [5, 'Heard you further on: “…one two three four”'],
    [1, 'Heard you further on: “…one”'],
    [0, 'Heard you further on: “…”'],
  ]) assert.equal(hintText(words, target), want, `target ${target}`);
});
