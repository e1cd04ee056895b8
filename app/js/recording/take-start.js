// Starting a take: storage first (while the click still counts as a gesture), then the
// microphone, the mixed stream and the first part's recorder; a stop asked for meanwhile gives
// it all up. Then the take's clock runs. DOM-free: works on the take's record (take-record.js).

import { TEXT, errMessage } from './take-texts.js';
import { clockLabel, fileName, liveAudio, liveVideo, paint, resetParts, stopTimer, takeBase } from './take-record.js';
import { beginRecorder } from './take-parts.js';
import { finishRecordingUI, stopRecording } from './take-stop.js';

const TICK_MS = 500;

export async function startRecording(t) {
  if (t.phase !== 'idle') return;
  const { deps, ui } = t;
  const cam = deps.camera.stream();
  if (!liveVideo(cam)) {
    ui.message(TEXT.chooseCamera, true);
    return;
  }
  const my = ++t.request;
  t.phase = 'starting';
  t.failure = '';
  paint(t);
  t.mime = deps.recorder.mime;
  t.ext = deps.recorder.ext;
  t.base = takeBase(deps.scriptName(), deps.now());
  resetParts(t);

  const current = () => my === t.request && t.phase === 'starting';
  if (!(await openSink(t, current))) return;
  try {
    await mixAndRecord(t, cam, current);
  } catch (err) {
    if (my === t.request) t.failure = (err && err.message) || TEXT.couldNotStart;
    const s = t.sink;
    t.sink = null;
    await deps.sinks.discardRecordingSink(s);
    finishRecordingUI(t);
    return;
  }
  goLive(t);
}

// The first part's sink; false when the take ends here (storage refused, cancelled, or stopped).
async function openSink(t, current) {
  const { deps, ui } = t;
  let sink;
  try {
    sink = await (deps.destination() === 'library'
      ? deps.sinks.makeLibrarySink(fileName(t))
      : deps.sinks.makeSink(fileName(t)));
  } catch (err) {
    t.phase = 'idle';
    paint(t);
    ui.message(TEXT.cannotOpen + errMessage(err), true);
    return false;
  }
  if (!current()) {
    await deps.sinks.discardRecordingSink(sink);
    finishRecordingUI(t);
    return false;
  }
  if (sink && sink.cancelled) {
    finishRecordingUI(t);
    return false;
  }
  t.sink = sink || null;
  return true;
}

// The microphone (opened when voice tracking has none live), the mixed stream whose ended
// tracks stop the take, and the first recorder. Throws what stopped the start.
async function mixAndRecord(t, cam, current) {
  const { deps } = t;
  let micStream = deps.mic.stream();
  if (!liveAudio(micStream)) {
    micStream = await deps.mic.acquire();
    t.ownMic = micStream;
  }
  if (!current()) throw new Error(TEXT.cancelled);
  const camNow = deps.camera.stream();
  if (camNow !== cam || !liveVideo(camNow)) throw new Error(TEXT.camGone);
  if (!liveAudio(micStream)) throw new Error(TEXT.needMic);

  const audio = micStream.getAudioTracks().filter((tr) => tr.readyState === 'live').map((tr) => tr.clone());
  t.mixed = deps.makeStream([...cam.getVideoTracks(), ...audio]);
  for (const track of t.mixed.getTracks()) {
    const onEnded = () => {
      if (t.phase !== 'recording' && t.phase !== 'starting') return;
      t.failure = TEXT.trackEnded;
      stopRecording(t);
    };
    track.addEventListener('ended', onEnded);
    t.trackCleanup.push(() => track.removeEventListener('ended', onEnded));
  }
  t.start = deps.now();
  if (!beginRecorder(t, t.mixed, t.mime)) throw new Error(t.failure || TEXT.unsupported);
}

function goLive(t) {
  const { deps, ui } = t;
  t.phase = 'recording';
  paint(t);
  deps.dispatch('kv-recording-start');
  try { ui.closeStudio(); } catch (err) { console.error(err); }
  ui.recButtonOn(true);
  ui.recording(true);
  stopTimer(t);
  t.timer = deps.setInterval(() => tick(t), TICK_MS);
  tick(t);
}

function tick(t) {
  const label = clockLabel(t.deps.now() - t.start);
  const res = t.deps.camera.resLabel();
  t.ui.time(label);
  t.ui.hint(`recording ${label}${res ? ` · ${res}` : ''}`);
  t.ui.setupLabel(`■ ${label}`);
  t.ui.status(`Recording · ${label}`);
}
