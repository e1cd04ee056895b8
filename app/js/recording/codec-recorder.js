// A recorder with the shape the take engine uses (start with a time slice, stop, requestData,
// ondataavailable / onstop / onerror, state, mimeType) built from WebCodecs and a WebM muxer.
// The web view's own MediaRecorder hands out empty video chunks on Debian 12's GStreamer, so
// takes are encoded here: the camera's frames are drawn from a playing video element, the
// microphone's samples come from an audio worklet, and the muxer's output is handed out about
// once per time slice as it grows (a live WebM written front to back, so sinks only append).
// Its record is codec-record.js; the boot is codec-boot.js, the frames and samples fed to the
// encoders codec-feed.js. This module starts and stops it.
//
// Every platform object is passed in (env), so the timing and the chunk flow run in node.

import { createCodecRecord, emit, fail, flush } from './codec-record.js';
import { boot } from './codec-boot.js';
import { grabFrame } from './codec-feed.js';

export { CODEC_MIME, CODEC_MIME_VIDEO_ONLY } from './codec-record.js';
export { MAX_ENCODE_QUEUE } from './codec-feed.js';
export const WORKLET_MODULE = 'js/recording/take-audio-worklet.js';

/** Whether this web view can encode takes itself. */
export function codecRecorderAvailable(g = globalThis) {
  return typeof g.VideoEncoder === 'function' && typeof g.VideoFrame === 'function' &&
    typeof g.EncodedVideoChunk === 'function';
}

// env: VideoEncoder, AudioEncoder, VideoFrame, AudioData, Blob, loadMuxer() -> {Muxer, StreamTarget},
// makeVideo(videoTracks) -> {video, width(), height(), ready: promise, dispose()},
// makeFrame(video, timestampUs) -> VideoFrame, startAudio(tracks, onBlock) -> promise of
// {sampleRate, channels, stop()}, where onBlock(planes: Float32Array[], frames),
// now() (ms), setTimeout, clearTimeout, setInterval, clearInterval.
export function createCodecRecorder(stream, { videoBitsPerSecond = 6000000, env }) {
  const s = createCodecRecord(stream, { videoBitsPerSecond, env });
  return Object.assign(s.rec, {
    start: (timeslice) => start(s, timeslice),
    stop: () => stop(s),
    requestData: () => { if (s.rec.state === 'recording') flush(s); },
    /** Figures for diagnostics: frames encoded and audio samples taken. */
    figures: () => ({ frames: s.frames, audioSamples: s.audioSamples }),
  });
}

function start(s, timeslice = 1000) {
  if (s.rec.state !== 'inactive') throw new Error('recorder already started');
  if (!s.videoTracks.length) throw new Error('no video track to record');
  s.slice = Math.max(1, timeslice);
  s.rec.state = 'recording';
  s.stopping = null;
  boot(s).catch((err) => fail(s, err));
}

function stop(s) {
  if (s.rec.state === 'inactive') return;
  if (s.stopping) return;
  s.stopping = finish(s);
}

// The last frame, the encoders flushed and closed, the muxer finalised, the rest handed out.
async function finish(s) {
  const { env } = s;
  if (s.frameTimer !== null) env.clearInterval(s.frameTimer);
  s.frameTimer = null;
  grabFrame(s, true);
  if (s.audio) { try { s.audio.stop(); } catch { /* already stopped */ } }
  try {
    if (s.venc && s.venc.state === 'configured') await s.venc.flush();
    if (s.aenc && s.aenc.state === 'configured') await s.aenc.flush();
    if (s.muxer && !s.failed) s.muxer.finalize();
  } catch (err) {
    fail(s, err);
  }
  for (const enc of [s.venc, s.aenc]) {
    if (enc && enc.state !== 'closed') { try { enc.close(); } catch { /* closed */ } }
  }
  if (s.sliceTimer !== null) env.clearInterval(s.sliceTimer);
  s.sliceTimer = null;
  if (s.source) { try { s.source.dispose(); } catch { /* gone */ } }
  flush(s);
  s.rec.state = 'inactive';
  emit(s, 'stop', {});
}
