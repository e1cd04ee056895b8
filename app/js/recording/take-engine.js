// The take engine: starts a take (storage first, while the click still counts as a gesture),
// records it part by part, splits long takes, finalises every part and reports the end only
// when all of it is stored. Phases: idle → starting → recording → saving → idle.
// Its record is take-record.js; the start is take-start.js, the parts and their split
// take-parts.js, finishing a part take-finish.js, the stop and the end take-stop.js, and the
// words take-texts.js.
//
// DOM-free. deps:
//   now(), setInterval, clearInterval, dispatch(eventName), uuid(), diagEvent(kind, detail)
//   camera: { stream(), resLabel() }
//   mic: { stream(), acquire() -> promise of a stream, inUse(stream) (voice tracking runs on it), release(stream) }
//   recorder: { mime, ext, create(stream, mime, videoBitsPerSecond) }   (recorder-choice.js)
//   sinks: createSinks(...) result; takes() -> {putTake, saveVideoBlob} or null
//   destination() -> "library" | "file"; scriptName() -> the active script's name or ''
//   nativeSave() -> KV_NATIVE_SAVE or null (its answer: { saved: path }, { cancelled: true } or false);
//   download(blob, name); cap() -> KV_REC_CAP or undefined
//   makeStream(tracks), makeBlob(parts, type)
//   ui: { message(text, bad), status(text), statusText(), paint(), closeStudio(), recording(on),
//         time(label), hint(text), setupLabel(text), recButtonOn(on) }

import { createTakeRecord, fileName, settled, snapshot } from './take-record.js';
import { startRecording } from './take-start.js';
import { beginRecorder, rotatePart } from './take-parts.js';
import { finalizePart, onHidden, stopRecording } from './take-stop.js';

export { TEXT } from './take-texts.js';
export { takeBase, clockLabel, partCaps } from './take-record.js';

export function createTakeEngine(deps) {
  const t = createTakeRecord(deps);
  return {
    startRecording: () => startRecording(t),
    stopRecording: () => stopRecording(t),
    onHidden: () => onHidden(t),
    beginRecorder: (mixed, mime) => beginRecorder(t, mixed, mime),
    rotatePart: (part) => rotatePart(t, part),
    finalizePart: (part) => finalizePart(t, part),
    fileName: () => fileName(t),
    get phase() { return t.phase; },
    get failure() { return t.failure; },
    get bytes() { return t.bytes; },
    /** A count that grows as the take is recorded and saved; unchanged means stuck. */
    get progress() { return t.progress; },
    get part() { return t.part; },
    /** Where the take stands: the developer hook's view of its parts and recorder. */
    snapshot: () => snapshot(t),
    /** Settles when the take's last stop work is done (tests and the close guard). */
    settled: () => settled(t),
  };
}
