// The take's record: its phase, the current part and recorder, the mixed stream, the work still
// running, and the small operations every step of a take uses on it (its file name, its caps,
// the progress count, the timer). DOM-free: deps as createTakeEngine takes them.

const LIBRARY_CAP = 134217728;
const MEMORY_WARN = 734003200;
const MEMORY_CAP = 1468006400;

/** The take's base name: the script's name made safe for a file name, then the UTC time. */
export function takeBase(scriptName, nowMs) {
  const kept = String(scriptName || 'orlavoce')
    .replace(/[^\p{L}\p{N}_\s-]/gu, '')
    .trim()
    .replace(/\s+/g, '-');
  const cut = Array.from(kept).slice(0, 60).join('');
  const stamp = new Date(nowMs).toISOString().slice(0, 19).replace(/[:T]/g, '-');
  return `${cut || 'orlavoce'}-${stamp}`;
}

/** Elapsed whole seconds as mm:ss (minutes not capped). */
export function clockLabel(ms) {
  const t = Math.max(0, Math.floor(ms / 1000));
  return `${String(Math.floor(t / 60)).padStart(2, '0')}:${String(t % 60).padStart(2, '0')}`;
}

export function partCaps(cap) {
  if (typeof cap === 'number' && Number.isFinite(cap) && cap > 0) {
    return { library: cap, warn: 0.6 * cap, memory: cap };
  }
  return { library: LIBRARY_CAP, warn: MEMORY_WARN, memory: MEMORY_CAP };
}

/** A part's file name: the take's base, "-partN" once the take is split, the extension. */
export const partFileName = (base, multi, part, ext) => `${base}${multi ? `-part${part}` : ''}.${ext}`;

const live = (tracks) => tracks.some((tr) => tr.readyState === 'live');
export const liveVideo = (s) => Boolean(s && live(s.getVideoTracks()));
export const liveAudio = (s) => Boolean(s && live(s.getAudioTracks()));

export function createTakeRecord(deps) {
  return {
    deps,
    ui: deps.ui,
    diag: deps.diagEvent || (() => {}),
    phase: 'idle', // idle → starting → recording → saving → idle
    failure: '',
    request: 0, // counts starts and stops asked for; a start that is no longer the latest gives up
    start: 0,
    timer: null,
    mediaRec: null, // the current part's recorder
    chunks: null,
    mixed: null, // the camera's video and clones of the microphone's audio
    ownMic: null, // the microphone stream the take opened itself
    trackCleanup: [],
    stopWork: null, // the current recorder's stop: finalising, then the end of the take
    base: '',
    ext: 'webm',
    mime: '',
    part: 1,
    multi: false,
    sink: null,
    bytes: 0,
    warned: false,
    rotating: false,
    rotationWork: null,
    parts: new Set(), // finalising work of parts rotated away
    current: null, // the current part: { rec, sink, chunks, bytes, n, name, start, noRotate }
    progress: 0,
  };
}

/** Clears what the last take left for a new one. */
export function resetParts(t) {
  Object.assign(t, { part: 1, bytes: 0, warned: false, multi: false, rotating: false, rotationWork: null });
  t.parts = new Set();
}

export const caps = (t) => partCaps(t.deps.cap ? t.deps.cap() : undefined);
export const fileName = (t) => partFileName(t.base, t.multi, t.part, t.ext);

// Grows whenever the take gets further: a chunk arrives, a chunk is stored, a part is
// finished. The close guard waits while it grows.
export const advanced = (t) => { t.progress += 1; };

export function paint(t) {
  try { t.ui.paint(); } catch (err) { console.error(err); }
}

export function stopTimer(t) {
  if (t.timer !== null) t.deps.clearInterval(t.timer);
  t.timer = null;
}

/** Where the take stands: the developer hook's view of its parts and recorder. */
export const snapshot = (t) => ({
  part: t.part,
  bytes: t.bytes,
  rotating: t.rotating,
  multi: t.multi,
  library: Boolean(t.sink && t.sink.library),
  recorder: t.mediaRec ? t.mediaRec.state : 'inactive',
});

/** Settles when the take's last stop work is done (tests and the close guard). */
export async function settled(t) {
  while (t.stopWork || t.rotationWork || t.parts.size) {
    await Promise.all([t.stopWork, t.rotationWork, ...t.parts].filter(Boolean).map((p) => p.catch(() => {})));
  }
}
