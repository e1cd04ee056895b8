// A capture start and the microphone it hears: the graph is built from the stream held when it
// is installed, so a microphone chosen while the capture module loads (when there is no graph
// yet for the new stream to be rebound to) is the one the new graph hears.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createMic } from '../../../app/js/voice/mic/mic.js';
import { flush } from '../../lib/wait.mjs';

class Stream {
  constructor(id) { this.id = id; this.tracks = [{ readyState: 'live', stop() {}, addEventListener() {} }]; }
  getTracks() { return this.tracks; }
  getAudioTracks() { return this.tracks; }
}

// An audio context whose capture module loads when the test says so; `made` lists the streams
// it made sources of.
function standInContext() {
  let loaded;
  const ctx = {
    state: 'running', sampleRate: 48000, currentTime: 0, made: [],
    audioWorklet: { addModule: () => new Promise((resolve) => { loaded = resolve; }) },
    createMediaStreamSource: (stream) => {
      ctx.made.push(stream.id);
      return { mediaStream: stream, connect() {}, disconnect() {} };
    },
    close() {},
    finishLoad: () => loaded(),
  };
  return ctx;
}

test('a microphone changed while the capture module loads is the one the new graph hears', async (t) => {
  globalThis.AudioWorkletNode = class { constructor() { this.port = {}; } disconnect() {} };
  t.after(() => { delete globalThis.AudioWorkletNode; });
  const ctx = standInContext();
  const answers = [new Stream('mic-1'), new Stream('mic-2')];
  const mic = createMic({
    mediaDevices: () => ({ getUserMedia: async () => answers.shift(), enumerateDevices: async () => [] }),
    micSel: () => null,
    settings: {},
    state: { running: false, mode: 'voice' },
    ui: { getLabel: () => '', setLabel() {}, say() {}, setListening() {} },
    currentGen: () => 1,
    AudioContext: () => ctx,
    makeOption: (value, text) => ({ value, text }),
    warn() {},
  });
  await mic.acquireMic();
  const started = mic.startAudioCapture(() => {}, 1);
  await flush();
  await mic.acquireMic();
  ctx.finishLoad();
  assert.equal(await started, true);
  assert.equal(mic.graph.waSource.mediaStream.id, 'mic-2');
  assert.deepEqual(ctx.made, ['mic-2'], 'no source is made of the stream given up');
});
