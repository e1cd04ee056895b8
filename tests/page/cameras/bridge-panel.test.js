import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  cameraRow, needsPlainHttpConsent, recordButtons, recordingText, errorText, readState, keptSelection, onlineText, sendingText,
  commandFailure, commandText, PANEL_TEXT,
} from '../../../app/js/cameras/bridge-panel.js';

const cam = (fields = {}) => ({
  id: 'a', label: 'A7', model: 'Alpha', state: 'connected',
  capabilities: { record: { available: true }, liveView: { available: true } },
  status: { recording: false, battery: 80 },
  ...fields,
});

test('plain http to another machine needs consent', () => {
  const cases = [
    ['http://192.168.1.5:8080', true],
    ['http://cams.example', true],
    ['https://192.168.1.5', false],
    ['http://localhost:9000', false],
    ['http://127.0.0.2', false],
    ['http://[::1]:80', false],
    ['  http://10.0.0.1  ', true],
    ['not a url', false],
  ];
  for (const [address, want] of cases) assert.equal(needsPlainHttpConsent(address), want, address);
});

test('the recording state shown for a camera', () => {
  const cases = [
    [cam({ status: { recording: true } }), true, '● Recording on camera'],
    [cam(), true, 'Not recording'],
    [cam({ status: {} }), true, 'Recording state unavailable'],
    [cam(), false, 'Recording state unknown'],
    [cam({ state: 'offline' }), true, 'Recording state unknown'],
    [cam({ status: { recording: true, recordingState: 7 } }), true, 'Recording state unknown'],
    [cam({ status: { recording: true, recordingState: 1 } }), true, '● Recording on camera'],
  ];
  for (const [c, fresh, want] of cases) assert.equal(recordingText(c, fresh), want, JSON.stringify([c.state, c.status, fresh]));
});

test('one camera\'s row', () => {
  const cases = [
    ['connected, all available', cam(), true, [],
      { title: 'A7 · Not recording', detail: 'Alpha · Recording control available · Battery 80%', why: null, preview: 'Preview', alarms: [] }],
    ['stale state', cam(), false, [],
      { title: 'A7 · Recording state unknown', detail: 'Alpha · connected', why: null, preview: null, alarms: [] }],
    ['no record control, with a reason', cam({ capabilities: { record: { available: false, reason: 'Locked' } } }), true, [],
      { title: 'A7 · Not recording', detail: 'Alpha · Recording control unavailable · Battery 80%', why: 'Locked', preview: null, alarms: [] }],
    ['no record control, no reason, preview unknown', cam({ capabilities: { record: { available: false }, liveView: {} }, status: { battery: -1 } }), true, [],
      { title: 'A7 · Recording state unavailable', detail: 'Alpha · Recording control unavailable', why: 'Recording control is not available for this camera.', preview: 'Try preview', alarms: [] }],
    ['offline, name from id', { id: 'x9', state: 'offline' }, true, [],
      { title: 'x9 · Recording state unknown', detail: ' · offline', why: null, preview: null, alarms: [] }],
    ['its alarms only', cam(), true, [{ cameraId: 'a', level: 'critical', message: 'Card full' }, { cameraId: 'b', message: 'other' }, null, { cameraId: 'a', message: 7 }],
      { title: 'A7 · Not recording', detail: 'Alpha · Recording control available · Battery 80%', why: null, preview: 'Preview', alarms: ['⚠ Card full', '7'] }],
  ];
  for (const [name, c, fresh, alarms, want] of cases) assert.deepEqual(cameraRow(c, fresh, alarms), want, name);
});

test('which record buttons work', () => {
  const idle = cam({ id: 'a' });
  const rolling = cam({ id: 'b', status: { recording: true } });
  const noControl = cam({ id: 'c', capabilities: { record: { available: false } } });
  const rollingNoControl = cam({ id: 'd', capabilities: {}, status: { recording: true } });
  const all = [idle, rolling, noControl, rollingNoControl];
  const cases = [
    ['nothing selected', [], { busy: false, fresh: true }, { start: false, stop: false }],
    ['an idle camera', ['a'], { busy: false, fresh: true }, { start: true, stop: true }],
    ['a recording camera', ['b'], { busy: false, fresh: true }, { start: false, stop: true }],
    ['idle and recording', ['a', 'b'], { busy: false, fresh: true }, { start: false, stop: true }],
    ['no record control', ['c'], { busy: false, fresh: true }, { start: false, stop: false }],
    ['recording without control can still be stopped', ['d'], { busy: false, fresh: true }, { start: false, stop: true }],
    ['a command in flight', ['a'], { busy: true, fresh: true }, { start: false, stop: false }],
    ['a stale state', ['a'], { busy: false, fresh: false }, { start: false, stop: false }],
  ];
  for (const [name, ids, flags, want] of cases) assert.deepEqual(recordButtons(all, new Set(ids), flags), want, name);
  assert.deepEqual([errorText('x'), errorText(new Error('y')), errorText(5)], ['x', 'y', '5']);
});

test('a state reply: its camera objects and alarms, or no camera list at all', () => {
  const a = { id: 'a' };
  const rows = [
    { reply: { view: { cameras: [a, null, 'x', 3] }, alarms: [{ cameraId: 'a' }] }, want: { cameras: [a], alarms: [{ cameraId: 'a' }] } },
    { reply: { view: { cameras: [] }, alarms: 'odd' }, want: { cameras: [], alarms: [] } },
    { reply: { view: { cameras: [a] } }, want: { cameras: [a], alarms: [] } },
    { reply: null, throws: true },
    { reply: {}, throws: true },
    { reply: { view: { cameras: {} } }, throws: true },
  ];
  for (const row of rows) {
    if (row.throws) assert.throws(() => readState(row.reply), { message: PANEL_TEXT.notState }, JSON.stringify(row.reply));
    else assert.deepEqual(readState(row.reply), row.want, JSON.stringify(row.reply));
  }
});

test('after a poll only cameras still listed stay selected', () => {
  const rows = [
    [['a', 'b'], ['a', 'c'], ['a']],
    [['a'], [], []],
    [[], ['a'], []],
    [['b', 'a'], ['a', 'b'], ['b', 'a']],
  ];
  for (const [selected, listed, want] of rows) {
    assert.deepEqual([...keptSelection(new Set(selected), listed.map((id) => ({ id })))], want);
  }
});

test('the status and command lines', () => {
  const rows = [
    [onlineText(2, '10:00:00'), 'Camera service online · status updated 10:00:00'],
    [onlineText(0, ''), 'No cameras added yet. Choose Add or manage cameras to get started.'],
    [sendingText(true, 1), 'Sending start to 1 selected camera(s)…'],
    [sendingText(false, 3), 'Sending stop to 3 selected camera(s)…'],
    [commandFailure({ id: 'a', label: 'Studio A' }, new Error('busy')), 'Studio A: busy'],
    [commandFailure({ id: 'b', label: '' }, 'refused'), 'b: refused'],
    [commandText(['A: busy', 'B: gone']), 'A: busy · B: gone'],
    [commandText([]), PANEL_TEXT.accepted],
  ];
  for (const [got, want] of rows) assert.equal(got, want);
});
