// A local stand-in for the camera service: the HTTP API the program's camera bridge client and
// setup operations speak, with cameras of each kind (a vendor-SDK camera, a network PTZ camera,
// a Blackmagic camera and a gphoto2 USB camera), recording states, alarms, JPEG previews and the
// setup operations, plus a control surface for faults (statuses, bodies, delays, hangs, dropped
// connections) and a request log. Binds 127.0.0.1 on the given port (0: a free one).
import http from 'node:http';

export const PREVIEW_JPEG = Buffer.from('/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAoHBwgHBgoICAgLCgoLDhgQDg0NDh0VFhEYIx8lJCIfIiEmKzcvJik0KSEiMEExNDk7Pj4+JS5ESUM8SDc9Pjv/2wBDAQoLCw4NDhwQEBw7KCIoOzs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozs7Ozv/wAARCABaAKADASIAAhEBAxEB/8QAFwABAQEBAAAAAAAAAAAAAAAAAAQDBv/EABYQAQEBAAAAAAAAAAAAAAAAAAASE//EABYBAQEBAAAAAAAAAAAAAAAAAAAEBf/EABcRAQEBAQAAAAAAAAAAAAAAAAASEwH/2gAMAwEAAhEDEQA/AOLghRBDb1SQnghRBBqQnghRBBqQnghRBBqQnghRBBqQnghRBBqQnghRBBqQnghRBBqQnghRBBqQnghRBBqQozM28EMzVXDDMzbwQakMMzNvBBqQwzM28EGpDDMzbwQakMMzNvBBqQwzM28EGpDDMzbwQakMMzNvBBqQwzM28EGpCiCFEEMvVXCeCFEEGpCeCFEEGpCeCFEEGpCeCFEEGpCeCFEEGpCeCFEEGpCeCFEEGpCeCFEEGpCeCFEEGpCiCFEEM3VVCeCFEEGpCeCFEEGpCeCFEEGpCeCFEEGpCeCFEEGpCeCFEEGpCeCFEEGpCeCFEEGpCeCFEEGpDeCFEEMvVZCeCFEEGpCeCFEEGpCeCFEEGpCeCFEEGpCeCFEEGpCeCFEEGpCeCFEEGpCeCFEEGpCeCFEEGpCiCGozr6pnjKCGoX0njKCGoX0njKCGoX0njKCGoX0njKCGoX0njKCGoX0njKCGoX0njKCGoX0njKCGoX0nj//Z', 'base64');

function defaultCameras() {
  return [
    {
      id: 'cam-a', label: 'Studio A', model: 'ILME-FX3', state: 'connected',
      status: { recording: false, recordingState: 0, battery: 80 },
      capabilities: { record: { available: true }, liveView: { available: true } },
      properties: {
        iso: { writable: true, label: '400', raw: 400, options: [{ raw: 100, label: '100' }, { raw: 400, label: '400' }, { raw: 800, label: '800' }] },
        whiteBalance: { writable: true, label: 'Auto', raw: 99, options: [{ raw: 1, label: 'Daylight' }, { raw: 2, label: 'Tungsten' }] },
        exposureBias: { writable: true, label: '0', raw: 0, range: { min: -3, max: 3, step: 1 } },
        shutter: { writable: false, label: '1/50' },
      },
    },
    {
      id: 'ptz-1', label: 'Wide PTZ', model: 'BRC-X400', state: 'connected', provider: 'network-ptz',
      status: { recording: false, recordingState: 0 },
      capabilities: { record: { available: false, reason: 'This PTZ camera has no recorder.' }, presets: { max: 15 } },
      ptz: {},
    },
    {
      id: 'bm-1', label: 'Cinema', model: 'URSA Mini', state: 'connected', provider: 'blackmagic-rest',
      status: { recording: true, recordingState: 1, battery: 55 },
      capabilities: { record: { available: true }, liveView: {} },
      external: { controls: [{ key: 'iris', label: 'Iris', current: 'f/4', choices: [{ index: 0, label: 'f/2.8' }, { index: 1, label: 'f/4' }] }], busy: false },
    },
    {
      id: 'usb-1', label: 'Desk USB', model: 'EOS 90D', state: 'connected', provider: 'gphoto2', port: 'usb:001,004',
      status: { recording: false, recordingState: 0 },
      capabilities: { record: { available: false }, set: { available: true }, capture: { available: true } },
      external: { controls: [{ key: 'iso', label: 'ISO', current: '400', min: 100, max: 6400, step: 100 }], busy: false },
    },
  ];
}

