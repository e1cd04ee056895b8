// The WebCodecs recorder with fake encoders, muxer and clock: a chunk about once per time
// slice, every byte handed out by the end, frames dropped when the encoder falls behind,
// timestamps on one clock, and an encoder error reported once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createCodecRecorder, CODEC_MIME, CODEC_MIME_VIDEO_ONLY, MAX_ENCODE_QUEUE } from '../../../app/js/recording/codec-recorder.js';
import { FakeStream, FakeTrack, FakeBlob, flush } from './harness.mjs';

function fakeEnv() {
  const clock = { t: 1000 };
  const intervals = new Set();
  const log = { video: [], audio: [], configs: [], finalized: 0 };
  let muxOut = null;
  class Muxer {
    constructor(opts) {
      log.configs.push(['muxer', { video: opts.video, audio: opts.audio, streaming: opts.streaming }]);
      muxOut = opts.target.onData;
      muxOut(new Uint8Array(40), 0); // the header
    }
    addVideoChunk(c) { log.video.push(c.timestamp); muxOut(new Uint8Array(c.bytes), 0); }
    addAudioChunk(c) { log.audio.push(c.timestamp); muxOut(new Uint8Array(c.bytes), 0); }
    finalize() { log.finalized++; muxOut(new Uint8Array(5), 0); }
  }
  class StreamTarget { constructor(o) { this.onData = o.onData; } }
  const encoders = [];
  class Enc {
    constructor({ output, error }) { this.output = output; this.error = error; this.state = 'unconfigured'; this.encodeQueueSize = 0; encoders.push(this); }
    configure(c) { log.configs.push([this.kind, c]); this.state = 'configured'; }
    async flush() {}
    close() { this.state = 'closed'; }
  }
  class VideoEncoder extends Enc {
    constructor(o) { super(o); this.kind = 'video'; }
    encode(frame, opts) { this.output({ timestamp: frame.timestamp, bytes: opts.keyFrame ? 100 : 10 }); }
  }
  class AudioEncoder extends Enc {
    constructor(o) { super(o); this.kind = 'audio'; }
    encode(ad) { this.output({ timestamp: ad.timestamp, bytes: 3 }); }
  }
  let audioBlock = null;
  const env = {
    VideoEncoder, AudioEncoder,
    AudioData: class { constructor(o) { Object.assign(this, o); } close() {} },
    Blob: FakeBlob,
    loadMuxer: async () => ({ Muxer, StreamTarget }),
    makeVideo: () => ({ video: {}, ready: Promise.resolve(), width: () => 1281, height: () => 720, dispose: () => { log.disposed = true; } }),
    makeFrame: (_v, timestamp) => ({ timestamp, close() {} }),
    startAudio: async (_tracks, onBlock) => { audioBlock = onBlock; return { sampleRate: 48000, channels: 1, stop: () => { log.audioStopped = true; } }; },
    now: () => clock.t,
    setInterval: (fn, ms) => { const h = { fn, ms }; intervals.add(h); return h; },
    clearInterval: (h) => intervals.delete(h),
  };
  const advance = (ms) => {
    // Runs the frame timer at its own rate and the slice timer each whole slice.
    const end = clock.t + ms;
    const frame = [...intervals].find((h) => h.ms < 100);
    const slice = [...intervals].find((h) => h.ms >= 100);
    let nextSlice = clock.t + (slice ? slice.ms : Infinity);
    while (clock.t < end) {
      clock.t = Math.min(end, clock.t + (frame ? frame.ms : ms));
      if (frame && intervals.has(frame)) frame.fn();
      if (audioBlock) audioBlock([new Float32Array(1600)], 1600);
      if (slice && clock.t >= nextSlice && intervals.has(slice)) { slice.fn(); nextSlice += slice.ms; }
    }
  };
  return { env, log, clock, encoders, advance, intervals };
}

async function started(withAudio = true) {
  const f = fakeEnv();
  const tracks = [new FakeTrack('video')];
  if (withAudio) tracks.push(new FakeTrack('audio'));
  const rec = createCodecRecorder(new FakeStream(tracks), { videoBitsPerSecond: 6000000, env: f.env });
  const chunks = [];
  let stops = 0;
  const errors = [];
  rec.ondataavailable = (e) => chunks.push(e.data);
  rec.onstop = () => stops++;
  rec.onerror = (e) => errors.push(e.error);
  rec.start(1000);
  await flush();
  return { f, rec, chunks, errors, get stops() { return stops; } };
}

