// The parts of a take: one recorder per part, its chunks written to the part's sink or held in
// memory, and the split into a next part once a library part or a held part passes its cap.
// DOM-free: works on the take's record (take-record.js).

import { TEXT, errMessage, longTakeText } from './take-texts.js';
import { advanced, caps, fileName } from './take-record.js';
import { finalizePart, onRecorderStop, stopRecording } from './take-stop.js';

const VIDEO_BITRATE = 6000000;
const TIMESLICE_MS = 1000;

/** Starts a recorder on `mixed` for the take's current part; false when it cannot. */
export function beginRecorder(t, mixed, mime) {
  let rec;
  try {
    rec = t.deps.recorder.create(mixed, mime, VIDEO_BITRATE);
  } catch {
    t.ui.message(TEXT.unsupported, true);
    return false;
  }
  const part = {
    rec, sink: t.sink, chunks: [], bytes: 0, n: t.part, name: fileName(t), start: t.deps.now(), noRotate: false,
  };
  rec.ondataavailable = (ev) => onChunk(t, part, ev && ev.data);
  rec.onstop = () => onPartStopped(t, part);
  rec.onerror = () => {
    if (t.mediaRec !== rec) return;
    t.failure = TEXT.recorderError;
    stopRecording(t);
  };
  try {
    rec.start(TIMESLICE_MS);
  } catch (err) {
    t.failure = errMessage(err);
    return false;
  }
  makeCurrent(t, part);
  return true;
}

function makeCurrent(t, part) {
  t.mediaRec = part.rec;
  t.chunks = part.chunks;
  t.current = part;
}

// The current part's stop ends the take; a part rotated away is only finalised.
function onPartStopped(t, part) {
  if (t.mediaRec === part.rec) {
    const work = onRecorderStop(t, part);
    t.stopWork = work;
    work.finally(() => { if (t.stopWork === work) t.stopWork = null; });
  } else {
    const work = finalizePart(t, part).catch((err) => console.error(err));
    t.parts.add(work);
    work.finally(() => t.parts.delete(work));
  }
}

function onChunk(t, part, blob) {
  if (!blob || !blob.size) return;
  advanced(t);
  part.bytes += blob.size;
  const isCurrent = t.mediaRec === part.rec;
  if (isCurrent) t.bytes = part.bytes;
  if (part.sink) {
    writeChunk(t, part, blob);
    if (isCurrent && part.sink.library && part.bytes > caps(t).library) rotatePart(t, part);
    return;
  }
  part.chunks.push(blob);
  if (!isCurrent) return;
  const c = caps(t);
  if (!t.warned && part.bytes > c.warn) {
    t.warned = true;
    t.ui.message(longTakeText(t.part));
  }
  if (part.bytes > c.memory) rotatePart(t, part);
}

// A write that fails stops the take, once per part.
function writeChunk(t, part, blob) {
  let p;
  try {
    p = Promise.resolve(part.sink.write(blob));
  } catch (err) {
    p = Promise.reject(err);
  }
  p.then(() => advanced(t), (err) => {
    if (part.writeFailed) return;
    part.writeFailed = true;
    t.failure = TEXT.writeFailed + errMessage(err);
    stopRecording(t);
  });
}

/** Moves the take on to its next part; the work of one split at a time. */
export function rotatePart(t, part) {
  if (t.rotating || part.noRotate || t.phase !== 'recording' || t.mediaRec !== part.rec) return t.rotationWork;
  t.rotating = true;
  t.multi = true;
  const work = nextPart(t, part).finally(() => {
    t.rotating = false;
    if (t.rotationWork === work) t.rotationWork = null;
  });
  t.rotationWork = work;
  return work;
}

async function nextPart(t, part) {
  const { sinks } = t.deps;
  const oldPart = t.part;
  let next = null;
  try {
    t.part = part.n + 1;
    if (part.sink && part.sink.library) next = await sinks.makeLibrarySink(fileName(t));
    if (t.phase !== 'recording' || t.failure || !t.mixed || t.mediaRec !== part.rec) {
      t.part = oldPart;
      await sinks.discardRecordingSink(next);
      return;
    }
    t.sink = next;
    t.warned = false;
    if (!beginRecorder(t, t.mixed, part.rec.mimeType || t.mime)) {
      // The current part keeps recording, and is not split again.
      t.sink = part.sink;
      t.part = part.n;
      makeCurrent(t, part);
      part.noRotate = true;
      await sinks.discardRecordingSink(next);
      return;
    }
    t.bytes = 0;
    t.diag('recording-part', { part: t.part });
    try {
      if (part.rec.state !== 'inactive') part.rec.stop();
    } catch (err) {
      console.error(err);
    }
  } catch {
    t.part = oldPart;
    part.noRotate = true;
    if (t.phase === 'recording' && t.mediaRec === part.rec) t.ui.message(TEXT.nextPartFailed, true);
    if (next && t.sink !== next) await sinks.discardRecordingSink(next);
  }
}
