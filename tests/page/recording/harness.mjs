// Fakes for the take engine: tracks and streams, a recorder the test drives chunk by chunk,
// the native streaming facade, a takes database in memory, and a clock.
import { createTakeEngine } from '../../../app/js/recording/take-engine.js';
import { createSinks } from '../../../app/js/recording/sinks.js';
import { flush } from '../../lib/wait.mjs';

export class FakeTrack {
  constructor(kind) {
    this.kind = kind;
    this.readyState = 'live';
    this.listeners = new Map();
  }
  addEventListener(type, fn) { (this.listeners.get(type) || this.listeners.set(type, new Set()).get(type)).add(fn); }
  removeEventListener(type, fn) { this.listeners.get(type)?.delete(fn); }
  stop() { this.readyState = 'ended'; }
  clone() { return new FakeTrack(this.kind); }
  end() {
    this.readyState = 'ended';
    for (const fn of this.listeners.get('ended') || []) fn();
  }
  getSettings() { return this.kind === 'video' ? { width: 1280, height: 720 } : {}; }
}

export class FakeStream {
  constructor(tracks) { this.tracks = tracks; }
  getTracks() { return [...this.tracks]; }
  getVideoTracks() { return this.tracks.filter((t) => t.kind === 'video'); }
  getAudioTracks() { return this.tracks.filter((t) => t.kind === 'audio'); }
}

export class FakeBlob {
  constructor(parts = [], opts = {}) {
    this.parts = parts;
    this.size = parts.reduce((n, p) => n + (typeof p === 'number' ? p : (p.size ?? p.byteLength ?? 0)), 0);
    this.type = opts.type || '';
  }
}

export const tick = () => new Promise((r) => setImmediate(r));
export { flush };

/** A recorder the test feeds: chunk(bytes) hands one chunk; stop() delivers onstop later. */
export function fakeRecorders({ failCreateAt = 0, failStart = false } = {}) {
  const made = [];
  return {
    made,
    mime: 'video/webm;codecs=vp8,opus',
    ext: 'webm',
    create(stream, mime) {
      if (failCreateAt && made.length + 1 >= failCreateAt) throw new Error('cannot record');
      const rec = {
        state: 'inactive', mimeType: mime, stream, started: 0,
        start(slice) {
          if (failStart) throw new Error('start refused');
          rec.slice = slice;
          rec.state = 'recording';
        },
        stop() {
          if (rec.state === 'inactive') return;
          rec.state = 'inactive';
          setImmediate(() => rec.onstop && rec.onstop({}));
        },
        requestData() { rec.asked = (rec.asked || 0) + 1; },
        chunk(size) { rec.ondataavailable({ data: new FakeBlob([size], { type: 'video/webm' }) }); },
      };
      made.push(rec);
      return rec;
    },
  };
}

/** The desktop's streaming facade over a fake file system. */
export function fakeStreamSave({ cancel = false, failChunkAt = 0 } = {}) {
  const files = new Map();
  const log = [];
  let open = null;
  let failure = null;
  let n = 0;
  return {
    files, log,
    facade: {
      async begin(filename) {
        log.push(`begin ${filename}`);
        if (cancel) return null;
        open = `/videos/${filename}`;
        files.set(open, { bytes: 0, done: false });
        failure = null;
        n = 0;
        return open;
      },
      async chunk(blob) {
        n++;
        if (failure) throw failure;
        if (failChunkAt && n >= failChunkAt) { failure = new Error('No space left on device'); throw failure; }
        files.get(open).bytes += blob.size;
      },
      async end() {
        log.push('end');
        files.get(open).done = true;
        const p = open;
        open = null;
        if (failure) throw failure;
        return p;
      },
      async abort() {
        log.push('abort');
        files.delete(open);
        open = null;
      },
    },
  };
}

