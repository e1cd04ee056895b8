// The camera start's constraints and which failures are tried once more.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cameraConstraints, retries, named } from '../../../app/js/recording/camera-watchdog.js';

test('a start asks for the chosen device, or any, at full HD and without sound', () => {
  const hd = { width: { ideal: 1920 }, height: { ideal: 1080 } };
  const rows = [
    ['', { video: hd, audio: false }],
    [undefined, { video: hd, audio: false }],
    ['cam-1', { video: { deviceId: { exact: 'cam-1' }, ...hd }, audio: false }],
  ];
  for (const [devId, want] of rows) assert.deepEqual(cameraConstraints(devId), want, String(devId));
});

test('a failed start is retried unless refused, cancelled or no longer wanted', () => {
  const rows = [
    [named('TimeoutError', 'x'), true, true],
    [named('NotReadableError', 'x'), true, true],
    [named('NotFoundError', 'x'), true, true],
    [new Error('odd'), true, true],
    [null, true, true],
    [named('NotAllowedError', 'x'), true, false],
    [named('AbortError', 'x'), true, false],
    [named('TimeoutError', 'x'), false, false],
  ];
  for (const [err, current, want] of rows) assert.equal(retries(err, current), want, `${err && err.name} ${current}`);
});
