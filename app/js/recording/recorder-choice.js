// Which recorder a take uses, and the web view's objects behind the WebCodecs one.
//
// The web view's MediaRecorder is used only where WebCodecs is missing: in Debian 12's
// WebKitGTK it offers MP4 alone and hands out empty video chunks, while WebCodecs encodes VP8
// and Opus in real time.

import { CODEC_MIME, codecRecorderAvailable, createCodecRecorder, WORKLET_MODULE } from './codec-recorder.js';

const MIME_ORDER = Object.freeze([
  'video/mp4;codecs=avc1,mp4a.40.2',
  'video/mp4',
  'video/webm;codecs=vp9,opus',
  'video/webm;codecs=vp8,opus',
  'video/webm',
]);

/** The first type the web view's recorder supports, or '' for its default. */
function mediaRecorderMime(MR) {
  if (!MR || typeof MR.isTypeSupported !== 'function') return '';
  for (const t of MIME_ORDER) {
    try {
      if (MR.isTypeSupported(t)) return t;
    } catch {
      // a type the check cannot read counts as unsupported
    }
  }
  return '';
}

const extensionFor = (mime) => (String(mime).includes('mp4') ? 'mp4' : 'webm');

function browserEnv(g) {
  const doc = g.document;
  return {
    VideoEncoder: g.VideoEncoder,
    AudioEncoder: g.AudioEncoder,
    AudioData: g.AudioData,
    Blob: g.Blob,
    loadMuxer: () => import('../../webm-muxer.mjs'),
    now: () => g.performance.now(),
    setInterval: (fn, ms) => g.setInterval(fn, ms),
    clearInterval: (h) => g.clearInterval(h),
    makeVideo(tracks) {
      const video = doc.createElement('video');
      video.muted = true;
      video.playsInline = true;
      video.setAttribute('aria-hidden', 'true');
      // Off screen but in the document, so the web view keeps painting its frames.
      video.style.cssText = 'position:fixed;left:-20000px;top:0;width:2px;height:2px;opacity:0;pointer-events:none';
      video.srcObject = new g.MediaStream(tracks);
      (doc.body || doc.documentElement).appendChild(video);
      const ready = new Promise((resolve, reject) => {
        const timer = g.setTimeout(() => reject(new Error('the camera picture did not start')), 8000);
        const check = () => {
          if (video.videoWidth > 0 && video.videoHeight > 0) {
            g.clearTimeout(timer);
            resolve();
          }
        };
        video.addEventListener('loadedmetadata', check);
        video.addEventListener('playing', check);
        video.play().then(check, () => {});
        check();
      });
      let canvas = null;
      return {
        video,
        ready,
        width: () => video.videoWidth,
        height: () => video.videoHeight,
        canvas: () => {
          if (!canvas) canvas = doc.createElement('canvas');
          return canvas;
        },
        dispose() {
          try { video.pause(); } catch { /* gone */ }
          video.srcObject = null;
          video.remove();
        },
      };
    },
    makeFrame(video, timestamp) {
      return new g.VideoFrame(video, { timestamp });
    },
    async startAudio(tracks, onBlock) {
      const Ctx = g.AudioContext || g.webkitAudioContext;
      // Opus takes 48 kHz (the microphone here runs at 44.1 kHz): the context resamples.
      const ctx = new Ctx({ sampleRate: 48000 });
      try {
        if (ctx.state === 'suspended') await ctx.resume().catch(() => {});
        await ctx.audioWorklet.addModule(WORKLET_MODULE);
        const src = ctx.createMediaStreamSource(new g.MediaStream(tracks));
        const channels = tracks[0].getSettings?.().channelCount === 2 ? 2 : 1;
        const node = new g.AudioWorkletNode(ctx, 'orlavoce-take-audio', {
          numberOfInputs: 1, numberOfOutputs: 1, channelCount: channels, channelCountMode: 'explicit',
          processorOptions: { channels },
        });
        const silent = ctx.createGain();
        silent.gain.value = 0;
        node.port.onmessage = (ev) => {
          const d = ev.data;
          if (d && Array.isArray(d.planes)) onBlock(d.planes, d.frames);
        };
        src.connect(node);
        node.connect(silent);
        silent.connect(ctx.destination);
        return {
          sampleRate: ctx.sampleRate,
          channels,
          stop() {
            try { node.port.postMessage('stop'); } catch { /* closed */ }
            for (const n of [src, node, silent]) { try { n.disconnect(); } catch { /* not connected */ } }
            ctx.close().catch(() => {});
          },
        };
      } catch (err) {
        ctx.close().catch(() => {});
        throw err;
      }
    },
  };
}

/**
 * The recorder a take uses here: {mime, ext, create(stream, mime, bitrate)}.
 * `create` throws as the web view's recorder does when it cannot record.
 */
export function chooseRecorder(g = globalThis) {
  if (codecRecorderAvailable(g)) {
    const env = browserEnv(g);
    return {
      kind: 'codecs',
      mime: CODEC_MIME,
      ext: 'webm',
      create: (stream, _mime, videoBitsPerSecond) => createCodecRecorder(stream, { videoBitsPerSecond, env }),
    };
  }
  const MR = g.MediaRecorder;
  const mime = mediaRecorderMime(MR);
  return {
    kind: 'media-recorder',
    mime,
    ext: extensionFor(mime),
    create(stream, type, videoBitsPerSecond) {
      if (typeof MR !== 'function') throw new Error('Recording is not supported in this browser.');
      return type ? new MR(stream, { mimeType: type, videoBitsPerSecond }) : new MR(stream);
    },
  };
}
