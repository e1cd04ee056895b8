// Steps 2 and 3: the microphone's level meter and the camera check. One media request per
// attempt; an answer for an old attempt stops its tracks at once, so a permission prompt
// answered after the user moved on starts nothing nobody sees.
import { el } from '../dom/el.js';
import { cameraTrouble } from '../recording/camera-trouble.js';
import { micTrouble } from '../voice/mic/trouble.js';
import { permissionHelp } from './onboarding-texts.js';
import { command, diag, onCleanup, signedInWorkspace } from './onboarding-run.js';
import { stepCard } from './onboarding-cards.js';
import { createAttempts, isCurrent, levelPercent, nextAttempt } from './media-attempts.js';
import { messageLine, say } from './rich-text.js';

const CAMERA_OFF = '<b>Camera access is off.</b> Prompting works without it; recording with the camera does not. ';

function stopTracks(stream) {
  for (const t of stream.getTracks()) t.stop();
}

function request(o, again) {
  const md = navigator.mediaDevices;
  if (!md || typeof md.getUserMedia !== 'function') {
    return Promise.reject(Object.assign(new Error('no media devices'), { name: 'NotSupportedError' }));
  }
  // Try again after a refusal asks anew: the refusal is Orlavoce's own setting, and the program
  // would otherwise keep answering no without asking.
  const asked = again ? command('request_media_permission', { kind: o.kind, again: true }) : Promise.resolve();
  return asked.then(() => md.getUserMedia(o.constraints));
}

/**
 * o: kind ('audio'|'video'), diagName, constraints, msg and retry (the card's line and button),
 * asking (the text while asking), explain(error) → markup, started(stream, line) → stop function.
 */
function mediaCheck(run, o) {
  const attempts = createAttempts();
  const live = { stream: null, stopExtra: null };
  const stopAll = () => {
    nextAttempt(attempts);
    if (live.stopExtra) {
      try {
        live.stopExtra();
      } catch {
        // what it stops is gone with the step either way
      }
      live.stopExtra = null;
    }
    if (live.stream) {
      stopTracks(live.stream);
      live.stream = null;
    }
  };
  onCleanup(run, stopAll);
  const ask = (again) => {
    stopAll();
    const mine = attempts.n;
    o.retry.hidden = true;
    say(o.msg, o.asking, true);
    o.msg.className = 'kv-ob-msg';
    if (!signedInWorkspace(run)) return;
    request(o, again === true).then((s) => {
      if (!isCurrent(attempts, mine)) {
        stopTracks(s);
        diag(run, 'late-stream-stopped', { kind: o.kind });
        return;
      }
      live.stream = s;
      live.stopExtra = o.started(s, o.msg) || null;
    }, (e) => {
      if (!isCurrent(attempts, mine)) return;
      diag(run, o.diagName, { ok: false, errorName: (e && e.name) || 'Error' });
      say(o.msg, o.explain(e), false);
      o.retry.hidden = false;
    });
  };
  o.retry.addEventListener('click', () => ask(true));
  ask(false);
}

function retryButton() {
  const retry = el('button', { type: 'button', id: 'kv-ob-retry', text: 'Try again' });
  retry.hidden = true;
  return retry;
}

// No microphone at all reads as refused access unless told apart; only a refusal is the setting's.
function micExplain(e) {
  const t = micTrouble(e);
  return '<b>' + t.title + '</b> ' + t.detail + (t.kind === 'refused' ? ' ' + permissionHelp('Microphone') : '');
}

// The meter: on every animation frame the RMS of the analyser's bytes; "Heard you" once it
// has passed 8 percent.
function startMeter(run, stream, line, level) {
  const AC = window.AudioContext || window.webkitAudioContext;
  const ctx = new AC();
  const analyser = ctx.createAnalyser();
  analyser.fftSize = 512;
  ctx.createMediaStreamSource(stream).connect(analyser);
  const buf = new Uint8Array(512);
  let best = 0;
  let frameId = 0;
  say(line, 'Microphone on — say something.', true);
  line.className = 'kv-ob-msg';
  diag(run, 'mic', { ok: true });
  const tick = () => {
    analyser.getByteTimeDomainData(buf);
    const pct = levelPercent(buf);
    level.style.width = pct + '%';
    if (pct > best) {
      best = pct;
      if (best > 8) say(line, 'Heard you. The microphone works.', true);
    }
    frameId = requestAnimationFrame(tick);
  };
  tick();
  return () => {
    cancelAnimationFrame(frameId);
    try {
      ctx.close();
    } catch {
      // a context already closed
    }
  };
}

export function stepMicrophone(run) {
  const level = el('div', { id: 'kv-ob-level' });
  const msg = messageLine();
  const retry = retryButton();
  stepCard(run, 'Can we hear you?', [
    el('p', { text: 'Voice tracking listens through your microphone. Say something and watch the meter move.' }),
    el('div', { className: 'kv-ob-meter' }, [level]),
    msg,
    el('div', { className: 'kv-ob-row' }, [retry]),
  ]);
  mediaCheck(run, {
    kind: 'audio', diagName: 'mic', constraints: { audio: true }, msg, retry,
    asking: 'Asking for the microphone…',
    explain: micExplain,
    started: (stream, line) => startMeter(run, stream, line, level),
  });
}

// No camera, a busy one and refused access are told apart by the page's camera classifier; a
// refusal says what still works, and where the setting is changed.
function cameraExplain(e) {
  const t = cameraTrouble(e, { desktop: true });
  if (t.kind === 'refused') return CAMERA_OFF + permissionHelp('Camera');
  return '<b>' + t.title + '</b> ' + t.detail;
}

function playCamera(run, video, stream, line) {
  video.srcObject = stream;
  video.addEventListener('playing', function once() {
    video.removeEventListener('playing', once);
    say(line, 'Camera works (' + video.videoWidth + '×' + video.videoHeight + ').', true);
    diag(run, 'camera', { ok: true, width: video.videoWidth, height: video.videoHeight });
  });
  Promise.resolve(video.play()).catch(() => {});
  return () => { video.srcObject = null; };
}

export function stepCamera(run) {
  const video = el('video', { id: 'kv-ob-cam', playsinline: '' });
  video.muted = true;
  video.autoplay = true;
  const msg = messageLine();
  const retry = retryButton();
  stepCard(run, 'Camera check', [
    el('p', { text: 'Recording puts your script over your own camera feed so you read at the lens. Skip this if you only prompt.' }),
    video, msg, el('div', { className: 'kv-ob-row' }, [retry]),
  ]);
  mediaCheck(run, {
    kind: 'video', diagName: 'camera', constraints: { video: { width: { ideal: 1280 } } }, msg, retry,
    asking: 'Asking for the camera…',
    explain: cameraExplain,
    started: (stream, line) => playCamera(run, video, stream, line),
  });
}
