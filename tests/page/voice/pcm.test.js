import { test } from 'node:test';
import assert from 'node:assert/strict';
import { downsampleTo16k, floatToInt16, b64FromInt16 } from '../../../app/js/voice/mic/pcm.js';

test('downsampling: lengths by rate, the same array at 16 kHz, means over each range', () => {
  const frame = new Float32Array(2048).fill(0.25);
  for (const [rate, length] of [[48000, 682], [44100, 743], [32000, 1024]]) {
    const out = downsampleTo16k(frame, rate);
    assert.equal(out.length, length, `${rate}`);
    assert.ok(out.every((v) => Math.abs(v - 0.25) < 1e-7));
  }
  assert.equal(downsampleTo16k(frame, 16000), frame);
  const ramp = Float32Array.from([0, 1, 2, 3, 4, 5]);
  assert.deepEqual(Array.from(downsampleTo16k(ramp, 48000)), [1, 4]);
  // 44.1 kHz: ranges of 2 or 3 samples, floor-bounded.
  const r = 44100 / 16000;
  const six = Float32Array.from([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]);
  const out = downsampleTo16k(six, 44100);
  assert.equal(out.length, Math.floor(11 / r));
  assert.equal(out[0], (1 + 2) / 2);
  assert.equal(out[1], (3 + 4 + 5) / 3);
});

test('16-bit conversion clamps, scales by sign and truncates toward zero', () => {
  const cases = [[0.5, 16383], [-0.5, -16384], [1, 32767], [-1, -32768], [2, 32767], [-3, -32768],
    [0, 0], [NaN, 0], [1e-6, 0], [-1e-6, 0]];
  const out = floatToInt16(Float32Array.from(cases.map((c) => c[0])));
  assert.deepEqual(Array.from(out), cases.map((c) => c[1]));
});

test('base64 of little-endian samples; a 48 kHz frame is 1,820 characters', () => {
  assert.equal(b64FromInt16(Int16Array.from([1, -1, 0x1234])), Buffer.from([1, 0, 0xff, 0xff, 0x34, 0x12]).toString('base64'));
  assert.equal(b64FromInt16(new Int16Array(0)), '');
  const frame = floatToInt16(downsampleTo16k(new Float32Array(2048).fill(0.1), 48000));
  const text = b64FromInt16(frame);
  assert.equal(frame.byteLength, 1364);
  assert.equal(text.length, 1820);
  // a view into a larger buffer encodes only its own bytes
  const big = Int16Array.from([7, 8, 9]);
  assert.equal(b64FromInt16(big.subarray(1, 2)), Buffer.from([8, 0]).toString('base64'));
});
