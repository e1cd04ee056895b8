// Bridge layer, recording saves: the page's two ways of saving a take to a file the user
// chooses in the native save dialog. Video crosses as raw bytes on the ipc scheme, never JSON.
//   KV_STREAM_SAVE  begin(filename), chunk(blob), end(), abort(): a take streamed while it records
//   KV_NATIVE_SAVE(blob, filename): a whole take at once
(function () {
  'use strict';
  var D = typeof window !== 'undefined' ? window.__KV_DESKTOP__ : undefined;
  if (!D) return;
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

  // True when the native save handled the blob (saved, or the user cancelled), false when it
  // failed and the page should fall back to a download. The name travels percent-encoded, so
  // names in any script reach the dialog intact; the type picks the dialog's filter.
  function nativeSave(blob, filename) {
    return bytesOf(blob).then(function (bytes) {
      var headers = { 'x-filename': encodeURIComponent(String(filename == null ? '' : filename)) };
      if (blob && blob.type) headers['content-type'] = blob.type;
      return D.invoke('save_recording', bytes, { headers: headers });
    }).then(function (path) {
      D.log('saved to', path);
      return true;
    }, function (e) {
      D.log('save failed', e);
      return false;
    });
  }

  window.KV_STREAM_SAVE = Object.freeze({ begin: begin, chunk: chunk, end: end, abort: abort });
  window.KV_NATIVE_SAVE = nativeSave;
})();
