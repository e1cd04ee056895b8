// The capture worklet on a stubbed audio-worklet scope.
import { test } from 'node:test';
import assert from 'node:assert/strict';

const registered = new Map();
class PortStub {
  constructor() { this.sent = []; this.onmessage = null; }
  postMessage(data, transfer) { this.sent.push({ data, transfer }); }
  deliver(data) { if (this.onmessage) this.onmessage({ data }); }
}
globalThis.AudioWorkletProcessor = class { constructor() { this.port = new PortStub(); } };
globalThis.registerProcessor = (name, cls) => registered.set(name, cls);
globalThis.sampleRate = 48000;
globalThis.currentFrame = 0;
await import('../../../app/audio-capture.js');
const Capture = registered.get('kv-capture');

// Feeds `blocks` render blocks of `size` samples numbered on from `start`.
function feed(p, blocks, size = 128, start = { n: 0 }) {
  for (let b = 0; b < blocks; b++) {
    const ch = new Float32Array(size);
    for (let i = 0; i < size; i++) ch[i] = start.n++;
    assert.equal(p.process([[ch]], [], {}), true);
    globalThis.currentFrame += size;
  }
  return start;
}

test('registered as kv-capture; blocks without input are ignored and it stays alive', () => {
  assert.ok(Capture);
  const p = new Capture({ processorOptions: { boundedBacklog: true } });
  assert.equal(p.process([[]], [], {}), true);
  assert.equal(p.process([], [], {}), true);
  assert.equal(p.port.sent.length, 0);
});

test('exact 2048-sample frames cut across blocks of any size, with the audio clock', () => {
  globalThis.currentFrame = 0;
  const p = new Capture({ processorOptions: { boundedBacklog: true } });
  const counter = { n: 0 };
  feed(p, 15, 128, counter);
  assert.equal(p.port.sent.length, 0);
  feed(p, 1, 128, counter); // 16 × 128 = 2048
  assert.equal(p.port.sent.length, 1);
  const { data, transfer } = p.port.sent[0];
  assert.equal(data.samples.length, 2048);
  assert.equal(data.samples[0], 0);
  assert.equal(data.samples[2047], 2047);
  assert.equal(data.capturedAt, 2048 / 48000);
  assert.equal(data.dropped, 0);
  assert.deepEqual(transfer, [data.samples.buffer]);
  // Odd block sizes: frames still continue sample by sample.
  p.port.deliver('ack');
  feed(p, 3, 1000, counter);
  assert.equal(p.port.sent.length, 2);
  assert.equal(p.port.sent[1].data.samples[0], 2048);
  assert.equal(p.port.sent[1].data.samples[2047], 4095);
});

test('bounded queue: one in flight, six waiting, the oldest dropped and counted', () => {
  globalThis.currentFrame = 0;
  const p = new Capture({ processorOptions: { boundedBacklog: true } });
  const counter = { n: 0 };
  feed(p, 7, 2048, counter);
  assert.equal(p.port.sent.length, 1, 'only the first is posted before an ack');
  feed(p, 1, 2048, counter); // the eighth frame pushes out frame 2
  p.port.deliver('something else');
  assert.equal(p.port.sent.length, 1, 'other messages are ignored');
  p.port.deliver('ack');
  assert.equal(p.port.sent.length, 2);
  const second = p.port.sent[1].data;
  assert.equal(second.samples[0], 2 * 2048, 'frame 3 follows frame 1');
  assert.equal(second.dropped, 1);
  for (let i = 0; i < 5; i++) p.port.deliver('ack');
  const firsts = p.port.sent.map((s) => s.data.samples[0] / 2048);
  assert.deepEqual(firsts, [0, 2, 3, 4, 5, 6, 7]);
  assert.ok(p.port.sent.slice(2).every((s) => s.data.dropped === 0), 'the counter resets after a post');
  p.port.deliver('ack');
  assert.equal(p.port.sent.length, 7, 'nothing left to post');
  feed(p, 1, 2048, counter);
  assert.equal(p.port.sent.length, 8, 'a free slot posts the next frame at once');
});

test('unbounded mode posts every frame at once as a bare array', () => {
  for (const opts of [undefined, {}, { processorOptions: { boundedBacklog: 'true' } }]) {
    const p = new Capture(opts);
    feed(p, 3, 2048);
    assert.equal(p.port.sent.length, 3);
    assert.ok(p.port.sent.every((s) => s.data instanceof Float32Array && s.data.length === 2048));
    assert.deepEqual(p.port.sent[0].transfer, [p.port.sent[0].data.buffer]);
  }
});
