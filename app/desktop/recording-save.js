// Desktop layer, native saves: the page's ways of saving to a file the user chooses in the
// native save dialog. The bytes cross raw on the ipc scheme, never as JSON.
//   KV_STREAM_SAVE  begin(filename), chunk(blob), end(), abort(): a take streamed while it records
//   KV_NATIVE_SAVE(blob, filename): a whole take at once
//   OV_SAVE_EXPORT(blob, filename): an exported script, scripts or the library backup
import { publish } from './globals.js';

function asError(e) {
  if (e instanceof Error) return e;
  return new Error(typeof e === 'string' ? e : String(e && e.message ? e.message : e));
}

function bytesOf(blob) {
  if (blob && typeof blob.arrayBuffer === 'function') return blob.arrayBuffer();
  return Promise.resolve(blob);
}

// The streamed take: every chunk waits for the one before it (s.queue); after a failure no
// later chunk is sent.
function begin(s, filename) {
  s.queue = Promise.resolve();
  return Promise.resolve(s.D.invoke('save_stream_begin', { filename: String(filename) })).then(
    (path) => (typeof path === 'string' ? path : null),
    (e) => { throw asError(e); });
}

function chunk(s, blob) {
  s.queue = s.queue
    .then(() => bytesOf(blob))
    .then((bytes) => s.D.invoke('save_stream_chunk', bytes))
    .then(() => {}, (e) => { throw asError(e); });
  return s.queue;
}

// Always ends the native stream, also after a failed chunk, so every byte written is kept
// under the chosen name; answers the path or rejects with the first failure.
function end(s) {
  let failure = null;
  return s.queue
    .catch((e) => { failure = asError(e); })
    .then(() => Promise.resolve(s.D.invoke('save_stream_end')).catch((e) => {
      if (!failure) failure = asError(e);
      return null;
    }))
    .then((path) => {
      if (failure) throw failure;
      s.D.log('stream saved to', path);
      return path;
    });
}

function abort(s) {
  return s.queue
    .catch(() => {})
    .then(() => s.D.invoke('save_stream_abort'))
    .then(() => {}, (e) => { s.D.log('stream abort failed', e); });
}

// A whole file through the native save dialog. Answers { saved: path } when it was written,
// { cancelled: true } when the user closed the dialog (nothing was saved, and no download
// follows), and false when the native side failed (the page may fall back to a download).
// The name travels percent-encoded, so names in any script reach the dialog intact; the
// type picks the dialog's filter.
function saveWhole(D, command, blob, filename) {
  return bytesOf(blob).then((bytes) => {
    const headers = { 'x-filename': encodeURIComponent(String(filename == null ? '' : filename)) };
    if (blob && blob.type) headers['content-type'] = blob.type;
    return D.invoke(command, bytes, { headers });
  }).then((path) => {
    if (typeof path !== 'string') {
      D.log('save cancelled');
      return { cancelled: true };
    }
    D.log('saved to', path);
    return { saved: path };
  }, (e) => {
    D.log('save failed', e);
    return false;
  });
}

export function start(D) {
  const s = { D, queue: Promise.resolve() };
  publish('KV_STREAM_SAVE', Object.freeze({
    begin: (filename) => begin(s, filename),
    chunk: (blob) => chunk(s, blob),
    end: () => end(s),
    abort: () => abort(s),
  }));
  publish('KV_NATIVE_SAVE', (blob, filename) => saveWhole(D, 'save_recording', blob, filename));
  publish('OV_SAVE_EXPORT', (blob, filename) => saveWhole(D, 'save_export', blob, filename));
}
