// What the camera probe watches: the console mirrored into the probe log, the camera stream
// the app opened, its track as one line of text, and the overlay window's answer to a ping.
import { json } from './kit.js';
import { publish } from '../globals.js';

export function mirrorConsole(say) {
  ['log', 'warn', 'error'].forEach((level) => {
    const own = console[level];
    console[level] = (...args) => {
      try {
        say('[console.' + level + '] ' + args.map((a) => (a !== null && typeof a === 'object' ? json(a) : String(a))).join(' '));
      } catch { /* never raise */ }
      return own.apply(console, args);
    };
  });
  window.addEventListener('error', (ev) => {
    say('[console.uncaught] ' + (ev.message || '') + ' @ ' + (ev.filename || '') + ':' + (ev.lineno || 0));
  });
  window.addEventListener('unhandledrejection', (ev) => {
    const r = ev.reason;
    say('[console.unhandledrejection] ' + (r && r.message ? r.message : String(r)));
  });
}

export function trackText(stream) {
  const t = stream && stream.getVideoTracks ? stream.getVideoTracks()[0] : null;
  if (!t) return 'no-track';
  const s = typeof t.getSettings === 'function' ? t.getSettings() : {};
  const q = (v) => (v === undefined || v === null ? '?' : v);
  return 'state=' + t.readyState + ' muted=' + t.muted + ' ' + q(s.width) + 'x' + q(s.height) + '@' +
    (typeof s.frameRate === 'number' ? Math.round(s.frameRate) : '?') + 'fps label=' + json(t.label);
}

/** The app's camera picture: the hidden viewport's camFeed, else the last video stream opened. */
export function cameraTap(env) {
  let lastVideo = null;
  const md = navigator.mediaDevices;
  if (md && typeof md.getUserMedia === 'function') {
    const gum = md.getUserMedia.bind(md);
    md.getUserMedia = (c) => gum(c).then((s) => {
      if (s && s.getVideoTracks && s.getVideoTracks().length) lastVideo = s;
      return s;
    });
  }
  const shadowCam = () => {
    const vp = env.overlayViewport;
    const w = vp && typeof vp.open === 'function' ? vp.open() : null;
    return w ? w.document.getElementById('camFeed') : null;
  };
  const appStream = () => {
    const cam = shadowCam();
    return (cam && cam.srcObject) || lastVideo;
  };
  return { shadowCam, appStream };
}

export function watchTrack(say, name, stream) {
  const t = stream && stream.getVideoTracks ? stream.getVideoTracks()[0] : null;
  if (!t) return;
  ['mute', 'unmute', 'ended'].forEach((ev) => {
    t.addEventListener(ev, () => { say(name + ' track event: ' + ev); });
  });
}

/** Both save hooks replaced, so no native save dialog opens during the run. */
export function probeSaveHooks(say) {
  let streamed = 0;
  publish('KV_STREAM_SAVE', {
    begin: (name) => { say('stream begin ' + name); return Promise.resolve('/probe/' + name); },
    chunk: (blob) => { streamed += (blob && (blob.size || blob.byteLength)) || 0; return Promise.resolve(); },
    end: () => { say('stream saved bytes=' + streamed); return Promise.resolve('/probe/done'); },
    abort: () => Promise.resolve(),
  });
  publish('KV_NATIVE_SAVE', (blob) => {
    say('recorded blob bytes=' + (blob ? blob.size : 0) + ' type=' + (blob ? blob.type : ''));
    return Promise.resolve(true);
  });
}

/** Pings the overlay window and writes its answer (or that none came within 2.5 s). */
export function overlaySnapshot(D, say, tag) {
  if (typeof D.emitTo !== 'function' || typeof D.listen !== 'function') return Promise.resolve(say(tag + ' overlay: emit failed'));
  return new Promise((resolve) => {
    let done = false;
    let unlisten = null;
    const finish = (line) => {
      if (done) return;
      done = true;
      say(tag + line);
      if (typeof unlisten === 'function') try { unlisten(); } catch { /* gone */ }
      resolve();
    };
    Promise.resolve(D.listen('kv:selftest-pong', (ev) => { finish(' overlay: ' + json(ev && ev.payload)); }))
      .then((u) => { unlisten = u; return D.emitTo('overlay', 'kv:selftest-ping', { tag }); })
      .catch(() => { finish(' overlay: emit failed'); });
    setTimeout(() => { finish(' overlay: PING TIMEOUT'); }, 2500);
  });
}
