// The run state: the mode, the running flag and the time spent running across runs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  isRunning, resetRunTime, runMode, runTime, setRunMode, setRunning, setStartedAt, startRun, stopRun,
} from '../../../app/js/reader/run-state.js';

test('modes: voice, auto and off; anything else is voice', () => {
  const cases = [['auto', 'auto'], ['off', 'off'], ['voice', 'voice'], ['manual', 'voice'], [undefined, 'voice'], ['auto', 'auto']];
  for (const [asked, mode] of cases) {
    assert.equal(setRunMode(asked), mode, String(asked));
    assert.equal(runMode(), mode);
  }
  setRunMode('voice');
});

test('time spent adds up over runs, a stop without a run adds nothing, a reset counts from now', () => {
  resetRunTime(0);
  stopRun(0);
  startRun(1000);
  assert.deepEqual(runTime(), { running: true, startedAt: 1000, activeMs: 0 });
  stopRun(4000);
  assert.deepEqual(runTime(), { running: false, startedAt: 0, activeMs: 3000 });
  stopRun(9000);
  assert.equal(runTime().activeMs, 3000);
  startRun(10000);
  stopRun(9000); // a clock that went back adds nothing
  assert.equal(runTime().activeMs, 3000);
  startRun(20000);
  resetRunTime(25000);
  assert.deepEqual(runTime(), { running: true, startedAt: 25000, activeMs: 0 });
  stopRun(26000);
  resetRunTime(30000);
  assert.deepEqual(runTime(), { running: false, startedAt: 0, activeMs: 0 });
});

test('the speech engine sets the flag and the start by itself', () => {
  setRunning(1);
  setStartedAt(500);
  assert.equal(isRunning(), true);
  stopRun(800);
  assert.deepEqual(runTime(), { running: false, startedAt: 0, activeMs: 300 });
  setRunning(false);
  resetRunTime(0);
});

test('a run the speech engine ends by itself counts as spent, as a stop does', () => {
  resetRunTime(0);
  startRun(1000);
  setRunning(false, 3500);
  assert.deepEqual(runTime(), { running: false, startedAt: 0, activeMs: 2500 });
  setRunning(false, 9000);
  assert.equal(runTime().activeMs, 2500, 'an engine stop without a run adds nothing');
  setRunning(true);
  setStartedAt(10000);
  stopRun(11000);
  assert.deepEqual(runTime(), { running: false, startedAt: 0, activeMs: 3500 });
  resetRunTime(0);
});
