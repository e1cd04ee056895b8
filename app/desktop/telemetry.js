// Desktop layer, telemetry: structured diagnostics events through the native allow-list (diag),
// free-text probe lines once a self-test armed them (the offered probe and armProbe), and the
// voice sockets observed by counts, states and host names only — never a message body or a
// full address.

const SUMMARY_MS = 4000;
const READY_STATES = ['CONNECTING', 'OPEN', 'CLOSING', 'CLOSED'];

function swallow(p) {
  if (p && typeof p.catch === 'function') p.catch(() => {});
}

function diag(D, event, fields) {
  try {
    swallow(D.invoke('diag_event', { event: String(event), fields: fields || {} }));
  } catch {
    // telemetry never breaks the page
  }
}

function probe(t, msg) {
  if (!t.probeArmed) return;
  try {
    swallow(t.D.invoke('kv_diag', { msg: String(msg) }));
  } catch {
    // dropped
  }
}

// The host (with port) only: the path and query could carry script words or credentials.
function hostOf(url) {
  try {
    return new URL(String(url)).host.slice(0, 64);
  } catch {
    return 'invalid';
  }
}

function sizeOf(data) {
  if (typeof data === 'string') return data.length;
  if (data && typeof data.byteLength === 'number') return data.byteLength;
  if (data && typeof data.size === 'number') return data.size;
  return 0;
}

function observe(t, ws, host) {
  const { counts } = t;
  const note = (phase, extra) => diag(t.D, 'voice.socket', { phase, host, ...extra });
  note('opening');
  ws.addEventListener('open', () => {
    counts.opened++;
    note('open');
  });
  ws.addEventListener('close', (ev) => {
    counts.closed++;
    note('closed', { code: ev && typeof ev.code === 'number' ? ev.code : null });
  });
  ws.addEventListener('error', () => {
    counts.err = true;
    note('error');
  });
  ws.addEventListener('message', () => { counts.recv++; });
  const send = ws.send;
  ws.send = (data) => {
    counts.sent++;
    counts.bytes += sizeOf(data);
    return send.call(ws, data);
  };
}

function observedWebSocket(t, Native) {
  function ObservedWebSocket(url, protocols) {
    const ws = arguments.length > 1 ? new Native(url, protocols) : new Native(url);
    observe(t, ws, hostOf(url));
    return ws;
  }
  ObservedWebSocket.prototype = Native.prototype;
  READY_STATES.forEach((name, i) => {
    try {
      Object.defineProperty(ObservedWebSocket, name, { value: i, enumerable: true });
    } catch {
      ObservedWebSocket[name] = i;
    }
  });
  return ObservedWebSocket;
}

// A finished session is summarised once more at most, then not repeated.
function summarise(t) {
  const { counts } = t;
  if (counts.sent === 0 && counts.recv === 0) return;
  if (counts.sent === t.lastSent && counts.recv === t.lastRecv) return;
  t.lastSent = counts.sent;
  t.lastRecv = counts.recv;
  diag(t.D, 'voice.frames', { sent: counts.sent, kb: Math.round(counts.bytes / 1024), recv: counts.recv, ok: !counts.err });
}

export function start(D) {
  const t = {
    D,
    probeArmed: false,
    counts: { sent: 0, bytes: 0, recv: 0, opened: 0, closed: 0, err: false },
    lastSent: 0,
    lastRecv: 0,
  };
  D.diag = (event, fields) => diag(D, event, fields);
  const offered = { probe: (msg) => probe(t, msg), armProbe: () => { t.probeArmed = true; } };
  const Native = window.WebSocket;
  if (typeof Native !== 'function') return offered;
  window.WebSocket = observedWebSocket(t, Native);
  setInterval(() => summarise(t), SUMMARY_MS);
  return offered;
}