/** The takes database's calls the sinks use, kept in memory. */
export function fakeTakes({ failWriteAt = 0 } = {}) {
  const takes = new Map();
  const chunks = [];
  const blobs = [];
  let writes = 0;
  return {
    takes, chunks, blobs,
    api: {
      async putTake(rec) { takes.set(rec.id, { ...rec }); },
      async videoTx(stores, mode, run) {
        const staged = [];
        const tx = {
          objectStore: (name) => ({
            put: (v) => staged.push(['put', name, v]),
            delete: (k) => staged.push(['delete', name, k]),
          }),
        };
        run(tx);
        if (staged.some(([op, name]) => op === 'put' && name === 'chunks')) {
          writes++;
          if (failWriteAt && writes >= failWriteAt) throw new Error('QuotaExceededError');
        }
        for (const [op, name, v] of staged) {
          if (name === 'takes') op === 'put' ? takes.set(v.id, { ...v }) : takes.delete(v);
          else chunks.push(v);
        }
      },
      async saveVideoBlob(blob, name) {
        blobs.push({ blob, name });
        return { id: `blob-${blobs.length}`, name };
      },
    },
  };
}

export function setupTake(opts = {}) {
  const clock = { t: Date.UTC(2026, 2, 9, 14, 5, 33) };
  const timers = new Set();
  const events = [];
  const messages = [];
  const statuses = [];
  const downloads = [];
  const video = new FakeTrack('video');
  const audio = new FakeTrack('audio');
  const cam = { stream: new FakeStream([video]) };
  const mic = { stream: opts.noMic ? null : new FakeStream([audio]), released: [] };
  const recorders = fakeRecorders(opts.recorder);
  const stream = opts.stream === undefined ? fakeStreamSave(opts.streamSave) : opts.stream;
  const takes = fakeTakes(opts.takes);
  let uid = 0;
  const base = {
    now: () => clock.t,
    uuid: () => `id-${++uid}`,
    ext: () => 'webm',
    activeScriptName: () => opts.script ?? 'Q&A: Intro / Part 1',
    message: (text, bad) => messages.push([text, Boolean(bad)]),
  };
  let engine;
  const sinks = createSinks({
    ...base,
    streamSave: () => (stream ? stream.facade : null),
    savePicker: () => opts.picker || null,
    takes: () => takes.api,
    failure: () => engine.failure,
  });
  engine = createTakeEngine({
    now: base.now,
    uuid: base.uuid,
    setInterval: (fn, ms) => { const h = { fn, ms }; timers.add(h); return h; },
    clearInterval: (h) => timers.delete(h),
    dispatch: (name) => events.push(name),
    diagEvent: (kind, d) => events.push(`${kind} ${JSON.stringify(d)}`),
    camera: { stream: () => cam.stream, resLabel: () => '1280×720' },
    mic: {
      stream: () => mic.stream,
      acquire: async () => {
        if (opts.micRefused) throw new Error('Permission denied');
        mic.stream = new FakeStream([new FakeTrack('audio')]);
        return mic.stream;
      },
      inUse: () => false,
      release: (s) => mic.released.push(s),
    },
    recorder: recorders,
    sinks,
    takes: () => takes.api,
    destination: () => opts.destination || 'file',
    scriptName: base.activeScriptName,
    nativeSave: () => opts.nativeSave || null,
    download: (blob, name) => downloads.push([name, blob.size]),
    cap: () => opts.cap,
    makeStream: (tracks) => new FakeStream(tracks),
    makeBlob: (parts, type) => new FakeBlob(parts, { type }),
    ui: {
      message: (text, bad) => messages.push([text, Boolean(bad)]),
      status: (text) => statuses.push(text),
      statusText: () => '',
      paint: () => events.push(`paint ${engine.phase}`),
      closeStudio: () => events.push('studio closed'),
      recording: (on) => events.push(`reader recording ${on}`),
      time: () => {},
      hint: () => {},
      setupLabel: () => {},
      recButtonOn: () => {},
    },
  });
  return { engine, clock, timers, events, messages, statuses, downloads, recorders, stream, takes, cam, mic, video, audio };
}
