// The page's one microphone stream in the microphone record: asking for it on the chosen
// device (the system default when that one is gone), a newer request superseding an older one,
// following its track's end, a device chosen while it is held, and its release.

import { MSG, notOpenedText } from './texts.js';
import { rebindCapture } from './capture.js';
import { populateMics } from './devices.js';

/** The error a request answers when a newer one took over. */
export function supersededError() {
  let err;
  try {
    err = new DOMException('microphone request superseded', 'AbortError');
  } catch {
    err = new Error('microphone request superseded');
    err.name = 'AbortError';
  }
  return err;
}

export function stopTracks(stream) {
  if (!stream || typeof stream.getTracks !== 'function') return;
  for (const t of stream.getTracks()) {
    try { t.stop(); } catch { /* already stopped */ }
  }
}

/** The constraints of a request for `deviceId` (any microphone when empty). */
export function audioConstraints(deviceId) {
  return { audio: deviceId ? { deviceId: { exact: deviceId } } : true };
}

/** Whether a cloud session is listening through the capture graph. */
export function voiceWithGraph(m) {
  return m.state.running && m.state.mode === 'voice' && !!m.graph.waNode;
}

// The stream for deviceId, the system default when that device fails (not when access is
// refused, nor once a newer request took over): { stream, fellBack }.
async function requestStream(m, my, deviceId) {
  try {
    return { stream: await m.media().getUserMedia(audioConstraints(deviceId)), fellBack: false };
  } catch (err) {
    if (!deviceId || my !== m.micReq || (err && err.name === 'NotAllowedError')) throw err;
    return { stream: await m.media().getUserMedia({ audio: true }), fellBack: true };
  }
}

/** Asks for the stream on the chosen device and holds it (the capture graph moves to it). */
export async function acquireMic(m) {
  const my = ++m.micReq;
  const select = m.sel();
  const deviceId = (select && select.value) || m.deps.settings.micId || '';
  const label = m.ui.getLabel();
  m.ui.setLabel(MSG.requesting);
  const restore = () => { if (my === m.micReq) m.ui.setLabel(label); };
  let got;
  try {
    got = await requestStream(m, my, deviceId);
  } catch (err) {
    restore();
    throw my === m.micReq ? err : supersededError();
  }
  const { stream, fellBack } = got;
  if (my !== m.micReq) {
    stopTracks(stream);
    throw supersededError();
  }
  const previous = m.micStream;
  m.micStream = stream;
  restore();
  if (!rebindCapture(m, stream)) m.diag('mic-rebind-failed');
  if (previous && previous !== stream) stopTracks(previous);
  watchMicTrack(m, stream);
  if (fellBack) m.ui.say(MSG.fellBack, true);
  populateMics(m);
  return stream;
}

/** A held stream's track ending mid-session switches to the system default, or says the microphone is gone. */
export function watchMicTrack(m, stream) {
  const track = stream && typeof stream.getAudioTracks === 'function' ? stream.getAudioTracks()[0] : null;
  if (!track || typeof track.addEventListener !== 'function') return;
  track.addEventListener('ended', async () => {
    if (stream !== m.micStream) return;
    m.diag('mic-ended', { running: !!m.state.running, mode: m.state.mode });
    if (!voiceWithGraph(m)) return;
    const select = m.sel();
    if (select) select.value = '';
    try {
      await acquireMic(m);
      m.ui.say(MSG.switchedDefault, true);
    } catch (err) {
      if (err && err.name === 'AbortError') return;
      m.ui.setLabel('microphone disconnected');
      m.ui.setListening(false);
      m.ui.say(MSG.disconnected, true);
    }
  });
}

/**
 * A device chosen in the select is saved; while a stream is held it is opened at once, and a
 * cloud session whose graph cannot move to it starts over.
 */
export async function onMicChange(m) {
  const select = m.sel();
  m.deps.setSetting('micId', select ? select.value : '');
  m.deps.saveSettings();
  if (!m.micStream) return;
  const label = m.ui.getLabel();
  try {
    const stream = await acquireMic(m);
    const live = stream.getAudioTracks().some((t) => t.readyState === 'live');
    if (voiceWithGraph(m) && (!live || m.graph.waSource?.mediaStream !== stream)) {
      m.diag('mic-restart-session');
      m.deps.stopTransport();
      m.deps.startVoice();
      return;
    }
    m.ui.setLabel(label);
    const { deps } = m;
    if (m.state.running && !m.graph.waNode && deps.hasRecognition && deps.hasRecognition() && deps.settings.micId) m.ui.say(MSG.basicDefaultOnly);
  } catch (err) {
    if (err && err.name === 'AbortError') return;
    m.ui.setLabel(label);
    m.ui.say(notOpenedText(err), true);
  }
}

/** Lets the stream go; a request still under way is superseded. */
export function releaseMic(m) {
  m.micReq++;
  stopTracks(m.micStream);
  m.micStream = null;
}
