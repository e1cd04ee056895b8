// What the codec recorder feeds its encoders: a frame drawn from the playing video about 30
// times a second (dropped while the encoder is behind), and each block of microphone samples,
// both stamped on the one clock started at boot. DOM-free: works on the codec record.

import { fail } from './codec-record.js';

export const FRAME_RATE = 30;
const KEYFRAME_EVERY = 2 * FRAME_RATE;
// Frames are dropped rather than queued without end when the encoder falls behind.
export const MAX_ENCODE_QUEUE = 3;

/** Microseconds since boot for the clock reading `nowMs`. */
export const sinceBootUs = (nowMs, t0) => Math.round((nowMs - t0) * 1000);

/** A block's timestamp: where sound began plus the samples already taken, at the sample rate. */
export const audioTimestampUs = (startUs, samples, sampleRate) => startUs + Math.round((samples / sampleRate) * 1e6);

/** The first `count` samples of every plane, one plane after another. */
export function planar(planes, count) {
  const data = new Float32Array(count * planes.length);
  planes.forEach((p, i) => data.set(p.subarray(0, count), i * count));
  return data;
}

// The last frame, at stop, is taken however far behind the encoder is: frames dropped while it
// was behind must not end the picture before the sound.
export function grabFrame(s, last = false) {
  const { rec, venc, env } = s;
  if (rec.state !== 'recording' || !venc || venc.state !== 'configured') return;
  if (!last && venc.encodeQueueSize > MAX_ENCODE_QUEUE) return;
  const us = sinceBootUs(env.now(), s.t0);
  if (us <= s.lastVideoUs) return;
  let frame;
  try {
    frame = env.makeFrame(s.source.video, us);
  } catch {
    return; // no picture yet (the element has not painted a frame)
  }
  s.lastVideoUs = us;
  try {
    venc.encode(frame, { keyFrame: s.frames % KEYFRAME_EVERY === 0 });
    s.frames++;
  } catch (err) {
    fail(s, err);
  } finally {
    frame.close();
  }
}

export function onAudioBlock(s, planes, count) {
  const { rec, aenc, env, audio } = s;
  if (rec.state !== 'recording' || !aenc || aenc.state !== 'configured' || !count) return;
  if (s.audioStartUs < 0) s.audioStartUs = Math.max(0, sinceBootUs(env.now(), s.t0));
  const us = audioTimestampUs(s.audioStartUs, s.audioSamples, audio.sampleRate);
  s.audioSamples += count;
  const data = planar(planes, count);
  let ad;
  try {
    ad = new env.AudioData({
      format: 'f32-planar', sampleRate: audio.sampleRate, numberOfFrames: count,
      numberOfChannels: planes.length, timestamp: us, data,
    });
    aenc.encode(ad);
  } catch (err) {
    fail(s, err);
  } finally {
    if (ad) ad.close();
  }
}
