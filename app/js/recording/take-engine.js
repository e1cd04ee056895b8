// The take engine: starts a take (storage first, while the click still counts as a gesture),
// records it part by part, splits long takes, finalises every part and reports the end only
// when all of it is stored. Phases: idle → starting → recording → saving → idle.
//
// DOM-free. deps:
//   now(), setInterval, clearInterval, dispatch(eventName), uuid(), diagEvent(kind, detail)
//   camera: { stream(), resLabel() }
//   mic: { stream(), acquire() -> promise of a stream, inUse(stream) (voice tracking runs on it), release(stream) }
//   recorder: { mime, ext, create(stream, mime, videoBitsPerSecond) }   (recorder-choice.js)
//   sinks: createSinks(...) result; takes() -> {putTake, saveVideoBlob} or null
//   destination() -> "library" | "file"; scriptName() -> the active script's name or ''
//   nativeSave() -> OV_NATIVE_SAVE or null (its answer: { saved: path }, { cancelled: true } or false);
//   download(blob, name); cap() -> OV_REC_CAP or undefined
//   ui: { message(text, bad), status(text), statusText(), paint(), closeStudio(), recording(on),
//         time(label), hint(text), setupLabel(text), recButtonOn(on) }

const VIDEO_BITRATE = 6000000;
const TIMESLICE_MS = 1000;
const TICK_MS = 500;
const LIBRARY_CAP = 134217728;
const MEMORY_WARN = 734003200;
const MEMORY_CAP = 1468006400;
const MIB = 1048576;

export const TEXT = Object.freeze({
  chooseCamera: 'Choose a camera first.',
  cannotOpen: 'Cannot open recording storage: ',
  cancelled: 'Recording cancelled.',
  camGone: 'Camera disconnected before recording started.',
  needMic: 'Microphone access is required to record sound.',
  unsupported: 'Recording is not supported in this browser.',
  couldNotStart: 'Could not start recording.',
  trackEnded: 'Camera or microphone disconnected. The take was stopped; check it before using.',
  writeFailed: 'Storage write failed: ',
  recorderError: 'The camera recorder reported an error. Check the saved take before continuing.',
  finishFailed: 'Could not finish saving: ',
  noData: 'No video data was captured.',
  remains: ' Any available data remains in Recordings.',
  ready: 'Ready to record',
  nextPartFailed: 'Could not open storage for the next part; the current part keeps recording.',
  libraryRecordFailed: 'Video saved to your file, but could not add it to the library.',
});

const errMessage = (err) => (err && err.message ? err.message : String(err));
const live = (tracks) => tracks.some((t) => t.readyState === 'live');
const liveVideo = (s) => Boolean(s && live(s.getVideoTracks()));
const liveAudio = (s) => Boolean(s && live(s.getAudioTracks()));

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