test('about one chunk per second; stop hands out the rest and every byte arrives once', async () => {
  const s = await started();
  assert.equal(s.rec.state, 'recording');
  assert.equal(s.rec.mimeType, CODEC_MIME);
  s.f.advance(3000);
  assert.equal(s.chunks.length, 3);
  s.rec.stop();
  await flush();
  assert.equal(s.stops, 1);
  assert.equal(s.rec.state, 'inactive');
  assert.equal(s.f.log.finalized, 1);
  assert.ok(s.f.log.disposed && s.f.log.audioStopped);
  const total = s.chunks.reduce((n, c) => n + c.size, 0);
  const videoBytes = s.f.log.video.length; // counted below through the key-frame rule
  assert.ok(videoBytes >= 89 && videoBytes <= 91, `frames: ${videoBytes}`);
  const keyFrames = Math.ceil(s.f.log.video.length / 60);
  const want = 40 + keyFrames * 100 + (s.f.log.video.length - keyFrames) * 10 + s.f.log.audio.length * 3 + 5;
  assert.equal(total, want);
  assert.equal(s.f.intervals.size, 0, 'no timer left running');
});

test('encoder and muxer settings: VP8 at the asked rate, even size, Opus at 48 kHz, a live WebM', async () => {
  const s = await started();
  const conf = Object.fromEntries(s.f.log.configs.map(([k, c]) => [k, c]));
  assert.deepEqual(conf.video, { codec: 'vp8', width: 1280, height: 720, bitrate: 6000000, framerate: 30, latencyMode: 'realtime' });
  assert.deepEqual(conf.audio, { codec: 'opus', sampleRate: 48000, numberOfChannels: 1, bitrate: 128000 });
  assert.deepEqual(conf.muxer, {
    video: { codec: 'V_VP8', width: 1280, height: 720, frameRate: 30 },
    audio: { codec: 'A_OPUS', numberOfChannels: 1, sampleRate: 48000 },
    streaming: true,
  });
  s.rec.stop();
  await flush();
});

test('timestamps of both tracks run on one clock from the start and only go up', async () => {
  const s = await started();
  s.f.advance(2000);
  s.rec.stop();
  await flush();
  const up = (xs) => xs.every((x, i) => i === 0 || x > xs[i - 1]);
  assert.ok(up(s.f.log.video) && up(s.f.log.audio));
  assert.equal(s.f.log.video[0], 0);
  // 1,600 samples at 48 kHz per block: each block moves the audio clock on by 33,333 µs.
  assert.equal(s.f.log.audio[1] - s.f.log.audio[0], 33333);
  assert.ok(Math.abs(s.f.log.audio.at(-1) - s.f.log.video.at(-1)) < 70000);
});

test('frames are dropped while the encoder is behind, not queued', async () => {
  const s = await started();
  const venc = s.f.encoders.find((e) => e.kind === 'video');
  venc.encodeQueueSize = MAX_ENCODE_QUEUE + 1;
  const before = s.f.log.video.length;
  s.f.advance(1000);
  assert.equal(s.f.log.video.length, before);
  venc.encodeQueueSize = 0;
  s.f.advance(1000);
  assert.ok(s.f.log.video.length > before + 20);
  s.rec.stop();
  await flush();
});

test('a picture dropped while the encoder was behind still ends with the sound at stop', async () => {
  const s = await started();
  s.f.advance(2000);
  s.f.encoders.find((e) => e.kind === 'video').encodeQueueSize = MAX_ENCODE_QUEUE + 1;
  s.f.advance(1000);
  s.rec.stop();
  await flush();
  assert.equal(s.f.log.video.at(-1), 3000000, 'a last frame at the moment of stop');
  assert.ok(Math.abs(s.f.log.audio.at(-1) - s.f.log.video.at(-1)) < 70000);
});

test('an encoder error is reported once; a take without sound records video alone', async () => {
  const s = await started();
  const venc = s.f.encoders.find((e) => e.kind === 'video');
  venc.error(new Error('encoder broke'));
  venc.error(new Error('again'));
  assert.deepEqual(s.errors.map((e) => e.message), ['encoder broke']);
  s.rec.stop();
  await flush();
  assert.equal(s.stops, 1);
  assert.equal(s.f.log.finalized, 0, 'a broken file is not finalised over');

  const v = await started(false);
  assert.equal(v.rec.mimeType, CODEC_MIME_VIDEO_ONLY);
  assert.equal(v.f.log.configs.find(([k]) => k === 'muxer')[1].audio, undefined);
  v.rec.stop();
  await flush();
});

test('start refuses a stream without video and a second start', async () => {
  const f = fakeEnv();
  const rec = createCodecRecorder(new FakeStream([new FakeTrack('audio')]), { env: f.env });
  assert.throws(() => rec.start(1000), /no video track/);
  const s = await started();
  assert.throws(() => s.rec.start(1000), /already started/);
  s.rec.stop();
  await flush();
});
