// The microphone's DOM-free parts by themselves: the device options and the choice kept, the
// request's constraints, what a captured frame means and the words of a refused device.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { deviceOptions, keptChoice } from '../../../app/js/voice/mic/devices.js';
import { audioConstraints } from '../../../app/js/voice/mic/stream.js';
import { busyWarnDue, frameVerdict } from '../../../app/js/voice/mic/capture.js';
import { notOpenedText } from '../../../app/js/voice/mic/texts.js';

test('the device list: the system default first, the inputs with a name, the choice kept while it is there', () => {
  const devices = [
    { kind: 'audioinput', deviceId: 'a', label: 'Desk' },
    { kind: 'videoinput', deviceId: 'v', label: 'Camera' },
    { kind: 'audioinput', deviceId: '', label: 'Hidden' },
    { kind: 'audioinput', deviceId: 'b', label: '' },
  ];
  const options = deviceOptions(devices, 'audioinput', 'System default', 'Microphone');
  assert.deepEqual(options, [{ value: '', text: 'System default' }, { value: 'a', text: 'Desk' }, { value: 'b', text: 'Microphone' }]);
  for (const [keep, want] of [['a', 'a'], ['b', 'b'], ['gone', ''], ['', '']]) assert.equal(keptChoice(options, keep), want, `keep ${keep}`);
  for (const [id, want] of [['a', { audio: { deviceId: { exact: 'a' } } }], ['', { audio: true }]]) assert.deepEqual(audioConstraints(id), want, `device ${id}`);
});

test('a captured frame: a stale one is dropped, a stale or dropping one says busy, at most every ten seconds', () => {
  for (const [frame, now, want, why] of [
    [{ capturedAt: 1, dropped: 0 }, 1.25, { send: true, busy: false }, 'fresh'],
    [{ capturedAt: 0, dropped: 0 }, 0.3, { send: true, busy: false }, 'at the limit'],
    [{ capturedAt: 1, dropped: 0 }, 1.5, { send: false, busy: true }, 'stale'],
    [{ capturedAt: 1, dropped: 2 }, 1.25, { send: true, busy: true }, 'fresh after dropped ones'],
  ]) assert.deepEqual(frameVerdict(frame, now), want, why);
  for (const [last, t, want] of [[-Infinity, 0, true], [0, 10000, false], [0, 10001, true]]) assert.equal(busyWarnDue(last, t), want, `${last} → ${t}`);
});

test('a device that could not be opened says whether access was blocked', () => {
  assert.equal(notOpenedText({ name: 'NotAllowedError' }), 'That microphone could not be opened (access blocked) — still using the previous one.');
  assert.equal(notOpenedText({ name: 'NotFoundError' }), 'That microphone could not be opened — still using the previous one.');
  assert.equal(notOpenedText(null), 'That microphone could not be opened — still using the previous one.');
});