function defaultAlarms() {
  return [{ cameraId: 'cam-a', level: 'critical', message: 'Card almost full' }];
}

export async function startCameraService({ port = 0, token = 'double-token', host = '127.0.0.1' } = {}) {
  let cameras = defaultCameras();
  let alarms = defaultAlarms();
  let faults = [];
  let log = [];
  let sony = { available: true, accepted: true, notice: 'Terms.', version: '1', daemonRunning: true };
  let authToken = token;
  const held = new Set();
  const sockets = new Set();

  function find(id) { return cameras.find((c) => c.id === id); }

  function matches(f, method, path) {
    if (f.method && f.method !== method) return false;
    if (!f.path) return true;
    if (f.path.endsWith('*')) return path.startsWith(f.path.slice(0, -1));
    return f.path === path;
  }

  function send(res, status, body, headers = {}) {
    const data = Buffer.isBuffer(body) ? body : Buffer.from(typeof body === 'string' ? body : JSON.stringify(body));
    res.writeHead(status, { 'content-type': 'application/json', 'content-length': data.length, ...headers });
    res.end(data);
  }

  async function applyFault(fault, req, res) {
    if (fault.delayMs) await new Promise((r) => setTimeout(r, fault.delayMs));
    if (fault.drop) { req.socket.destroy(); return true; }
    if (fault.hang) { held.add(res); return true; }
    if (fault.jpegBytes !== undefined) {
      // FF D8, filler, FF D9: a picture-shaped body of exactly n bytes.
      const data = Buffer.alloc(fault.jpegBytes, 0x55);
      data[0] = 0xff; data[1] = 0xd8; data[data.length - 2] = 0xff; data[data.length - 1] = 0xd9;
      send(res, fault.status ?? 200, data, { 'content-type': 'image/jpeg', ...(fault.headers || {}) });
      return true;
    }
    if (fault.bodyBytes !== undefined || fault.status !== undefined || fault.body !== undefined || fault.bodyBase64 !== undefined) {
      let body;
      if (fault.bodyBase64 !== undefined) body = Buffer.from(fault.bodyBase64, 'base64');
      else if (fault.bodyBytes !== undefined) body = jsonOfSize(fault.bodyBytes, fault.fill);
      else if (typeof fault.body === 'string') body = fault.body;
      else body = JSON.stringify(fault.body ?? {});
      const headers = { ...(fault.headers || {}) };
      if (fault.breakAfter !== undefined) {
        // A reply that promises more than it sends, then breaks off.
        const data = Buffer.isBuffer(body) ? body : Buffer.from(body);
        res.writeHead(fault.status ?? 200, { 'content-type': 'application/json', 'content-length': data.length + 100, ...headers });
        res.write(data.subarray(0, fault.breakAfter));
        setTimeout(() => req.socket.destroy(), 20);
        return true;
      }
      send(res, fault.status ?? 200, body, headers);
      return true;
    }
    return false; // a delay only
  }

  // A JSON object of exactly n bytes: {"view":{"cameras":[]},"pad":"xxxx"}.
  function jsonOfSize(n, fill = 'x') {
    const head = '{"view":{"cameras":[]},"pad":"';
    const tail = '"}';
    return Buffer.from(head + fill.repeat(Math.max(0, n - head.length - tail.length)) + tail);
  }

  function readBody(req) {
    return new Promise((resolve) => {
      const parts = [];
      req.on('data', (c) => parts.push(c));
      req.on('end', () => resolve(Buffer.concat(parts).toString('utf8')));
      req.on('error', () => resolve(''));
    });
  }

  function api(method, path, body) {
    const seg = path.split('/').slice(1).map(decodeURIComponent);
    const key = method + ' ' + path;
    if (key === 'GET /api/state') return [200, { ok: true, view: { cameras }, alarms, extra: 'dropped' }];
    if (key === 'GET /_orlavoce/sony-status') return [200, sony];
    if (key === 'POST /_orlavoce/sony-consent') { sony = { ...sony, accepted: !!(body && body.accepted) }; return [200, { ok: true }]; }
    if (key === 'GET /api/discovered') return [200, { credentialHint: 'Choose a camera to add.', discovered: [
      { model: 'ILME-FX6', adopted: false, adoptable: true, ip: '192.168.50.20', accessAuthRequired: true, suggestedId: 'fx6-1', deviceId: 'd1', mac: 'aa' },
    ] }];
    if (key === 'POST /api/adopt') {
      cameras.push({ id: body.id, label: body.label, model: 'ILME-FX6', state: 'connected', status: { recording: false, recordingState: 0 }, capabilities: { record: { available: true } } });
      return [200, { ok: true }];
    }
    if (key === 'GET /api/ptz/catalog') return [200, { profiles: [
      { id: 'sony-brc', brand: 'Sony', model: 'BRC-X400', protocol: 'visca-udp', port: 52381, replyPort: 52380, note: 'VISCA over IP.' },
      { id: 'pana-he', brand: 'Panasonic', model: 'AW-HE40', protocol: 'panasonic-http', port: 80 },
    ] }];
    if (key === 'GET /api/external/catalog') return [200, { models: [
      { id: 'ursa', brand: 'Blackmagic', model: 'URSA Mini', provider: 'blackmagic-rest', protocol: 'rest' },
      { id: 'other', brand: 'Other', model: 'Thing', provider: 'other' },
    ] }];
    if (key === 'GET /api/external/discovered') return [200, { cameras: [{ model: 'EOS R6', port: 'usb:002,003' }] }];
    if (key === 'POST /api/ptz/cameras') {
      cameras.push({ id: body.id, label: body.label || body.host, model: body.profile, state: 'connected', provider: 'network-ptz', status: {}, capabilities: { record: { available: false } }, ptz: {} });
      return [200, { ok: true }];
    }
    if (key === 'POST /api/external/cameras') {
      cameras.push({ id: body.id, label: body.label || body.model, model: body.model, state: 'connected', provider: body.provider, status: {}, capabilities: { record: { available: false } }, external: { controls: [] } });
      return [200, { ok: true }];
    }
    if (seg[0] === 'api' && seg[1] === 'cameras' && seg.length >= 3) {
      const cam = find(seg[2]);
      if (!cam) return [404, { ok: false, error: 'No such camera' }];
      const rest = seg.slice(3).join('/');
      if (method === 'POST' && rest === 'actions/recordStart') { cam.status = { ...cam.status, recording: true, recordingState: 1 }; return [200, { ok: true }]; }
      if (method === 'POST' && rest === 'actions/recordStop') { cam.status = { ...cam.status, recording: false, recordingState: 0 }; return [200, { ok: true }]; }
      if (method === 'GET' && rest === 'liveview') return [200, PREVIEW_JPEG, { 'content-type': 'image/jpeg' }];
      if (method === 'DELETE' && rest === 'adoption') { cameras = cameras.filter((c) => c !== cam); return [200, { ok: true }]; }
      if (method === 'PATCH' && rest === 'adoption') { if (body && typeof body.label === 'string') cam.label = body.label; return [200, { ok: true }]; }
      if (method === 'POST' && rest === 'adoption/repin') { cam.state = 'connected'; delete cam.hostKey; return [200, { ok: true }]; }
      if (method === 'PUT' && seg[3] === 'properties' && seg.length === 5) {
        const p = cam.properties && cam.properties[seg[4]];
        if (!p) return [404, { ok: false, error: 'No such property' }];
        p.raw = body.value;
        return [200, { ok: true }];
      }
      if (method === 'POST' && seg[3] === 'actions') {
        const action = seg[4];
        if (action === 'ptzMove') return [200, { ok: true, state: 'sent' }];
        return [200, { ok: true, state: 'confirmed', confirmed: true }];
      }
    }
    if (seg[0] === 'api' && seg[1] === 'ptz' && seg[2] === 'cameras' && method === 'DELETE') {
      cameras = cameras.filter((c) => c.id !== seg[3]);
      return [200, { ok: true }];
    }
    if (seg[0] === 'api' && seg[1] === 'external' && seg[2] === 'cameras' && seg.length >= 4) {
      if (method === 'DELETE' && seg.length === 4) { cameras = cameras.filter((c) => c.id !== seg[3]); return [200, { ok: true }]; }
      if (method === 'POST' && seg.length === 5) return [200, { ok: true }];
    }
    return [404, { ok: false, error: 'Not found: ' + method + ' ' + path }];
  }

  const control = {
    reset() { cameras = defaultCameras(); alarms = defaultAlarms(); faults = []; log = []; control.release(); },
    setCameras(list) { cameras = list; },
    setAlarms(list) { alarms = list; },
    setSony(s) { sony = { ...sony, ...s }; },
    setToken(t) { authToken = t; },
    fault(spec) { faults.push({ ...spec, remaining: spec.times ?? 1 }); },
    clearFaults() { faults = []; },
    release() { for (const res of held) { try { res.socket.destroy(); } catch { /* gone */ } } held.clear(); },
    log: () => log,
    clearLog() { log = []; },
    cameras: () => cameras,
  };

  async function handleControl(req, res, path, raw) {
    const body = raw ? JSON.parse(raw) : {};
    const c = control;
    switch (req.method + ' ' + path) {
      case 'POST /reset': c.reset(); return send(res, 200, { ok: true });
      case 'POST /cameras': c.setCameras(body); return send(res, 200, { ok: true });
      case 'POST /alarms': c.setAlarms(body); return send(res, 200, { ok: true });
      case 'POST /sony': c.setSony(body); return send(res, 200, { ok: true });
      case 'POST /token': c.setToken(body.token); return send(res, 200, { ok: true });
      case 'POST /faults': c.fault(body); return send(res, 200, { ok: true });
      case 'DELETE /faults': c.clearFaults(); return send(res, 200, { ok: true });
      case 'POST /release': c.release(); return send(res, 200, { ok: true });
      case 'GET /log': return send(res, 200, log);
      case 'DELETE /log': c.clearLog(); return send(res, 200, { ok: true });
      case 'GET /cameras': return send(res, 200, cameras);
      default: return send(res, 404, { error: 'no such control' });
    }
  }

  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://x');
    const raw = await readBody(req);
    if (url.pathname.startsWith('/__control/')) return handleControl(req, res, url.pathname.slice('/__control'.length), raw);
    let body = null;
    try { body = raw ? JSON.parse(raw) : null; } catch { body = raw; }
    const authorization = req.headers.authorization ?? null;
    const entry = { method: req.method, path: url.pathname, query: url.search, authorization, contentType: req.headers['content-type'] ?? null, body: raw };
    log.push(entry);
    const i = faults.findIndex((f) => matches(f, req.method, url.pathname));
    if (i >= 0) {
      const fault = faults[i];
      if (--fault.remaining <= 0) faults.splice(i, 1);
      entry.fault = true;
      if (await applyFault(fault, req, res)) return;
    }
    if (authToken && authorization !== 'Bearer ' + authToken) return send(res, 401, { ok: false, error: 'Unauthorized' });
    const [status, reply, headers] = api(req.method, url.pathname, body);
    send(res, status, reply, headers);
  });
  server.on('connection', (s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); });
  await new Promise((resolve) => server.listen(port, host, resolve));
  const address = 'http://' + host + ':' + server.address().port;
  return {
    url: address,
    port: server.address().port,
    token: () => authToken,
    control,
    close: () => new Promise((resolve) => { control.release(); for (const s of sockets) s.destroy(); server.close(() => resolve()); }),
  };
}
