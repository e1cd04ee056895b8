// The codec recorder's settings and stamps: picture sides the encoder takes, the muxer's and
// encoders' configurations, timestamps on the boot clock, and the planar sample layout.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { even, muxerTracks, videoConfig, audioConfig } from '../../../app/js/recording/codec-boot.js';
import { sinceBootUs, audioTimestampUs, planar } from '../../../app/js/recording/codec-feed.js';

test('picture sides are rounded down to even, never under 2', () => {
  const rows = [[1281, 1280], [720, 720], [719.6, 720], [719.4, 718], [3, 2], [1, 2], [0, 2], [-5, 2]];
  for (const [n, want] of rows) assert.equal(even(n), want, String(n));
});

test('the muxer has a VP8 track, and an Opus one only with sound', () => {
  const video = { codec: 'V_VP8', width: 640, height: 360, frameRate: 30 };
  assert.deepEqual(muxerTracks(640, 360, null), { video, audio: undefined });
  assert.deepEqual(muxerTracks(640, 360, { channels: 2, sampleRate: 44100, stop() {} }),
    { video, audio: { codec: 'A_OPUS', numberOfChannels: 2, sampleRate: 44100 } });
  assert.deepEqual(videoConfig(640, 360, 6000000),
    { codec: 'vp8', width: 640, height: 360, bitrate: 6000000, framerate: 30, latencyMode: 'realtime' });
  assert.deepEqual(audioConfig({ channels: 1, sampleRate: 48000 }),
    { codec: 'opus', sampleRate: 48000, numberOfChannels: 1, bitrate: 128000 });
});

test('timestamps: microseconds since boot, and sound stamped by the samples taken', () => {
  const rows = [
    [sinceBootUs(1000, 1000), 0],
    [sinceBootUs(1033.3334, 1000), 33333],
    [sinceBootUs(999, 1000), -1000],
    [audioTimestampUs(0, 0, 48000), 0],
    [audioTimestampUs(0, 48000, 48000), 1000000],
    [audioTimestampUs(20000, 1600, 48000), 53333],
    [audioTimestampUs(5, 441, 44100), 10005],
  ];
  for (const [got, want] of rows) assert.equal(got, want);
});

test('samples are laid out plane after plane, each cut to the block', () => {
  const a = new Float32Array([1, 2, 3, 4]);
  const b = new Float32Array([5, 6, 7, 8]);
  const rows = [
    [[a], 4, [1, 2, 3, 4]],
    [[a], 2, [1, 2]],
    [[a, b], 3, [1, 2, 3, 5, 6, 7]],
    [[a, b], 0, []],
  ];
  for (const [planes, count, want] of rows) assert.deepEqual(Array.from(planar(planes, count)), want);
});
