// A recorder with the shape the take engine uses (start with a time slice, stop, requestData,
// ondataavailable / onstop / onerror, state, mimeType) built from WebCodecs and a WebM muxer.
// The web view's own MediaRecorder hands out empty video chunks on Debian 12's GStreamer, so
// takes are encoded here: the camera's frames are drawn from a playing video element, the
// microphone's samples come from an audio worklet, and the muxer's output is handed out about
// once per time slice as it grows (a live WebM written front to back, so sinks only append).
//
// Every platform object is passed in (env), so the timing and the chunk flow run in node.

export const CODEC_MIME = 'video/webm;codecs=vp8,opus';
export const CODEC_MIME_VIDEO_ONLY = 'video/webm;codecs=vp8';
const FRAME_RATE = 30;
const KEYFRAME_EVERY = 2 * FRAME_RATE;
// Frames are dropped rather than queued without end when the encoder falls behind.
export const MAX_ENCODE_QUEUE = 3;
const AUDIO_BITRATE = 128000;
export const WORKLET_MODULE = 'js/recording/take-audio-worklet.js';

/** Whether this web view can encode takes itself. */
export function codecRecorderAvailable(g = globalThis) {
  return typeof g.VideoEncoder === 'function' && typeof g.VideoFrame === 'function' &&
    typeof g.EncodedVideoChunk === 'function';
}

function even(n) {
  const v = Math.max(2, Math.round(n));
  return v - (v % 2);
}

