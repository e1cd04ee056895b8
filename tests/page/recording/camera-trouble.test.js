import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cameraTrouble } from '../../../app/js/recording/camera-trouble.js';

const named = (name) => Object.assign(new Error('x'), { name });

test('a failed camera request is told by its cause, with where to change access here', () => {
  const rows = [
    ['NotFoundError', false, 'none', 'no camera found', 'No camera found. Prompting works without one; to record, connect a webcam or capture input and try again.'],
    ['OverconstrainedError', true, 'none', 'no camera found', 'No camera found. Prompting works without one; to record, connect a webcam or capture input and try again.'],
    ['NotReadableError', true, 'busy', 'camera in use', 'The camera is in use. Another program is using it. Close the camera there, then try again.'],
    ['NotAllowedError', true, 'refused', 'camera blocked', 'Camera access is off for Orlavoce. Turn it on with Allow camera access in Customize › Microphone & camera, then try again.'],
    ['NotAllowedError', false, 'refused', 'camera blocked', 'Your browser blocked camera access. Allow it in the address-bar permissions icon, then try again.'],
    ['TimeoutError', true, 'timeout', 'camera didn’t start — try again', 'Camera did not start. Try Allow camera access again.'],
    ['NotSupportedError', true, 'device', 'camera error', 'The camera did not start. It reported an error (NotSupportedError). Reconnect it, then try again.'],
    ['Error', true, 'device', 'camera error', 'The camera did not start. It reported an error. Reconnect it, then try again.'],
  ];
  for (const [name, desktop, kind, hint, message] of rows) {
    const t = cameraTrouble(named(name), { desktop });
    assert.deepEqual([t.kind, t.hint, t.message], [kind, hint, message], `${name} desktop=${desktop}`);
    assert.equal(`${t.title} ${t.detail}`, message);
  }
  assert.equal(cameraTrouble(undefined).kind, 'device');
  for (const text of rows.map((r) => r[4])) assert.doesNotMatch(text, /System Settings|Privacy/);
});
