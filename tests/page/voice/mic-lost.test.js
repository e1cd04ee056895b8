// The microphone lost mid-session, through the page's microphone module with a running cloud
// capture graph: the track ending switches to the system default (or says the microphone is
// gone), a new stream that cannot be rebound is recorded, and a changed microphone that the
// graph cannot hear restarts the session.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createMic, MSG } from '../../../app/js/voice/mic/mic.js';

class Track {
  constructor() { this.readyState = 'live'; this.listeners = {}; }
  stop() { this.readyState = 'ended'; }
  addEventListener(name, fn) { (this.listeners[name] ||= []).push(fn); }
  end() { this.readyState = 'ended'; for (const fn of this.listeners.ended || []) fn(); }
}
class Stream {
  constructor(id) { this.id = id; this.tracks = [new Track()]; }
  getTracks() { return this.tracks; }
  getAudioTracks() { return this.tracks; }
}

const gone = () => Object.assign(new Error('none'), { name: 'NotFoundError' });
const flush = async () => { for (let i = 0; i < 5; i++) await new Promise((r) => setImmediate(r)); };

// A page with a voice session whose capture graph (the legacy processor) hears the microphone.
async function session({ answers, bindFails = () => false } = {}) {
  const asked = [];
  const media = {
    getUserMedia: async (constraints) => {
      asked.push(constraints);
      const a = answers.shift();
      if (a instanceof Error) throw a;
      return a;
    },
    enumerateDevices: async () => [],
  };
  const select = { value: 'usb-mic', replaceChildren() {} };
  const state = { running: false, mode: 'voice' };
  const ui = { label: 'listening', note: '', bad: false, listening: true };
  const log = [];
  const restarts = [];
  const ctx = {
    state: 'running', sampleRate: 48000, destination: {},
    createMediaStreamSource: (stream) => {
      if (bindFails(stream)) throw new Error('no source');
      return { mediaStream: stream, connect() {}, disconnect() {} };
    },
    createScriptProcessor: () => ({ connect() {}, disconnect() {} }),
    createGain: () => ({ gain: {}, connect() {}, disconnect() {} }),
    close() {},
  };
  const mic = createMic({
    mediaDevices: () => media,
    micSel: () => select,
    settings: { micId: 'usb-mic' },
    setSetting() {},
    saveSettings() {},
    state,
    ui: {
      getLabel: () => ui.label, setLabel: (t) => { ui.label = t; },
      say: (t, bad) => { ui.note = t; ui.bad = !!bad; }, setListening: (on) => { ui.listening = on; },
    },
    diagEvent: (k, d) => log.push(d === undefined ? [k] : [k, d]),
    currentGen: () => 1,
    stopTransport: () => restarts.push('stop'),
    startVoice: () => restarts.push('start'),
    AudioContext: () => ctx,
    makeOption: (value, text) => ({ value, text }),
    warn() {},
  });
  const first = await mic.acquireMic();
  assert.equal(await mic.startAudioCapture(() => {}, 1), true);
  state.running = true;
  asked.length = 0;
  return { mic, first, asked, select, ui, log, restarts };
}

test('the microphone unplugged mid-session: the session goes on with the system default', async () => {
  const replacement = new Stream('default');
  const s = await session({ answers: [new Stream('usb'), gone(), replacement] });
  s.first.tracks[0].end();
  await flush();
  // The saved microphone is asked for once more (it is gone), then the system default.
  assert.deepEqual(s.asked, [{ audio: { deviceId: { exact: 'usb-mic' } } }, { audio: true }]);
  assert.equal(s.select.value, '');
  assert.deepEqual([s.ui.note, s.ui.bad], [MSG.switchedDefault, true]);
  assert.equal(s.ui.note, 'Your microphone disconnected — switched to the system default.');
  assert.equal(s.mic.graph.waSource.mediaStream, replacement, 'the capture hears the new microphone');
  assert.deepEqual(s.log, [['mic-ended', { running: true, mode: 'voice' }]]);
});

test('the microphone unplugged with no other to switch to: the user is told to plug it back in', async () => {
  const s = await session({ answers: [new Stream('usb'), gone(), gone()] });
  s.first.tracks[0].end();
  await flush();
  assert.deepEqual([s.ui.label, s.ui.listening, s.ui.note, s.ui.bad],
    ['microphone disconnected', false, 'Your microphone disconnected. Plug it back in or choose another, then press Listen.', true]);
});

test('a new microphone the capture cannot be rebound to is recorded as mic-rebind-failed', async () => {
  const usb = new Stream('usb');
  const other = new Stream('other');
  const s = await session({ answers: [usb, other], bindFails: (stream) => stream === other });
  await s.mic.acquireMic();
  assert.deepEqual(s.log, [['mic-rebind-failed']]);
  assert.equal(s.mic.graph.waSource.mediaStream, usb, 'the graph keeps hearing the old one');
  assert.equal(usb.tracks[0].readyState, 'ended', 'the old stream is let go once the new one is installed');
});

test('a chosen microphone the running capture cannot hear restarts the session', async () => {
  const other = new Stream('other');
  const s = await session({ answers: [new Stream('usb'), other], bindFails: (stream) => stream === other });
  s.select.value = 'other';
  await s.mic.onMicChange();
  assert.deepEqual(s.log, [['mic-rebind-failed'], ['mic-restart-session']]);
  assert.deepEqual(s.restarts, ['stop', 'start']);
});
