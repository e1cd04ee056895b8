import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { createMic, MSG } from '../../../app/js/voice/mic/mic.js';
import { flush as flushRounds } from '../../lib/wait.mjs';

class Track {
  constructor(id) { this.id = id; this.readyState = 'live'; this.listeners = {}; }
  stop() { this.readyState = 'ended'; }
  addEventListener(name, fn) { (this.listeners[name] ||= []).push(fn); }
  fire(name) { for (const fn of this.listeners[name] || []) fn(); }
}
class Stream {
  constructor(id) { this.id = id; this.tracks = [new Track(id)]; }
  getTracks() { return this.tracks; }
  getAudioTracks() { return this.tracks; }
}

// getUserMedia answers when the test resolves it; each call is recorded with its constraints.
function fakeMedia(devices = []) {
  const calls = [];
  return {
    calls,
    getUserMedia(constraints) {
      return new Promise((resolve, reject) => calls.push({ constraints, resolve, reject }));
    },
    enumerateDevices: async () => devices,
  };
}

class Select {
  constructor() { this._value = ''; this.options = []; }
  get value() { return this._value; }
  set value(v) { this._value = this.options.length && !this.options.some((o) => o.value === v) ? '' : v; }
  replaceChildren(...opts) { this.options = opts; }
}

function setup({ micId = '', devices } = {}) {
  const media = fakeMedia(devices);
  const select = new Select();
  const state = { running: false, mode: 'voice' };
  const ui = { label: 'standby', note: '', bad: false };
  const log = [];
  const settings = { micId };
  let saved = 0;
  const mic = createMic({
    mediaDevices: () => media,
    micSel: () => select,
    settings,
    setSetting: (key, value) => { settings[key] = value; },
    saveSettings: () => { saved++; },
    state,
    ui: { getLabel: () => ui.label, setLabel: (t) => { ui.label = t; }, say: (t, bad) => { ui.note = t; ui.bad = !!bad; }, setListening: () => {} },
    diagEvent: (k, d) => log.push([k, d]),
    currentGen: () => 1,
    stopTransport: () => {},
    startVoice: () => {},
    makeOption: (value, text) => ({ value, text }),
    warn: () => {},
  });
  return { mic, media, select, state, ui, log, settings, saved: () => saved };
}

const flush = () => flushRounds(1);
const notFound = () => Object.assign(new Error('gone'), { name: 'NotFoundError' });
const notAllowed = () => Object.assign(new Error('no'), { name: 'NotAllowedError' });

test('a saved device that is gone falls back to the default once, with the notice', async () => {
  const { mic, media, state, ui } = setup({ micId: 'usb' });
  const p = mic.acquireMic();
  assert.equal(ui.label, MSG.requesting);
  assert.deepEqual(media.calls[0].constraints, { audio: { deviceId: { exact: 'usb' } } });
  media.calls[0].reject(notFound());
  await flush();
  assert.deepEqual(media.calls[1].constraints, { audio: true });
  const s = new Stream('default');
  media.calls[1].resolve(s);
  assert.equal(await p, s);
  assert.equal(mic.micStream, s);
  assert.deepEqual([ui.label, ui.note, ui.bad], ['standby', MSG.fellBack, true]);
});

test('a refusal is not retried and is passed on', async () => {
  const { mic, media, ui } = setup({ micId: 'usb' });
  const p = mic.acquireMic();
  media.calls[0].reject(notAllowed());
  await assert.rejects(p, { name: 'NotAllowedError' });
  assert.equal(media.calls.length, 1);
  assert.equal(ui.label, 'standby');
});

test('two quick device changes: the first is superseded, the old stream lives until the second', async () => {
  const devices = ['a', 'b'].map((id) => ({ kind: 'audioinput', deviceId: id, label: id }));
  const { mic, media, select, state, ui, settings } = setup({ devices });
  const first = mic.acquireMic();
  const old = new Stream('old');
  media.calls[0].resolve(old);
  await first;
  await flush();
  select.value = 'a';
  const change1 = mic.onMicChange();
  select.value = 'b';
  const change2 = mic.onMicChange();
  assert.equal(settings.micId, 'b');
  const a = new Stream('a');
  const b = new Stream('b');
  media.calls[1].resolve(a);
  await flush();
  assert.equal(a.tracks[0].readyState, 'ended', 'the superseded stream is stopped on arrival');
  assert.equal(mic.micStream, old);
  assert.equal(old.tracks[0].readyState, 'live');
  media.calls[2].resolve(b);
  await Promise.all([change1, change2]);
  assert.equal(mic.micStream, b);
  assert.equal(old.tracks[0].readyState, 'ended');
  assert.equal(ui.note, '', 'a superseded change shows nothing');
});

test('a stream arriving after releaseMic is stopped at once', async () => {
  const { mic, media, state } = setup();
  const p = mic.acquireMic();
  mic.releaseMic();
  const late = new Stream('late');
  media.calls[0].resolve(late);
  await assert.rejects(p, { name: 'AbortError', message: 'microphone request superseded' });
  assert.equal(late.tracks[0].readyState, 'ended');
  assert.equal(mic.micStream, null);
});

