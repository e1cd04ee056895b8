// The codec recorder's record: the recorder object the take engine sees, the platform (env),
// the encoders and muxer once booted, the timers, the output not yet handed out and the
// running counts; and the operations every part of it uses: telling the take engine, failing
// once, and handing out what the muxer wrote. DOM-free.

export const CODEC_MIME = 'video/webm;codecs=vp8,opus';
export const CODEC_MIME_VIDEO_ONLY = 'video/webm;codecs=vp8';

export function createCodecRecord(stream, { videoBitsPerSecond, env }) {
  const videoTracks = stream.getVideoTracks();
  const audioTracks = stream.getAudioTracks();
  const rec = {
    state: 'inactive',
    mimeType: audioTracks.length ? CODEC_MIME : CODEC_MIME_VIDEO_ONLY,
    ondataavailable: null,
    onstop: null,
    onerror: null,
  };
  return {
    rec, // what the take engine holds: state, mimeType and its handlers
    env,
    videoTracks,
    audioTracks,
    videoBitsPerSecond,
    pending: [], // the muxer's output since the last hand-out
    pendingBytes: 0,
    slice: 0,
    sliceTimer: null,
    frameTimer: null,
    muxer: null,
    venc: null,
    aenc: null,
    source: null, // the playing video the frames are drawn from
    audio: null, // the microphone's samples: {sampleRate, channels, stop()}
    t0: 0, // the clock at the first frame; every timestamp counts from it
    frames: 0,
    audioSamples: 0,
    audioStartUs: -1,
    failed: false,
    stopping: null,
    lastVideoUs: -1,
  };
}

export function emit(s, type, detail) {
  const fn = s.rec['on' + type];
  if (typeof fn === 'function') {
    try { fn(detail); } catch (err) { console.error(err); }
  }
}

/** The first failure of a running recorder is reported; later ones are not. */
export function fail(s, err) {
  if (s.failed || s.rec.state === 'inactive') return;
  s.failed = true;
  emit(s, 'error', { error: err });
}

/** Hands out what the muxer wrote since the last time, as one blob. */
export function flush(s) {
  if (!s.pendingBytes) return;
  const blob = new s.env.Blob(s.pending, { type: s.rec.mimeType });
  s.pending = [];
  s.pendingBytes = 0;
  emit(s, 'dataavailable', { data: blob });
}
