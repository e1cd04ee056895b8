// Desktop layer, telemetry: structured diagnostics events through the native allow-list (diag),
// free-text probe lines once a self-test armed them (probe), and the voice sockets observed by
// counts, states and host names only — never a message body or a full address.
export function install(D) {
  D.sections.push('telemetry');

  function swallow(p) {
    if (p && typeof p.catch === 'function') p.catch(function () {});
  }

  function diag(event, fields) {
    try {
      swallow(D.invoke('diag_event', { event: String(event), fields: fields || {} }));
    } catch (e) {
      // telemetry never breaks the page
    }
  }

  var probeArmed = false;
  function armProbe() { probeArmed = true; }
  function probe(msg) {
    if (!probeArmed) return;
    try {
      swallow(D.invoke('kv_diag', { msg: String(msg) }));
    } catch (e) {
      // dropped
    }
  }

  D.diag = diag;
  D.probe = probe;
  D.armProbe = armProbe;

  var Native = window.WebSocket;
  if (typeof Native !== 'function') return;

  var counts = { sent: 0, bytes: 0, recv: 0, opened: 0, closed: 0, err: false };
  var lastSent = 0;
  var lastRecv = 0;

  // The host (with port) only: the path and query could carry script words or credentials.
  function hostOf(url) {
    try {
      return new URL(String(url)).host.slice(0, 64);
    } catch (e) {
      return 'invalid';
    }
  }

  function sizeOf(data) {
    if (typeof data === 'string') return data.length;
    if (data && typeof data.byteLength === 'number') return data.byteLength;
    if (data && typeof data.size === 'number') return data.size;
    return 0;
  }

  function ObservedWebSocket(url, protocols) {
    var ws = arguments.length > 1 ? new Native(url, protocols) : new Native(url);
    var host = hostOf(url);
    diag('voice.socket', { phase: 'opening', host: host });
    ws.addEventListener('open', function () {
      counts.opened++;
      diag('voice.socket', { phase: 'open', host: host });
    });
    ws.addEventListener('close', function (ev) {
      counts.closed++;
      diag('voice.socket', { phase: 'closed', host: host, code: ev && typeof ev.code === 'number' ? ev.code : null });
    });
    ws.addEventListener('error', function () {
      counts.err = true;
      diag('voice.socket', { phase: 'error', host: host });
    });
    ws.addEventListener('message', function () { counts.recv++; });
    var send = ws.send;
    ws.send = function (data) {
      counts.sent++;
      counts.bytes += sizeOf(data);
      return send.call(ws, data);
    };
    return ws;
  }
  ObservedWebSocket.prototype = Native.prototype;
  ['CONNECTING', 'OPEN', 'CLOSING', 'CLOSED'].forEach(function (name, i) {
    try {
      Object.defineProperty(ObservedWebSocket, name, { value: i, enumerable: true });
    } catch (e) {
      ObservedWebSocket[name] = i;
    }
  });
  window.WebSocket = ObservedWebSocket;

  // A finished session is summarised once more at most, then not repeated.
  function summarise() {
    if (counts.sent === 0 && counts.recv === 0) return;
    if (counts.sent === lastSent && counts.recv === lastRecv) return;
    lastSent = counts.sent;
    lastRecv = counts.recv;
    diag('voice.frames', { sent: counts.sent, kb: Math.round(counts.bytes / 1024), recv: counts.recv, ok: !counts.err });
  }
  setInterval(summarise, 4000);
}