test('a failed change keeps the previous microphone and says why', async () => {
  for (const [err, note] of [[notAllowed(), 'That microphone could not be opened (access blocked) — still using the previous one.'],
    [notFound(), null]]) {
    const { mic, media, select, state, ui } = setup();
    const p = mic.acquireMic();
    const old = new Stream('old');
    media.calls[0].resolve(old);
    await p;
    select.value = 'x';
    const change = mic.onMicChange();
    media.calls[1].reject(err);
    await flush();
    // a missing device falls back to the default; refuse that too
    if (media.calls[2]) media.calls[2].reject(notFound());
    await change;
    assert.equal(mic.micStream, old);
    assert.equal(ui.note, note || 'That microphone could not be opened — still using the previous one.');
  }
});

test('device listing: default first, devices with ids, fallback labels, stale listings ignored', async () => {
  const devices = [
    { kind: 'audioinput', deviceId: 'default', label: 'Default' },
    { kind: 'audioinput', deviceId: 'm2', label: '' },
    { kind: 'audioinput', deviceId: '', label: 'hidden' },
    { kind: 'videoinput', deviceId: 'c1', label: 'Cam' },
  ];
  const { mic, select } = setup({ micId: 'm2', devices });
  await mic.populateMics();
  assert.deepEqual(select.options, [{ value: '', text: 'System default' }, { value: 'default', text: 'Default' }, { value: 'm2', text: 'Microphone' }]);
  assert.equal(select.value, 'm2', 'the saved device is selected');
  assert.equal(await mic.listDevices(select, 'videoinput', 'Off (no camera)', 'Camera', 'gone', () => true), true);
  assert.deepEqual(select.options.map((o) => o.value), ['', 'c1']);
  assert.equal(select.value, '', 'an unknown remembered value selects the empty option');
  const before = select.options;
  assert.equal(await mic.listDevices(select, 'audioinput', 'x', 'y', '', () => false), false);
  assert.equal(select.options, before);
});

test('capture frames: stale or dropped frames warn at most every 10 s, stale ones are skipped, every frame is acked', async (t) => {
  mock.timers.enable({ apis: ['Date'], now: 100000 });
  t.after(() => mock.timers.reset());
  const state = {};
  const ui = { note: '' };
  const acks = [];
  class Port { postMessage(m) { acks.push(m); } }
  globalThis.AudioWorkletNode = class { constructor(ctx, name, opts) { this.name = name; this.opts = opts; this.port = new Port(); } disconnect() {} };
  t.after(() => { delete globalThis.AudioWorkletNode; });
  const ctx = {
    state: 'running', currentTime: 10, sampleRate: 48000, closed: false,
    audioWorklet: { addModule: async (url) => { ctx.module = url; } },
    createMediaStreamSource: (stream) => ({ mediaStream: stream, connect(n) { this.to = n; }, disconnect() {} }),
    close() { this.closed = true; },
  };
  const frames = [];
  const m2 = createMic({
    mediaDevices: () => ({}), micSel: () => null, settings: {}, saveSettings() {}, state,
    ui: { getLabel: () => '', setLabel() {}, say: (t, bad) => { ui.note = t; ui.bad = bad; }, setListening() {} },
    currentGen: () => 1, AudioContext: () => ctx, warn() {},
  });
  assert.equal(await m2.startAudioCapture((s, ms) => frames.push(ms), 1), true);
  assert.equal(ctx.module, 'audio-capture.js?v=2');
  const node = m2.graph.waNode;
  assert.equal(node.name, 'kv-capture');
  assert.deepEqual(node.opts, { numberOfInputs: 1, numberOfOutputs: 0, processorOptions: { boundedBacklog: true } });
  const send = (capturedAt, dropped = 0) => node.port.onmessage({ data: { samples: new Float32Array(2048), capturedAt, dropped } });
  send(9.8);
  assert.deepEqual(frames, [2048 / 48]);
  assert.equal(ui.note, '');
  send(9.6); // 0.4 s old: skipped, warned
  assert.equal(frames.length, 1);
  assert.equal(ui.note, MSG.busy);
  ui.note = '';
  send(9.9, 2); // fresh but with drops: delivered; no second warning within 10 s
  assert.equal(frames.length, 2);
  assert.equal(ui.note, '');
  mock.timers.tick(10001);
  send(9.9, 1);
  assert.equal(ui.note, MSG.busy);
  assert.deepEqual(acks, ['ack', 'ack', 'ack', 'ack']);
  assert.equal(frames.length, 3);
  m2.stopAudioCapture();
  assert.equal(ctx.closed, true);
  assert.equal(m2.graph.waNode, null);
  assert.equal(node.port.onmessage, null);
});

test('a capture start that loses ownership disposes its own context', async () => {
  let gen = 1;
  const ctx = { state: 'suspended', closed: false, resume: async () => { gen = 2; ctx.state = 'running'; }, close() { ctx.closed = true; } };
  const state = {};
  const m = createMic({ mediaDevices: () => ({}), state, settings: {}, ui: { say() {} }, currentGen: () => gen, AudioContext: () => ctx });
  assert.equal(await m.startAudioCapture(() => {}, 1), false);
  assert.equal(ctx.closed, true);
  assert.equal(m.graph.waCtx, null);
});
