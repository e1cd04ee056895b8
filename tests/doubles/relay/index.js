// A local stand-in for the voice relay: checks the subprotocols and the token, records each
// connection's configuration and every frame, and plays what a test scripts (results, status
// messages, upstream errors, denials, drops, slow reads).
//
//   const relay = await startRelay({ tokens: ['tok1'] });   // 127.0.0.1, a free port
//   relay.url                                              // ws://127.0.0.1:PORT/listen
//   await relay.control.waitFor((c) => c.config);          // the first connection with a config
//   relay.control.results(c.id, [{ transcript: 'hello', final: true }]);
//
// Control over HTTP under /__control/ on the same port (JSON bodies), see README.md.
import http from 'node:http';
import { WebSocketServer } from 'ws';

export const PROTOCOL = 'orlavoce.v1';
export const TOKEN_PREFIX = 'ov-token.';
const DEFAULT_SETTINGS = {
  acceptAnyToken: false, // otherwise only tokens given in `tokens`
  admit: true, // answer a config with kv_status and kv_ready
  deny: null, // {code, reason, retryAfterMs, closeFirst} for the next connections (times)
  denyTimes: 0,
};

function wordsOf(transcript, t0, step, confidence) {
  return String(transcript).split(/\s+/).filter(Boolean).map((w, i) => ({
    word: w.toLowerCase().replace(/[^\p{L}\p{N}']/gu, ''), punctuated_word: w,
    start: +(t0 + i * step).toFixed(3), end: +(t0 + i * step + step * 0.9).toFixed(3), confidence,
  }));
}

// One provider result: {transcript, final, confidence, start, step, words (true: timed words)}.
export function resultMessage(spec, seq = 1) {
  const confidence = spec.confidence ?? 0.95;
  const start = spec.start ?? 0;
  const step = spec.step ?? 0.3;
  const words = spec.words === false ? [] : Array.isArray(spec.words) ? spec.words : wordsOf(spec.transcript || '', start, step, spec.wordConfidence ?? confidence);
  const duration = words.length ? words[words.length - 1].end - start : 0;
  return {
    type: 'Results', is_final: !!spec.final, start, duration,
    channel: { alternatives: [{ transcript: spec.transcript || '', confidence, words }] },
    _kv_latency: { generation: 1, result: seq },
  };
}

export function createRelay({ tokens = [] } = {}) {
  const settings = { ...DEFAULT_SETTINGS };
  const accepted = new Set(tokens);
  const expired = new Set();
  let conns = [];
  let nextId = 1;
  const waiters = new Set();
  const wss = new WebSocketServer({
    noServer: true,
    handleProtocols: (protocols) => (protocols.has(PROTOCOL) ? PROTOCOL : false),
  });

  const notify = () => {
    for (const w of [...waiters]) {
      const found = w.pred();
      if (found) {
        waiters.delete(w);
        clearTimeout(w.timer);
        w.resolve(found);
      }
    }
  };

  function view(c) {
    return {
      id: c.id, url: c.url, protocols: c.protocols, token: c.token, admitted: c.admitted, config: c.config,
      frames: c.frames.length, frameChars: c.frameChars, texts: c.texts.length, sent: c.sent.slice(), closed: c.closed,
    };
  }

  function send(c, msg) {
    if (c.ws.readyState !== 1) return false;
    c.ws.send(typeof msg === 'string' ? msg : JSON.stringify(msg));
    c.sent.push(msg);
    return true;
  }

  function conn(id) {
    const c = id === 'last' || id == null ? conns[conns.length - 1] : conns.find((x) => x.id === Number(id));
    if (!c) throw new Error(`no relay connection ${id}`);
    return c;
  }

  function refuse(c, { code = 4001, reason = 'token refused', retryAfterMs, closeFirst = false } = {}) {
    c.admitted = false;
    const msg = { type: 'kv_denied', code, reason };
    if (retryAfterMs !== undefined) msg.retryAfterMs = retryAfterMs;
    if (!closeFirst) send(c, msg);
    c.ws.close(code, Buffer.byteLength(reason) <= 120 ? reason : reason.slice(0, 120));
  }

  function onConnection(ws, req) {
    const protocols = String(req.headers['sec-websocket-protocol'] || '').split(',').map((s) => s.trim()).filter(Boolean);
    const tokenProto = protocols.find((p) => p.startsWith(TOKEN_PREFIX));
    const token = tokenProto ? tokenProto.slice(TOKEN_PREFIX.length) : null;
    const c = {
      id: nextId++, ws, url: req.url, protocols, token, admitted: false, config: null, frames: [], frameChars: 0,
      texts: [], sent: [], closed: null, seq: 0, paused: false,
    };
    conns.push(c);
    ws.on('close', (code, reason) => {
      c.closed = { code, reason: String(reason || '') };
      notify();
    });
    ws.on('message', (data, isBinary) => {
      if (isBinary) return;
      const text = data.toString('utf8');
      c.texts.push(text);
      if (!c.config) {
        try {
          const msg = JSON.parse(text);
          if (msg && msg.type === 'kv_config') c.config = msg;
        } catch { /* not a config */ }
        if (c.config) onConfig(c);
      } else {
        c.frames.push(text);
        c.frameChars += text.length;
      }
      notify();
    });
    if (settings.denyTimes > 0 && settings.deny) {
      settings.denyTimes--;
      refuse(c, settings.deny);
    } else if (!token || (!settings.acceptAnyToken && !accepted.has(token))) {
      refuse(c, { code: 4001, reason: expired.has(token) ? 'voice token expired (issued too long ago)' : 'voice token refused' });
    }
    notify();
  }

  function onConfig(c) {
    if (c.ws.readyState !== 1 || !settings.admit) return;
    c.admitted = true;
    send(c, { type: 'kv_status', status: 'admitted' });
    send(c, { type: 'kv_ready', handshakeMs: 12, prerollMs: 0, droppedMs: 0, colo: 'local' });
  }

  const control = {
    reset() {
      Object.assign(settings, DEFAULT_SETTINGS);
      accepted.clear();
      expired.clear();
      for (const c of conns) if (c.ws.readyState === 1) c.ws.terminate();
      conns = [];
    },
    set(values) { Object.assign(settings, values); },
    accept(...list) { for (const t of list) accepted.add(t); },
    expire(...list) { for (const t of list) { accepted.delete(t); expired.add(t); } },
    denyNext(spec, times = 1) { settings.deny = spec; settings.denyTimes = times; },
    connections: () => conns.map(view),
    frames: (id) => conn(id).frames.slice(),
    send: (id, msg) => send(conn(id), msg),
    results(id, specs) {
      const c = conn(id);
      for (const spec of specs) send(c, resultMessage(spec, ++c.seq));
    },
    status(id, type, fields = {}) { return send(conn(id), { type, ...fields }); },
    upstreamError(id, status = 400, body = 'bad keyterms') { return send(conn(id), { type: 'kv_upstream_error', status, body }); },
    deny(id, spec) { refuse(conn(id), spec); },
    drop(id, code = 1011, reason = 'relay dropped') {
      const c = conn(id);
      if (code === 1006) c.ws.terminate();
      else c.ws.close(code, reason);
    },
    // Slow reads: stop reading the socket so the client's send queue grows.
    pause(id) { const c = conn(id); c.paused = true; c.ws._socket.pause(); },
    resume(id) { const c = conn(id); c.paused = false; c.ws._socket.resume(); },
    waitFor(pred, timeoutMs = 10000) {
      const test = () => {
        const found = conns.map(view).find(pred);
        return found || null;
      };
      const found = test();
      if (found) return Promise.resolve(found);
      return new Promise((resolve, reject) => {
        const w = { pred: test, resolve };
        w.timer = setTimeout(() => {
          waiters.delete(w);
          reject(new Error('relay double: condition not met in time'));
        }, timeoutMs);
        waiters.add(w);
      });
    },
  };

  function upgrade(req, socket, head) {
    wss.handleUpgrade(req, socket, head, (ws) => onConnection(ws, req));
  }

  async function controlRoute(req, res) {
    const url = new URL(req.url, 'http://relay');
    const path = url.pathname.replace(/^\/__control/, '');
    let body = {};
    if (req.method === 'POST') {
      let raw = '';
      for await (const chunk of req) raw += chunk;
      body = raw ? JSON.parse(raw) : {};
    }
    const key = `${req.method} ${path}`;
    const routes = {
      'POST /reset': () => control.reset(),
      'POST /settings': () => control.set(body),
      'POST /tokens': () => control.accept(...(body.tokens || [])),
      'POST /expire': () => control.expire(...(body.tokens || [])),
      'POST /deny-next': () => control.denyNext(body.spec || {}, body.times || 1),
      'GET /connections': () => control.connections(),
      'POST /send': () => control.send(body.id, body.message),
      'POST /results': () => control.results(body.id, body.results || []),
      'POST /deny': () => control.deny(body.id, body.spec || {}),
      'POST /drop': () => control.drop(body.id, body.code, body.reason),
      'POST /pause': () => control.pause(body.id),
      'POST /resume': () => control.resume(body.id),
      'GET /frames': () => control.frames(url.searchParams.get('id') || 'last'),
    };
    const fn = routes[key];
    if (!fn) {
      res.writeHead(404, { 'content-type': 'application/json' }).end('{"error":"unknown control"}');
      return;
    }
    try {
      const out = fn();
      res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(out === undefined ? { ok: true } : out));
    } catch (err) {
      res.writeHead(400, { 'content-type': 'application/json' }).end(JSON.stringify({ error: err.message }));
    }
  }

  function handle(req, res) {
    if (req.url.startsWith('/__control/')) return void controlRoute(req, res);
    res.writeHead(426, { 'content-type': 'text/plain' }).end('WebSocket only');
  }

  function close() {
    for (const w of waiters) clearTimeout(w.timer);
    waiters.clear();
    for (const c of conns) c.ws.terminate();
    wss.close();
  }

  return { control, upgrade, handle, close, settings };
}

export async function startRelay({ port = 0, host = '127.0.0.1', tokens } = {}) {
  const relay = createRelay({ tokens });
  const server = http.createServer(relay.handle);
  server.on('upgrade', (req, socket, head) => {
    if (!req.url.startsWith('/listen')) {
      socket.destroy();
      return;
    }
    relay.upgrade(req, socket, head);
  });
  // A port already taken is an error of the start, not a start that never ends.
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => { server.off('error', reject); resolve(); });
  });
  const addr = server.address();
  const base = `http://${host}:${addr.port}`;
  return {
    url: `ws://${host}:${addr.port}/listen`,
    origin: `ws://${host}:${addr.port}`,
    controlUrl: `${base}/__control`,
    port: addr.port,
    control: relay.control,
    close: () => new Promise((resolve) => {
      relay.close();
      server.closeAllConnections?.();
      server.close(() => resolve());
    }),
  };
}
