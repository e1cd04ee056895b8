import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  commitOnLeave, committedNumber, cueFieldText, inputModeFor, twinLabels, typedNumber,
} from '../../../app/js/settings/numeric-twins.js';

test('typed and committed text', () => {
  const cases = [
    // [text, handed over while typing, handed over on commit]
    ['52', '52', '52'],
    ['52.50', '52.50', '52.5'],
    ['', null, null],
    ['-', null, null],
    ['1e2', '1e2', '100'],
    ['abc', null, null],
    [' 7 ', ' 7 ', '7'],
  ];
  for (const [text, typing, commit] of cases) {
    assert.equal(typedNumber(text), typing, `typing ${JSON.stringify(text)}`);
    assert.equal(committedNumber(text), commit, `commit ${JSON.stringify(text)}`);
  }
});

test('leaving the field, its keyboard, its labels and the cue field', () => {
  const leave = [['5', '5', '5', false], ['6', '5', '5', true], ['5', '5', '4', true]];
  for (const [text, shown, slider, want] of leave) assert.equal(commitOnLeave(text, shown, slider), want, `${text}/${shown}/${slider}`);
  const modes = [['1', 'numeric'], ['0.5', 'decimal'], ['0.01', 'decimal'], ['100', 'numeric']];
  for (const [step, mode] of modes) assert.equal(inputModeFor(step), mode, step);
  assert.deepEqual(twinLabels('Font size'), { slider: 'Font size slider', value: 'Font size value' });
  const cues = [[3, '3'], [2.9, '2'], ['4', '4'], [null, '0'], ['x', '0']];
  for (const [secs, text] of cues) assert.equal(cueFieldText(secs), text, String(secs));
});
