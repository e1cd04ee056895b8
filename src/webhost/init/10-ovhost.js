// The framework's page global, defined at document start in every page of the program.
(function () {
  'use strict';
  if (window.__OVHOST__ || !window.webkit || !window.webkit.messageHandlers || !window.webkit.messageHandlers.ovhost) return;
  var channel = window.webkit.messageHandlers.ovhost;
  var listeners = Object.create(null); // event name -> Map(id -> handler)
  var nextId = 1;

  function call(cmd, args) {
    return channel.postMessage({ cmd: cmd, args: args === undefined ? {} : args }).then(function (r) {
      if (r && r.ok) return r.value;
      throw r ? r.error : 'no answer from the native side';
    });
  }

  function isBytes(v) {
    return v instanceof ArrayBuffer || ArrayBuffer.isView(v) || (typeof Blob !== 'undefined' && v instanceof Blob);
  }

  // Raw-byte commands travel as a POST body on the ipc scheme; everything else as JSON.
  function invoke(cmd, args, options) {
    if (isBytes(args)) {
      var headers = (options && options.headers) || {};
      return fetch('ipc://localhost/' + encodeURIComponent(cmd), { method: 'POST', body: args, headers: headers })
        .then(function (res) { return res.json(); })
        .then(function (r) {
          if (r && r.ok) return r.value;
          throw r ? r.error : 'no answer from the native side';
        });
    }
    return call(cmd, args);
  }

  function deliver(event, payload, source) {
    var set = listeners[event];
    if (!set) return;
    set.forEach(function (handler, id) {
      try {
        handler({ event: event, id: id, payload: payload, source: source });
      } catch (e) {
        setTimeout(function () { throw e; });
      }
    });
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('handler must be a function');
    var id = nextId++;
    return call('event:listen', { event: event, id: id }).then(function () {
      (listeners[event] || (listeners[event] = new Map())).set(id, handler);
      return function unlistenFn() { unlisten(event, id); };
    });
  }

  function unlisten(event, id) {
    var set = listeners[event];
    if (set) {
      set.delete(id);
      if (set.size === 0) delete listeners[event];
    }
    return call('event:unlisten', { event: event, id: id });
  }

  function frozen(o) { return Object.freeze(o); }
  Object.defineProperty(window, '__OVHOST_INTERNALS__', {
    value: frozen({ deliver: deliver, postMessage: function (m) { return channel.postMessage(m); } }),
  });
  Object.defineProperty(window, '__OVHOST__', {
    value: frozen({
      core: frozen({ invoke: invoke }),
      event: frozen({
        emit: function (event, payload) { return call('event:emit', { event: event, payload: payload === undefined ? null : payload }); },
        emitTo: function (target, event, payload) {
          return call('event:emit_to', { target: target, event: event, payload: payload === undefined ? null : payload });
        },
        listen: listen,
        unlisten: unlisten,
      }),
    }),
  });
})();
