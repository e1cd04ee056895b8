// Booting the codec recorder once started: the muxer, the video source, the microphone's
// samples, the VP8 and Opus encoders configured to the picture's size, then the slice and frame
// timers. DOM-free: works on the codec record.

import { fail, flush } from './codec-record.js';
import { FRAME_RATE, grabFrame, onAudioBlock } from './codec-feed.js';

const AUDIO_BITRATE = 128000;

/** A picture side the VP8 encoder takes: rounded, at least 2, even. */
export function even(n) {
  const v = Math.max(2, Math.round(n));
  return v - (v % 2);
}

/** The muxer's video and audio tracks for a picture of width × height and the sound, if any. */
export const muxerTracks = (width, height, audio) => ({
  video: { codec: 'V_VP8', width, height, frameRate: FRAME_RATE },
  audio: audio ? { codec: 'A_OPUS', numberOfChannels: audio.channels, sampleRate: audio.sampleRate } : undefined,
});

export const videoConfig = (width, height, bitrate) => ({
  codec: 'vp8', width, height, bitrate, framerate: FRAME_RATE, latencyMode: 'realtime',
});

export const audioConfig = (audio) => ({
  codec: 'opus', sampleRate: audio.sampleRate, numberOfChannels: audio.channels, bitrate: AUDIO_BITRATE,
});

export async function boot(s) {
  const { env, rec } = s;
  const { Muxer, StreamTarget } = await env.loadMuxer();
  s.source = env.makeVideo(s.videoTracks);
  await s.source.ready;
  if (rec.state !== 'recording') return;
  const width = even(s.source.width());
  const height = even(s.source.height());

  if (s.audioTracks.length && typeof env.AudioEncoder === 'function') {
    s.audio = await env.startAudio(s.audioTracks, (planes, count) => onAudioBlock(s, planes, count));
    if (rec.state !== 'recording') return;
  }

  s.muxer = new Muxer({
    target: new StreamTarget({
      // Streaming output only ever appends, so the position is always the running length.
      onData: (data, _position) => {
        s.pending.push(data.slice());
        s.pendingBytes += data.byteLength;
      },
    }),
    ...muxerTracks(width, height, s.audio),
    streaming: true,
    type: 'webm',
    firstTimestampBehavior: 'offset',
  });
  openEncoders(s, width, height);
  s.t0 = env.now();
  s.sliceTimer = env.setInterval(() => flush(s), s.slice);
  s.frameTimer = env.setInterval(() => grabFrame(s), 1000 / FRAME_RATE);
  grabFrame(s);
}

function openEncoders(s, width, height) {
  const { env } = s;
  s.venc = new env.VideoEncoder({
    output: (chunk, meta) => { try { s.muxer.addVideoChunk(chunk, meta); } catch (err) { fail(s, err); } },
    error: (err) => fail(s, err),
  });
  s.venc.configure(videoConfig(width, height, s.videoBitsPerSecond));
  if (!s.audio) return;
  s.aenc = new env.AudioEncoder({
    output: (chunk, meta) => { try { s.muxer.addAudioChunk(chunk, meta); } catch (err) { fail(s, err); } },
    error: (err) => fail(s, err),
  });
  s.aenc.configure(audioConfig(s.audio));
}
