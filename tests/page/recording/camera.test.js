// The camera start with its watchdog on node's mock timers, the access request, and the
// picture in the reader.
import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { createCamera, HINT, ACCESS_BLOCKED, ACCESS_TIMED_OUT } from '../../../app/js/recording/camera.js';
import { FakeStream, FakeTrack, flush } from './harness.mjs';

function classes() {
  const set = new Set();
  return { add: (...c) => c.forEach((x) => set.add(x)), remove: (...c) => c.forEach((x) => set.delete(x)), toggle: (c, on) => (on ? set.add(c) : set.delete(c)), has: (c) => set.has(c), set };
}

function setup({ answers, phase = 'idle', devices = ['cam-1'], desktop = false } = {}) {
  mock.timers.enable({ apis: ['setTimeout'] });
  const calls = [];
  const hints = [];
  const messages = [];
  const streams = [];
  const settings = { camId: '', mirrorCam: true };
  const select = { value: '', options: [] };
  const feed = { srcObject: null, classList: classes(), play: () => Promise.resolve() };
  const body = { classList: classes() };
  let readerOpen = true;
  let stopped = 0;
  const cam = createCamera({
    desktop,
    getUserMedia: (c) => {
      calls.push(c);
      const a = answers.shift();
      if (a === 'hang') return new Promise(() => {});
      if (a && a.late) return new Promise((r) => setTimeout(() => { const s = new FakeStream([new FakeTrack('video')]); streams.push(s); r(s); }, a.late));
      if (a instanceof Error) return Promise.reject(a);
      const s = new FakeStream([new FakeTrack('video')]);
      streams.push(s);
      return Promise.resolve(s);
    },
    listDevices: async (sel) => {
      sel.options = [{ value: '' }, ...devices.map((value) => ({ value }))];
      return true;
    },
    select: () => select,
    settings,
    setSetting: (key, value) => { settings[key] = value; },
    saveSettings: () => {},
    phase: () => phase,
    stopRecording: () => { stopped++; },
    reader: () => (readerOpen ? { doc: { body }, feed } : null),
    ui: { hint: (t) => hints.push(t), message: (t, bad) => messages.push([t, bad]), permButton: () => {} },
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (h) => clearTimeout(h),
    wait: (ms) => new Promise((r) => setTimeout(r, ms)),
  });
  return { cam, calls, hints, messages, streams, settings, select, feed, body, get stopped() { return stopped; }, closeReader: () => { readerOpen = false; } };
}

async function run(promise, steps) {
  let done = false;
  let value;
  promise.then((v) => { done = true; value = v; });
  for (const ms of steps) {
    await flush(5);
    if (done) break;
    mock.timers.tick(ms);
  }
  await flush(5);
  return { done, value };
}

const named = (name) => Object.assign(new Error(name), { name });

test('a camera start that never answers is retried once, 500 ms after the 8 s watchdog', async (t) => {
  t.after(() => mock.timers.reset());
  const s = setup({ answers: [{ late: 9000 }, undefined] });
  const p = s.cam.startCamera('cam-1');
  const r = await run(p, [7999, 1, 499, 1, 1, 1000]);
  assert.equal(r.value, true);
  assert.equal(s.calls.length, 2);
  assert.deepEqual(s.calls[0].video, { deviceId: { exact: 'cam-1' }, width: { ideal: 1920 }, height: { ideal: 1080 } });
  assert.equal(s.calls[0].audio, false);
  mock.timers.tick(1000);
  await flush();
  // The first attempt's stream arrives after its watchdog fired: stopped at once.
  assert.equal(s.streams[1].getTracks()[0].readyState, 'ended');
  assert.equal(s.cam.camStream, s.streams[0]);
  assert.equal(s.hints.at(-1), '1280×720');
});

