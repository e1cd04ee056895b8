import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createTimedRun } from '../../../app/js/reader/timed-run.js';

// Each case: the steps a reader takes, then the time a timed Play subtracts from the duration.
// begin(now, top, secs) answers the spent ms; end(now, top) pauses; moved() is a hand scroll
// during the run; forget() a jump, restart or another script.
test('only the time of the timed run itself counts toward its schedule', () => {
  const cases = [
    ['a first timed Play has the whole duration', [], 0],
    ['paused and resumed where it stopped keeps its schedule', [['begin', 0, 0], ['end', 20000, 800]], 20000],
    ['two pauses add up', [['begin', 0, 0], ['end', 10000, 400], ['begin', 15000, 400], ['end', 25000, 800]], 20000],
    ['moved between pause and Play (a voice run, a click, a scroll) starts afresh',
      [['begin', 0, 0], ['end', 20000, 800]], 0, 1400],
    ['a hand scroll during the run starts afresh', [['begin', 0, 0], ['moved'], ['end', 20000, 800]], 0],
    ['another duration starts afresh', [['begin', 0, 0], ['end', 20000, 800]], 0, 800, 90],
    ['a jump or restart starts afresh', [['begin', 0, 0], ['end', 20000, 800], ['forget']], 0],
    ['a pause without a run changes nothing', [['end', 5000, 300]], 0, 300],
  ];
  for (const [name, steps, want, top = 800, secs = 40] of cases) {
    const run = createTimedRun();
    for (const [op, a, b] of steps) {
      if (op === 'begin') run.begin(a, b, 40);
      else if (op === 'end') run.end(a, b);
      else run[op]();
    }
    assert.equal(run.begin(60000, top, secs), want, name);
  }
});