// env: VideoEncoder, AudioEncoder, VideoFrame, AudioData, Blob, loadMuxer() -> {Muxer, StreamTarget},
// makeVideo(videoTracks) -> {video, width(), height(), ready: promise, dispose()},
// makeFrame(video, timestampUs) -> VideoFrame, startAudio(tracks, onBlock) -> promise of
// {sampleRate, channels, stop()}, where onBlock(planes: Float32Array[], frames),
// now() (ms), setTimeout, clearTimeout, setInterval, clearInterval.
export function createCodecRecorder(stream, { videoBitsPerSecond = 6000000, env }) {
  const videoTracks = stream.getVideoTracks();
  const audioTracks = stream.getAudioTracks();
  const rec = {
    state: 'inactive',
    mimeType: audioTracks.length ? CODEC_MIME : CODEC_MIME_VIDEO_ONLY,
    ondataavailable: null,
    onstop: null,
    onerror: null,
    start,
    stop,
    requestData,
  };

  let pending = [];
  let pendingBytes = 0;
  let slice = 0;
  let sliceTimer = null;
  let frameTimer = null;
  let muxer = null;
  let venc = null;
  let aenc = null;
  let source = null;
  let audio = null;
  let t0 = 0;
  let frames = 0;
  let audioSamples = 0;
  let audioStartUs = -1;
  let failed = false;
  let stopping = null;
  let lastVideoUs = -1;

  function emit(type, detail) {
    const fn = rec['on' + type];
    if (typeof fn === 'function') {
      try { fn(detail); } catch (err) { console.error(err); }
    }
  }

  function fail(err) {
    if (failed || rec.state === 'inactive') return;
    failed = true;
    emit('error', { error: err });
  }

  function flush() {
    if (!pendingBytes) return;
    const blob = new env.Blob(pending, { type: rec.mimeType });
    pending = [];
    pendingBytes = 0;
    emit('dataavailable', { data: blob });
  }

  function requestData() {
    if (rec.state === 'recording') flush();
  }

  function start(timeslice = 1000) {
    if (rec.state !== 'inactive') throw new Error('recorder already started');
    if (!videoTracks.length) throw new Error('no video track to record');
    slice = Math.max(1, timeslice);
    rec.state = 'recording';
    stopping = null;
    boot().catch((err) => fail(err));
  }

  async function boot() {
    const { Muxer, StreamTarget } = await env.loadMuxer();
    source = env.makeVideo(videoTracks);
    await source.ready;
    if (rec.state !== 'recording') return;
    const width = even(source.width());
    const height = even(source.height());

    if (audioTracks.length && typeof env.AudioEncoder === 'function') {
      audio = await env.startAudio(audioTracks, onAudioBlock);
      if (rec.state !== 'recording') return;
    }

    muxer = new Muxer({
      target: new StreamTarget({
        // Streaming output only ever appends, so the position is always the running length.
        onData: (data, _position) => {
          pending.push(data.slice());
          pendingBytes += data.byteLength;
        },
      }),
      video: { codec: 'V_VP8', width, height, frameRate: FRAME_RATE },
      audio: audio ? { codec: 'A_OPUS', numberOfChannels: audio.channels, sampleRate: audio.sampleRate } : undefined,
      streaming: true,
      type: 'webm',
      firstTimestampBehavior: 'offset',
    });

    venc = new env.VideoEncoder({
      output: (chunk, meta) => { try { muxer.addVideoChunk(chunk, meta); } catch (err) { fail(err); } },
      error: (err) => fail(err),
    });
    venc.configure({
      codec: 'vp8', width, height, bitrate: videoBitsPerSecond, framerate: FRAME_RATE, latencyMode: 'realtime',
    });
    if (audio) {
      aenc = new env.AudioEncoder({
        output: (chunk, meta) => { try { muxer.addAudioChunk(chunk, meta); } catch (err) { fail(err); } },
        error: (err) => fail(err),
      });
      aenc.configure({ codec: 'opus', sampleRate: audio.sampleRate, numberOfChannels: audio.channels, bitrate: AUDIO_BITRATE });
    }
    t0 = env.now();
    sliceTimer = env.setInterval(flush, slice);
    frameTimer = env.setInterval(grabFrame, 1000 / FRAME_RATE);
    grabFrame();
  }

  // The last frame, at stop, is taken however far behind the encoder is: frames dropped while it
  // was behind must not end the picture before the sound.
  function grabFrame(last = false) {
    if (rec.state !== 'recording' || !venc || venc.state !== 'configured') return;
    if (!last && venc.encodeQueueSize > MAX_ENCODE_QUEUE) return;
    const us = Math.round((env.now() - t0) * 1000);
    if (us <= lastVideoUs) return;
    let frame;
    try {
      frame = env.makeFrame(source.video, us);
    } catch {
      return; // no picture yet (the element has not painted a frame)
    }
    lastVideoUs = us;
    try {
      venc.encode(frame, { keyFrame: frames % KEYFRAME_EVERY === 0 });
      frames++;
    } catch (err) {
      fail(err);
    } finally {
      frame.close();
    }
  }

  function onAudioBlock(planes, count) {
    if (rec.state !== 'recording' || !aenc || aenc.state !== 'configured' || !count) return;
    if (audioStartUs < 0) audioStartUs = Math.max(0, Math.round((env.now() - t0) * 1000));
    const us = audioStartUs + Math.round((audioSamples / audio.sampleRate) * 1e6);
    audioSamples += count;
    const data = new Float32Array(count * planes.length);
    planes.forEach((p, i) => data.set(p.subarray(0, count), i * count));
    let ad;
    try {
      ad = new env.AudioData({
        format: 'f32-planar', sampleRate: audio.sampleRate, numberOfFrames: count,
        numberOfChannels: planes.length, timestamp: us, data,
      });
      aenc.encode(ad);
    } catch (err) {
      fail(err);
    } finally {
      if (ad) ad.close();
    }
  }

  function stop() {
    if (rec.state === 'inactive') return;
    if (stopping) return;
    stopping = finish();
  }

  async function finish() {
    if (frameTimer !== null) env.clearInterval(frameTimer);
    frameTimer = null;
    grabFrame(true);
    if (audio) { try { audio.stop(); } catch { /* already stopped */ } }
    try {
      if (venc && venc.state === 'configured') await venc.flush();
      if (aenc && aenc.state === 'configured') await aenc.flush();
      if (muxer && !failed) muxer.finalize();
    } catch (err) {
      fail(err);
    }
    for (const enc of [venc, aenc]) {
      if (enc && enc.state !== 'closed') { try { enc.close(); } catch { /* closed */ } }
    }
    if (sliceTimer !== null) env.clearInterval(sliceTimer);
    sliceTimer = null;
    if (source) { try { source.dispose(); } catch { /* gone */ } }
    flush();
    rec.state = 'inactive';
    emit('stop', {});
  }

  /** Figures for diagnostics: frames encoded and audio samples taken. */
  rec.figures = () => ({ frames, audioSamples });
  return rec;
}