test('camera start failures and the hint they leave', async (t) => {
  t.after(() => mock.timers.reset());
  const rows = [
    { name: 'refused, not retried', answers: [named('NotAllowedError')], calls: 1, hint: HINT.blocked },
    { name: 'two hangs', answers: ['hang', 'hang'], calls: 2, hint: HINT.timedOut },
    { name: 'other error then success', answers: [named('NotReadableError'), undefined], calls: 2, ok: true },
    { name: 'no camera on the machine', answers: [named('NotFoundError'), named('NotFoundError')], calls: 2, hint: 'no camera found', trouble: 'none' },
    { name: 'the chosen camera is gone', answers: [named('OverconstrainedError'), named('OverconstrainedError')], calls: 2, hint: 'no camera found', trouble: 'none' },
    { name: 'held by another program', answers: [named('NotReadableError'), named('NotReadableError')], calls: 2, hint: 'camera in use', trouble: 'busy' },
  ];
  for (const row of rows) {
    const s = setup({ answers: row.answers });
    const r = await run(s.cam.startCamera(''), [8000, 500, 8000, 500]);
    assert.equal(r.value, Boolean(row.ok), row.name);
    assert.equal(s.calls.length, row.calls, row.name);
    if (row.hint) assert.equal(s.hints.at(-1), row.hint, row.name);
    if (row.trouble) assert.equal(s.cam.lastTrouble().kind, row.trouble, row.name);
    if (row.ok) assert.equal(s.cam.lastTrouble(), null, row.name);
    mock.timers.reset();
  }
});

test('a start superseded by a stop stops what it opened', async (t) => {
  t.after(() => mock.timers.reset());
  const s = setup({ answers: [{ late: 100 }] });
  const p = s.cam.startCamera('cam-1');
  await flush();
  s.cam.stopCamera();
  const r = await run(p, [100, 100]);
  assert.equal(r.value, false);
  assert.equal(s.cam.camStream, null);
  assert.equal(s.streams[0].getTracks()[0].readyState, 'ended');
});

test('the camera cannot start during a take; stopping it stops the take first', async (t) => {
  t.after(() => mock.timers.reset());
  const s = setup({ answers: [undefined], phase: 'recording' });
  assert.equal(await s.cam.startCamera('cam-1'), false);
  assert.equal(s.calls.length, 0);
  s.cam.stopCamera();
  assert.equal(s.stopped, 1);
});

test('the picture behind the script follows the mirror setting and goes with the camera', async (t) => {
  t.after(() => mock.timers.reset());
  const s = setup({ answers: [undefined, undefined] });
  await run(s.cam.startCamera('cam-1'), [10]);
  assert.equal(s.feed.srcObject, s.cam.camStream);
  assert.ok(s.body.classList.has('cam'));
  assert.ok(s.body.classList.has('selfie'));
  assert.ok(s.feed.classList.has('selfie'));
  s.settings.mirrorCam = false;
  s.cam.attachCamToPopup();
  assert.ok(!s.body.classList.has('selfie'));
  assert.ok(!s.feed.classList.has('selfie'));
  s.cam.stopCamera();
  assert.equal(s.feed.srcObject, null);
  assert.ok(!s.body.classList.has('cam'));
});

test('the access request opens a probe, picks the first camera and starts it', async (t) => {
  t.after(() => mock.timers.reset());
  const s = setup({ answers: [undefined, undefined] });
  const r = await run(s.cam.requestCameraAccess(), [400, 10, 10]);
  assert.equal(r.value, true);
  assert.equal(s.select.value, 'cam-1');
  assert.equal(s.settings.camId, 'cam-1');
  assert.equal(s.streams[0].getTracks()[0].readyState, 'ended', 'the probe is stopped');
  assert.equal(s.cam.camStream, s.streams[1]);
});

test('access request failures say what to do', async (t) => {
  t.after(() => mock.timers.reset());
  const rows = [
    { answers: [named('NotAllowedError')], hint: HINT.blocked, message: ACCESS_BLOCKED },
    { answers: ['hang', 'hang'], hint: HINT.timedOut, message: ACCESS_TIMED_OUT },
    // Access granted, but there is no camera: never sent to the permission settings.
    { answers: [named('NotFoundError'), named('NotFoundError')], hint: 'no camera found',
      message: 'No camera found. Prompting works without one; to record, connect a webcam or capture input and try again.' },
    { answers: [named('NotReadableError'), named('NotReadableError')], hint: 'camera in use',
      message: 'The camera is in use. Another program is using it. Close the camera there, then try again.' },
    { desktop: true, answers: [named('NotAllowedError')], hint: HINT.blocked,
      message: 'Camera access is off for Orlavoce. Turn it on with Allow camera access in Customize › Microphone & camera, then try again.' },
  ];
  for (const row of rows) {
    const s = setup({ answers: row.answers, desktop: row.desktop });
    const r = await run(s.cam.requestCameraAccess(), [8000, 500, 8000, 500]);
    assert.equal(r.value, false);
    assert.equal(s.hints.at(-1), row.hint);
    assert.deepEqual(s.messages.at(-1), [row.message, true]);
    mock.timers.reset();
  }
});
