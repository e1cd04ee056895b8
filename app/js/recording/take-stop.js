// Stopping a take: the stop asked for (or forced by a failure), the current recorder's stop
// that finalises its part and waits for every other part, and the end that gives back the
// microphone and tells the page. DOM-free: works on the take's record (take-record.js).

import { TEXT, errMessage } from './take-texts.js';
import { advanced, paint, stopTimer } from './take-record.js';
import { finishPart } from './take-finish.js';

export function stopRecording(t) {
  if (t.phase === 'idle' || t.phase === 'saving') return;
  if (t.phase === 'starting') {
    t.request++;
    t.phase = 'saving';
    paint(t);
    stopTimer(t);
    return;
  }
  t.phase = 'saving';
  paint(t);
  stopTimer(t);
  const rec = t.mediaRec;
  if (rec && rec.state !== 'inactive') {
    try {
      rec.stop();
    } catch (err) {
      console.error(err);
      if (!t.stopWork && t.current) t.stopWork = onRecorderStop(t, t.current);
    }
  } else if (t.current && !t.stopWork) {
    t.stopWork = onRecorderStop(t, t.current);
  }
}

/** Finishes one part; a close that failed while the take records stops the take. */
export async function finalizePart(t, part) {
  try {
    if (await finishPart(t, part)) stopRecording(t);
  } finally {
    advanced(t);
  }
}

/** The current recorder stopped: its part is finished, then every other, then the take ends. */
export async function onRecorderStop(t, part) {
  try {
    await finalizePart(t, part);
  } catch (err) {
    if (!t.failure) t.failure = TEXT.finishFailed + errMessage(err);
  }
  if (t.rotationWork) await t.rotationWork.catch(() => {});
  while (t.parts.size) await Promise.all([...t.parts]);
  finishRecordingUI(t);
}

export function finishRecordingUI(t) {
  const { deps, ui } = t;
  deps.dispatch('kv-recording-end');
  for (const fn of t.trackCleanup.splice(0)) {
    try { fn(); } catch { /* listener gone */ }
  }
  if (t.mixed) {
    for (const track of t.mixed.getAudioTracks()) {
      try { track.stop(); } catch { /* stopped */ }
    }
  }
  t.mixed = null;
  if (t.ownMic && !deps.mic.inUse(t.ownMic)) deps.mic.release(t.ownMic);
  t.ownMic = null;
  t.mediaRec = null;
  t.current = null;
  ui.recButtonOn(false);
  stopTimer(t);
  t.phase = 'idle';
  paint(t);
  ui.recording(false);
  ui.hint(deps.camera.resLabel());
  if (t.failure) ui.message(t.failure + TEXT.remains, true);
  else ui.status(ui.statusText() || TEXT.ready);
}

/** The page was hidden: ask the recorder for what it holds, so the stored part is complete. */
export function onHidden(t) {
  if (t.phase !== 'recording' || !t.mediaRec) return;
  try { t.mediaRec.requestData(); } catch { /* nothing held */ }
}
