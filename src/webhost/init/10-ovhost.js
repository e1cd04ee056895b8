// The framework's page global, defined at document start in the top frame of every page of the
// program. The native side answers only messages that carry this page's token, which no
// subframe, worker or foreign document has; it is put in by the native side as the script is
// installed.
(function (token, origin) {
  'use strict';
  if (window.__OVHOST__ || window.top !== window || location.origin !== origin) return;
  if (!window.webkit || !window.webkit.messageHandlers || !window.webkit.messageHandlers.ovhost) return;
  var channel = window.webkit.messageHandlers.ovhost;
  var nativeFetch = window.fetch;
  var listeners = Object.create(null); // event name -> Map(id -> handler)
  var nextId = 1;

  // The channel refuses at once what it cannot carry (the guard every frame has), and the
  // native side answers everything else.
  function send(message) {
    try {
      return Promise.resolve(channel.postMessage({ cmd: message.cmd, args: message.args, token: token }));
    } catch (e) {
      return Promise.reject('the command cannot be sent: ' + (e && e.message ? e.message : String(e)));
    }
  }

  function call(cmd, args) {
    return send({ cmd: cmd, args: args === undefined ? {} : args }).then(function (r) {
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
      var headers = Object.assign({}, (options && options.headers) || {}, { 'x-ovhost-token': token });
      return nativeFetch.call(window, 'ipc://localhost/' + encodeURIComponent(cmd), { method: 'POST', body: args, headers: headers })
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
    value: frozen({ deliver: deliver, postMessage: function (m) { return send(m || {}); } }),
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
})('@OVHOST_TOKEN@', '@OVHOST_ORIGIN@');
