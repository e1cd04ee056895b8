// The take's record and its entry in the takes database: part file names, live streams, the
// developer hook's snapshot, and what a closed streamed part is stored as.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createTakeRecord, fileName, partFileName, liveAudio, liveVideo, resetParts, snapshot }
  from '../../../app/js/recording/take-record.js';
import { takeEntry } from '../../../app/js/recording/take-finish.js';
import { FakeStream, FakeTrack } from './harness.mjs';

test('part file names: the base alone until the take is split', () => {
  const rows = [
    ['take', false, 1, 'webm', 'take.webm'],
    ['take', false, 4, 'webm', 'take.webm'],
    ['take', true, 1, 'webm', 'take-part1.webm'],
    ['take', true, 2, 'mp4', 'take-part2.mp4'],
  ];
  for (const [base, multi, part, ext, want] of rows) assert.equal(partFileName(base, multi, part, ext), want);
  const t = createTakeRecord({ ui: {} });
  Object.assign(t, { base: 'b', multi: true, part: 3 });
  assert.equal(fileName(t), 'b-part3.webm');
  resetParts(t);
  assert.equal(fileName(t), 'b.webm');
});

test('a stream counts as live video or audio only with a live track of that kind', () => {
  const ended = (kind) => { const tr = new FakeTrack(kind); tr.stop(); return tr; };
  const rows = [
    { name: 'none', s: null, video: false, audio: false },
    { name: 'camera', s: new FakeStream([new FakeTrack('video')]), video: true, audio: false },
    { name: 'microphone', s: new FakeStream([new FakeTrack('audio')]), video: false, audio: true },
    { name: 'both ended', s: new FakeStream([ended('video'), ended('audio')]), video: false, audio: false },
    { name: 'one of two live', s: new FakeStream([ended('audio'), new FakeTrack('audio')]), video: false, audio: true },
  ];
  for (const row of rows) {
    assert.equal(liveVideo(row.s), row.video, row.name);
    assert.equal(liveAudio(row.s), row.audio, row.name);
  }
});

test('the snapshot names the recorder state and whether the part goes to the library', () => {
  const t = createTakeRecord({ ui: {} });
  assert.deepEqual(snapshot(t), { part: 1, bytes: 0, rotating: false, multi: false, library: false, recorder: 'inactive' });
  Object.assign(t, { part: 2, bytes: 9, multi: true, sink: { library: true }, mediaRec: { state: 'recording' } });
  assert.deepEqual(snapshot(t), { part: 2, bytes: 9, rotating: false, multi: true, library: true, recorder: 'recording' });
});

test('a closed streamed part is entered by its handle, else its closed path, else its sink path', () => {
  const part = { name: 'take.webm', start: 1000, bytes: 600 };
  const common = { id: 'id-1', name: 'take.webm', filename: 'take.webm', created: 1000, bytes: 600, duration: 2, mime: 'video/webm' };
  const handle = { kind: 'file' };
  const rows = [
    { name: 'closed to a path', sink: { path: '/a' }, closed: '/videos/take.webm', want: { status: 'saved', path: '/videos/take.webm' } },
    { name: 'no path from the close', sink: { path: '/a' }, closed: undefined, want: { status: 'saved', path: '/a' } },
    { name: 'a picked file', sink: { handle }, closed: '/x', want: { status: 'saved', handle } },
    { name: 'close failed', sink: { path: '/a' }, closeError: new Error('x'), want: { status: 'interrupted', path: '/a' } },
  ];
  for (const row of rows) {
    const got = takeEntry({ id: 'id-1', part, sink: row.sink, closed: row.closed, closeError: row.closeError || null, duration: 2, mime: 'video/webm' });
    assert.deepEqual(got, { ...common, ...row.want }, row.name);
  }
});
