// Desktop layer, native saves: the page's ways of saving to a file the user chooses in the
// native save dialog. The bytes cross raw on the ipc scheme, never as JSON.
//   KV_STREAM_SAVE  begin(filename), chunk(blob), end(), abort(): a take streamed while it records
//   KV_NATIVE_SAVE(blob, filename): a whole take at once
//   OV_SAVE_EXPORT(blob, filename): an exported script, scripts or the library backup
import { publish } from './globals.js';

export function install(D) {
  D.sections.push('recording-save');

  function asError(e) {
    if (e instanceof Error) return e;
    return new Error(typeof e === 'string' ? e : String(e && e.message ? e.message : e));
  }

  function bytesOf(blob) {
    if (blob && typeof blob.arrayBuffer === 'function') return blob.arrayBuffer();
    return Promise.resolve(blob);
  }

  // Every chunk waits for the one before it; after a failure no later chunk is sent.
  var queue = Promise.resolve();

  function begin(filename) {
    queue = Promise.resolve();
    return Promise.resolve(D.invoke('save_stream_begin', { filename: String(filename) })).then(
      function (path) { return typeof path === 'string' ? path : null; },
      function (e) { throw asError(e); });
  }

  function chunk(blob) {
    queue = queue.then(function () { return bytesOf(blob); }).then(function (bytes) {
      return D.invoke('save_stream_chunk', bytes);
    }).then(function () {}, function (e) { throw asError(e); });
    return queue;
  }

  // Always ends the native stream, also after a failed chunk, so every byte written is kept
  // under the chosen name; answers the path or rejects with the first failure.
  function end() {
    var failure = null;
    return queue.catch(function (e) { failure = asError(e); }).then(function () {
      return Promise.resolve(D.invoke('save_stream_end')).catch(function (e) {
        if (!failure) failure = asError(e);
        return null;
      });
    }).then(function (path) {
      if (failure) throw failure;
      D.log('stream saved to', path);
      return path;
    });
  }

  function abort() {
    return queue.catch(function () {}).then(function () {
      return D.invoke('save_stream_abort');
    }).then(function () {}, function (e) { D.log('stream abort failed', e); });
  }

  // A whole file through the native save dialog. Answers { saved: path } when it was written,
  // { cancelled: true } when the user closed the dialog (nothing was saved, and no download
  // follows), and false when the native side failed (the page may fall back to a download).
  // The name travels percent-encoded, so names in any script reach the dialog intact; the
  // type picks the dialog's filter.
  function saveWhole(command, blob, filename) {
    return bytesOf(blob).then(function (bytes) {
      var headers = { 'x-filename': encodeURIComponent(String(filename == null ? '' : filename)) };
      if (blob && blob.type) headers['content-type'] = blob.type;
      return D.invoke(command, bytes, { headers: headers });
    }).then(function (path) {
      if (typeof path !== 'string') {
        D.log('save cancelled');
        return { cancelled: true };
      }
      D.log('saved to', path);
      return { saved: path };
    }, function (e) {
      D.log('save failed', e);
      return false;
    });
  }

  function nativeSave(blob, filename) { return saveWhole('save_recording', blob, filename); }
  function exportSave(blob, filename) { return saveWhole('save_export', blob, filename); }

  publish('KV_STREAM_SAVE', Object.freeze({ begin: begin, chunk: chunk, end: end, abort: abort }));
  publish('KV_NATIVE_SAVE', nativeSave);
  publish('OV_SAVE_EXPORT', exportSave);
}