export function createTakeEngine(deps) {
  const ui = deps.ui;
  const diag = deps.diagEvent || (() => {});
  const t = {
    phase: 'idle',
    failure: '',
    request: 0,
    start: 0,
    timer: null,
    mediaRec: null,
    chunks: null,
    mixed: null,
    ownMic: null,
    trackCleanup: [],
    stopWork: null,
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
    parts: new Set(),
    current: null,
    progress: 0,
  };

  const caps = () => partCaps(deps.cap ? deps.cap() : undefined);
  const fileName = () => `${t.base}${t.multi ? `-part${t.part}` : ''}.${t.ext}`;
  const setFailure = (text) => { t.failure = text; };

  function paint() {
    try { ui.paint(); } catch (err) { console.error(err); }
  }

  function stopTimer() {
    if (t.timer !== null) deps.clearInterval(t.timer);
    t.timer = null;
  }

  function tick() {
    const label = clockLabel(deps.now() - t.start);
    const res = deps.camera.resLabel();
    ui.time(label);
    ui.hint(`recording ${label}${res ? ` · ${res}` : ''}`);
    ui.setupLabel(`■ ${label}`);
    ui.status(`Recording · ${label}`);
  }

  // ---- start ---------------------------------------------------------------------------

  async function startRecording() {
    if (t.phase !== 'idle') return;
    const cam = deps.camera.stream();
    if (!liveVideo(cam)) {
      ui.message(TEXT.chooseCamera, true);
      return;
    }
    const my = ++t.request;
    t.phase = 'starting';
    t.failure = '';
    paint();
    t.mime = deps.recorder.mime;
    t.ext = deps.recorder.ext;
    t.base = takeBase(deps.scriptName(), deps.now());
    Object.assign(t, { part: 1, bytes: 0, warned: false, multi: false, rotating: false, rotationWork: null });
    t.parts = new Set();

    const current = () => my === t.request && t.phase === 'starting';
    let sink;
    try {
      sink = await (deps.destination() === 'library'
        ? deps.sinks.makeLibrarySink(fileName())
        : deps.sinks.makeSink(fileName()));
    } catch (err) {
      t.phase = 'idle';
      paint();
      ui.message(TEXT.cannotOpen + errMessage(err), true);
      return;
    }
    if (!current()) {
      await deps.sinks.discardRecordingSink(sink);
      finishRecordingUI();
      return;
    }
    if (sink && sink.cancelled) {
      finishRecordingUI();
      return;
    }
    t.sink = sink || null;

    try {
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
          setFailure(TEXT.trackEnded);
          stopRecording();
        };
        track.addEventListener('ended', onEnded);
        t.trackCleanup.push(() => track.removeEventListener('ended', onEnded));
      }
      t.start = deps.now();
      if (!beginRecorder(t.mixed, t.mime)) throw new Error(t.failure || TEXT.unsupported);
    } catch (err) {
      if (my === t.request) t.failure = (err && err.message) || TEXT.couldNotStart;
      const s = t.sink;
      t.sink = null;
      await deps.sinks.discardRecordingSink(s);
      finishRecordingUI();
      return;
    }

    t.phase = 'recording';
    paint();
    deps.dispatch('kv-recording-start');
    try { ui.closeStudio(); } catch (err) { console.error(err); }
    ui.recButtonOn(true);
    ui.recording(true);
    stopTimer();
    t.timer = deps.setInterval(tick, TICK_MS);
    tick();
  }

  // ---- one recorder per part -----------------------------------------------------------

  function beginRecorder(mixed, mime) {
    let rec;
    try {
      rec = deps.recorder.create(mixed, mime, VIDEO_BITRATE);
    } catch {
      ui.message(TEXT.unsupported, true);
      return false;
    }
    const part = {
      rec, sink: t.sink, chunks: [], bytes: 0, n: t.part, name: fileName(), start: deps.now(), noRotate: false,
    };
    rec.ondataavailable = (ev) => onChunk(part, ev && ev.data);
    rec.onstop = () => {
      if (t.mediaRec === rec) {
        const work = onRecorderStop(part);
        t.stopWork = work;
        work.finally(() => { if (t.stopWork === work) t.stopWork = null; });
      } else {
        const work = finalizePart(part).catch((err) => console.error(err));
        t.parts.add(work);
        work.finally(() => t.parts.delete(work));
      }
    };
    rec.onerror = () => {
      if (t.mediaRec !== rec) return;
      setFailure(TEXT.recorderError);
      stopRecording();
    };
    try {
      rec.start(TIMESLICE_MS);
    } catch (err) {
      t.failure = errMessage(err);
      return false;
    }
    t.mediaRec = rec;
    t.chunks = part.chunks;
    t.current = part;
    return true;
  }

  // Grows whenever the take gets further: a chunk arrives, a chunk is stored, a part is
  // finished. The close guard waits while it grows.
  const advanced = () => { t.progress += 1; };

  function onChunk(part, blob) {
    if (!blob || !blob.size) return;
    advanced();
    part.bytes += blob.size;
    const isCurrent = t.mediaRec === part.rec;
    if (isCurrent) t.bytes = part.bytes;
    if (part.sink) {
      let p;
      try {
        p = Promise.resolve(part.sink.write(blob));
      } catch (err) {
        p = Promise.reject(err);
      }
      p.then(advanced, (err) => {
        if (part.writeFailed) return;
        part.writeFailed = true;
        setFailure(TEXT.writeFailed + errMessage(err));
        stopRecording();
      });
      if (isCurrent && part.sink.library && part.bytes > caps().library) rotatePart(part);
      return;
    }
    part.chunks.push(blob);
    if (!isCurrent) return;
    const c = caps();
    if (!t.warned && part.bytes > c.warn) {
      t.warned = true;
      ui.message(`Long recording: this browser saves big takes in parts. Part ${t.part} will download automatically and recording will continue.`);
    }
    if (part.bytes > c.memory) rotatePart(part);
  }

  // ---- rotation ------------------------------------------------------------------------

  function rotatePart(part) {
    if (t.rotating || part.noRotate || t.phase !== 'recording' || t.mediaRec !== part.rec) return t.rotationWork;
    t.rotating = true;
    t.multi = true;
    const work = (async () => {
      const oldPart = t.part;
      let next = null;
      try {
        t.part = part.n + 1;
        if (part.sink && part.sink.library) next = await deps.sinks.makeLibrarySink(fileName());
        if (t.phase !== 'recording' || t.failure || !t.mixed || t.mediaRec !== part.rec) {
          t.part = oldPart;
          await deps.sinks.discardRecordingSink(next);
          return;
        }
        t.sink = next;
        t.warned = false;
        const mime = part.rec.mimeType || t.mime;
        if (!beginRecorder(t.mixed, mime)) {
          t.sink = part.sink;
          t.part = part.n;
          t.mediaRec = part.rec;
          t.chunks = part.chunks;
          t.current = part;
          part.noRotate = true;
          await deps.sinks.discardRecordingSink(next);
          return;
        }
        t.bytes = 0;
        diag('recording-part', { part: t.part });
        try {
          if (part.rec.state !== 'inactive') part.rec.stop();
        } catch (err) {
          console.error(err);
        }
      } catch (err) {
        t.part = oldPart;
        part.noRotate = true;
        if (t.phase === 'recording' && t.mediaRec === part.rec) ui.message(TEXT.nextPartFailed, true);
        if (next && t.sink !== next) await deps.sinks.discardRecordingSink(next);
      }
    })().finally(() => {
      t.rotating = false;
      if (t.rotationWork === work) t.rotationWork = null;
    });
    t.rotationWork = work;
    return work;
  }

  // ---- finalisation --------------------------------------------------------------------

  const mib1 = (n) => (n / MIB).toFixed(1);
  const mib0 = (n) => (n / MIB).toFixed(0);

  async function finalizePart(part) {
    try {
      return await finishPart(part);
    } finally {
      advanced();
    }
  }

  async function finishPart(part) {
    const label = t.multi ? `Part ${part.n}` : 'Recording';
    const duration = Math.max(0, (deps.now() - part.start) / 1000);
    const sink = part.sink;
    const mime = (part.rec && part.rec.mimeType) || '';
    if (sink) {
      if (t.sink === sink) t.sink = null;
      // A part that captured nothing is a failure, never a saved take (a split take's
      // empty last part is only skipped).
      const empty = part.bytes === 0;
      if (empty && !sink.library) {
        if (!t.multi && !t.failure) t.failure = TEXT.noData;
        await deps.sinks.discardRecordingSink(sink);
        return;
      }
      let closed;
      let closeError = null;
      try {
        closed = await sink.close();
      } catch (err) {
        closeError = err;
      }
      if (empty && !t.multi && !t.failure) t.failure = TEXT.noData;
      if (!sink.library && part.bytes > 0) {
        const rec = {
          id: deps.uuid(), name: part.name, filename: part.name, created: part.start, status: 'saved',
          bytes: part.bytes, duration, mime,
        };
        if (sink.handle) rec.handle = sink.handle;
        else rec.path = typeof closed === 'string' ? closed : sink.path;
        if (closeError) rec.status = 'interrupted';
        let stored = false;
        try {
          const db = deps.takes();
          if (db) { await db.putTake(rec); stored = true; }
        } catch {
          stored = false;
        }
        if (!stored && !closeError) {
          ui.message(TEXT.libraryRecordFailed, true);
          return;
        }
      }
      if (closeError) {
        t.failure = `${label} could not be finalised: ${errMessage(closeError)}`;
        ui.message(t.failure, true);
        if (t.phase === 'recording') stopRecording();
        return;
      }
      if (!t.failure && part.bytes > 0) {
        ui.message(`${label} ${sink.library ? 'saved to Recordings' : 'saved to your chosen file'} (${mib1(part.bytes)} MB).`);
      }
      return;
    }

    const chunks = part.chunks;
    if (!chunks.length) {
      if (!t.multi && !t.failure) t.failure = TEXT.noData;
      return;
    }
    const blob = deps.makeBlob(chunks, mime || 'video/webm');
    part.chunks = [];
    if (t.chunks === chunks) t.chunks = part.chunks;
    let kept = false;
    try {
      const db = deps.takes();
      if (db) { await db.saveVideoBlob(blob, part.name); kept = true; }
    } catch {
      kept = false;
    }
    const size = mib0(blob.size);
    const save = deps.nativeSave();
    if (save) {
      try {
        // { saved: path }, { cancelled: true }, or false when the native save failed.
        const answer = await save(blob, part.name);
        if (answer && answer.cancelled) {
          // The user turned the file away: nothing was saved, whatever else happened.
          if (!t.failure) t.failure = `${label} was not saved to a file: the save dialog was cancelled.${kept ? '' : ' No copy was kept in Recordings (storage full).'}`;
          return;
        }
        if (answer) {
          ui.message(kept ? `${label} saved (${size} MB).` : `${label} saved (${size} MB) — no copy was kept in Recordings (storage full).`, !kept);
          return;
        }
        diag('native-save-failed', { error: 'the native save failed' });
      } catch (err) {
        diag('native-save-failed', { error: errMessage(err) });
      }
    }
    deps.download(blob, part.name);
    ui.message(kept
      ? `${label} is downloading as ${part.name} (${size} MB) and is kept in Recordings.`
      : `${label} is downloading as ${part.name} (${size} MB) — we could not keep a copy in Recordings (storage full), so check the download arrived.`, !kept);
  }

  // ---- stop ----------------------------------------------------------------------------

  function stopRecording() {
    if (t.phase === 'idle' || t.phase === 'saving') return;
    if (t.phase === 'starting') {
      t.request++;
      t.phase = 'saving';
      paint();
      stopTimer();
      return;
    }
    t.phase = 'saving';
    paint();
    stopTimer();
    const rec = t.mediaRec;
    if (rec && rec.state !== 'inactive') {
      try {
        rec.stop();
      } catch (err) {
        console.error(err);
        if (!t.stopWork && t.current) {
          t.stopWork = onRecorderStop(t.current);
        }
      }
    } else if (t.current && !t.stopWork) {
      t.stopWork = onRecorderStop(t.current);
    }
  }

  async function onRecorderStop(part) {
    try {
      await finalizePart(part);
    } catch (err) {
      if (!t.failure) t.failure = TEXT.finishFailed + errMessage(err);
    }
    if (t.rotationWork) await t.rotationWork.catch(() => {});
    while (t.parts.size) await Promise.all([...t.parts]);
    finishRecordingUI();
  }

  function finishRecordingUI() {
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
    if (t.ownMic) {
      if (!deps.mic.inUse(t.ownMic)) deps.mic.release(t.ownMic);
    }
    t.ownMic = null;
    t.mediaRec = null;
    t.current = null;
    ui.recButtonOn(false);
    stopTimer();
    t.phase = 'idle';
    paint();
    ui.recording(false);
    ui.hint(deps.camera.resLabel());
    if (t.failure) ui.message(t.failure + TEXT.remains, true);
    else ui.status(ui.statusText() || TEXT.ready);
  }

  /** The page was hidden: ask the recorder for what it holds, so the stored part is complete. */
  function onHidden() {
    if (t.phase !== 'recording' || !t.mediaRec) return;
    try { t.mediaRec.requestData(); } catch { /* nothing held */ }
  }

  return {
    startRecording,
    stopRecording,
    onHidden,
    beginRecorder,
    rotatePart,
    finalizePart,
    fileName,
    get phase() { return t.phase; },
    get failure() { return t.failure; },
    get bytes() { return t.bytes; },
    /** A count that grows as the take is recorded and saved; unchanged means stuck. */
    get progress() { return t.progress; },
    get part() { return t.part; },
    /** Where the take stands: the developer hook's view of its parts and recorder. */
    snapshot: () => ({
      part: t.part,
      bytes: t.bytes,
      rotating: t.rotating,
      multi: t.multi,
      library: Boolean(t.sink && t.sink.library),
      recorder: t.mediaRec ? t.mediaRec.state : 'inactive',
    }),
    /** Settles when the take's last stop work is done (tests and the close guard). */
    settled: async () => {
      while (t.stopWork || t.rotationWork || t.parts.size) {
        await Promise.all([t.stopWork, t.rotationWork, ...t.parts].filter(Boolean).map((p) => p.catch(() => {})));
      }
    },
  };
}
