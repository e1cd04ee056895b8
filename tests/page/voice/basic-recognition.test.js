// The Basic engine's run rules by themselves: what an error is, the label while the service
// is unreachable, how long the recogniser has been quiet and when its service is gone.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { blankStats, errorKind, networkLabel, quietFor, serviceDead } from '../../../app/js/voice/basic/recognition.js';

test('recogniser errors, the network label and the dead service', () => {
  for (const [name, want] of [
    ['not-allowed', 'fatal'], ['service-not-allowed', 'fatal'], ['network', 'network'],
    ['no-speech', 'recoverable'], ['aborted', 'recoverable'], ['audio-capture', 'recoverable'], ['bad-grammar', 'unknown'], ['unknown', 'unknown'],
  ]) assert.equal(errorKind(name), want, name);
  for (const [run, want] of [[1, 'reconnecting…'], [2, 'reconnecting…'], [3, 'speech engine offline — retrying…']]) assert.equal(networkLabel(run), want, `${run} in a row`);
  for (const [run, want] of [[5, false], [6, true], [9, true]]) assert.equal(serviceDead(run), want, `${run} in a row`);
});

test('quiet time runs from the later of the last result and the last end', () => {
  const stats = blankStats(1000);
  assert.equal(quietFor(stats, 1000), 0);
  for (const [result, end, t, want] of [[2000, 1500, 5000, 3000], [1500, 4000, 5000, 1000], [1000, 1000, 27000, 26000]]) {
    assert.equal(quietFor({ ...stats, lastResultAt: result, lastEndAt: end }, t), want, `result ${result}, end ${end}`);
  }
});
