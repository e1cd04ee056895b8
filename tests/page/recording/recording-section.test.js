import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  hasNamedCamera, recordButton, recordButtonAction, scriptNameOf, storageDelays,
} from '../../../app/js/recording/recording-section.js';

test('the record button in each phase', () => {
  const cases = [
    // [phase, camera picture, text, disabled, click]
    ['idle', true, 'Start recording', false, 'start'],
    ['idle', false, 'Start recording', true, 'start'],
    ['starting', true, 'Preparing…', true, null],
    ['recording', false, 'Stop & save', false, 'stop'],
    ['saving', true, 'Saving…', true, null],
  ];
  for (const [phase, camera, text, disabled, click] of cases) {
    assert.deepEqual(recordButton(phase, camera), { text, disabled }, `${phase} ${camera}`);
    assert.equal(recordButtonAction(phase), click, phase);
  }
});

test('camera list, script name and storage delays', () => {
  const lists = [[[''], false], [['', 'cam-1'], true], [[], false]];
  for (const [values, want] of lists) assert.equal(hasNamedCamera(values), want, JSON.stringify(values));
  const names = [[{ name: 'Talk' }, 'Talk'], [{ name: 5 }, ''], [null, '']];
  for (const [item, want] of names) assert.equal(scriptNameOf(item), want, JSON.stringify(item));
  const delays = [[[100, 50], { open: 100, close: 50 }], [[-5, 'x'], { open: 0, close: 0 }], [['20', undefined], { open: 20, close: 0 }]];
  for (const [args, want] of delays) assert.deepEqual(storageDelays(...args), want, JSON.stringify(args));
});
