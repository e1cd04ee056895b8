// The HTTP API of the built-in camera service, as the program's camera commands speak it.
// What this platform drives: USB cameras through libgphoto2 (listing, controls, photos to the
// memory card, preview pictures). Sony's vendor SDK, network PTZ and Blackmagic cameras answer
// that they are not available on this system.
import http from 'node:http';
import { timingSafeEqual } from 'node:crypto';
import { readFileSync, writeFileSync, renameSync } from 'node:fs';
import path from 'node:path';
import { helperAvailable, helperJson, runHelper, HelperError } from './gphoto.mjs';

const BODY_CAP = 64 * 1024;
const DETECT_FRESH_MS = 4000;

export const NOT_AVAILABLE = {
  sony: 'Sony cameras are not available on this system: their maker\u2019s camera SDK has no Linux build that Orlavoce can use.',
  ptz: 'Network PTZ cameras are not available on this system yet.',
  blackmagic: 'Blackmagic cameras are not available on this system yet.',
  usbRecording: 'Recording is not available for USB cameras on this system.',
};

class Refusal extends Error {
  constructor(status, message) { super(message); this.status = status; }
}

function sameToken(given, token) {
  const a = Buffer.from(String(given));
  const b = Buffer.from('Bearer ' + token);
  return a.length === b.length && timingSafeEqual(a, b);
}

// The cameras added to Orlavoce, as last saved; none when there is no readable file yet.
function loadCameras(file) {
  try {
    const saved = JSON.parse(readFileSync(file, 'utf8'));
    if (Array.isArray(saved)) return saved.filter((c) => c && typeof c.id === 'string');
  } catch { /* none yet */ }
  return [];
}

function save(svc) {
  const tmp = svc.file + '.tmp';
  writeFileSync(tmp, JSON.stringify(svc.cameras), { mode: 0o600 });
  renameSync(tmp, svc.file);
}

// The USB cameras the helper finds, asked again only once the last answer is DETECT_FRESH_MS
// old; one question at a time.
async function detect(svc) {
  if (Date.now() - svc.detected.at < DETECT_FRESH_MS) return svc.detected.list;
  if (!svc.detecting) {
    const { helper } = svc;
    svc.detecting = (helper.helperAvailable() ? helper.helperJson(['list']).catch(() => []) : Promise.resolve([]))
      .then((list) => {
        svc.detected = { at: Date.now(), list: Array.isArray(list) ? list : [] };
        svc.detecting = null;
        return svc.detected.list;
      });
  }
  return svc.detecting;
}

function cameraRecord(svc, cam, found) {
  const connected = found.some((f) => f.model === cam.model && f.port === cam.port);
  const canSet = svc.helper.helperAvailable();
  return {
    id: cam.id,
    label: cam.label || cam.model,
    model: cam.model,
    port: cam.port,
    provider: 'gphoto2',
    state: connected ? 'connected' : 'disconnected',
    status: {},
    capabilities: {
      record: { available: false, reason: NOT_AVAILABLE.usbRecording },
      liveView: {},
      set: canSet ? { available: true } : { available: false, reason: 'The gphoto2 helper is not installed.' },
      capture: canSet ? { available: true } : { available: false, reason: 'The gphoto2 helper is not installed.' },
    },
    external: { controls: cam.controls || [], busy: !!cam.busy },
  };
}

function find(svc, id) {
  const cam = svc.cameras.find((c) => c.id === id);
  if (!cam) throw new Refusal(404, 'This camera is not added to Orlavoce.');
  return cam;
}

function addCamera(svc, body) {
  if (!body || body.provider !== 'gphoto2') throw new Refusal(501, NOT_AVAILABLE.blackmagic);
  if (typeof body.id !== 'string' || !/^[A-Za-z0-9._-]{1,64}$/.test(body.id)) throw new Refusal(400, 'Invalid camera ID');
  if (typeof body.model !== 'string' || typeof body.port !== 'string' || !body.model || !body.port) throw new Refusal(400, 'A USB camera needs its model and port.');
  if (svc.cameras.some((c) => c.id === body.id)) throw new Refusal(409, 'A camera with this ID is already added.');
  svc.cameras.push({ id: body.id, model: body.model.slice(0, 200), port: body.port.slice(0, 200), label: typeof body.label === 'string' ? body.label.slice(0, 200) : '' });
  save(svc);
  return { ok: true };
}

// The requests at fixed paths; undefined for any other.
async function fixedRoute(svc, key, body) {
  switch (key) {
    case 'GET /api/state': {
      const found = await detect(svc);
      return { ok: true, view: { cameras: svc.cameras.map((c) => cameraRecord(svc, c, found)) }, alarms: [] };
    }
    case 'GET /_orlavoce/sony-status':
      return { available: false, accepted: false, daemonRunning: false, error: NOT_AVAILABLE.sony };
    case 'POST /_orlavoce/sony-consent':
    case 'GET /api/discovered':
    case 'POST /api/adopt':
      throw new Refusal(501, NOT_AVAILABLE.sony);
    case 'GET /api/ptz/catalog': return { profiles: [] };
    case 'POST /api/ptz/cameras': throw new Refusal(501, NOT_AVAILABLE.ptz);
    case 'GET /api/external/catalog': return { models: [] };
    case 'GET /api/external/discovered': {
      svc.detected.at = -Infinity;
      const found = await detect(svc);
      return { cameras: found.filter((f) => !svc.cameras.some((c) => c.model === f.model && c.port === f.port)) };
    }
    case 'POST /api/external/cameras': return addCamera(svc, body);
    default: return undefined;
  }
}

// /api/cameras/{id}/...: the preview picture and the label of a USB camera; the rest is the
// vendor SDK's.
async function cameraRoute(svc, method, seg, body) {
  const cam = svc.cameras.find((c) => c.id === seg[2]);
  if (cam && method === 'GET' && seg[3] === 'liveview' && seg.length === 4) return { jpeg: await preview(svc, cam) };
  if (cam && method === 'POST' && seg[3] === 'actions' && /^record(Start|Stop)$/.test(seg[4] || '')) throw new Refusal(409, NOT_AVAILABLE.usbRecording);
  if (cam && method === 'PATCH' && seg[3] === 'adoption' && seg.length === 4) {
    if (body && typeof body.label === 'string') cam.label = body.label.slice(0, 200);
    save(svc);
    return { ok: true };
  }
  throw new Refusal(501, NOT_AVAILABLE.sony);
}

async function route(svc, method, seg, body) {
  const fixed = await fixedRoute(svc, method + ' /' + seg.join('/'), body);
  if (fixed !== undefined) return fixed;
  if (seg[0] === 'api' && seg[1] === 'external' && seg[2] === 'cameras' && seg.length >= 4) {
    const cam = find(svc, seg[3]);
    if (method === 'DELETE' && seg.length === 4) {
      svc.cameras = svc.cameras.filter((c) => c !== cam);
      save(svc);
      return { ok: true };
    }
    if (method === 'POST' && seg.length === 5) return externalAction(svc, cam, seg[4], body || {});
  }
  if (seg[0] === 'api' && seg[1] === 'cameras' && seg.length >= 3) return cameraRoute(svc, method, seg, body);
  if (seg[0] === 'api' && seg[1] === 'ptz') throw new Refusal(501, NOT_AVAILABLE.ptz);
  throw new Refusal(404, 'Not found');
}

async function externalAction(svc, cam, action, body) {
  const { helper } = svc;
  if (cam.busy) throw new Refusal(409, 'The camera is busy with another request.');
  cam.busy = true;
  try {
    if (action === 'refresh') {
      const reply = await helper.helperJson(['config', cam.model, cam.port]);
      cam.controls = (Array.isArray(reply.controls) ? reply.controls : []).filter((c) => !c.readonly).slice(0, 200);
      save(svc);
      return { ok: true };
    }
    if (action === 'set') {
      if (typeof body.key !== 'string' || !/^[A-Za-z0-9_-]{1,80}$/.test(body.key)) throw new Refusal(400, 'Invalid control');
      if (typeof body.value !== 'number' || !Number.isFinite(body.value)) throw new Refusal(400, 'Invalid control value');
      return await helper.helperJson(['set', cam.model, cam.port, body.key, String(body.value)]);
    }
    if (action === 'capture') return await helper.helperJson(['capture', cam.model, cam.port]);
    throw new Refusal(404, 'Not found');
  } catch (e) {
    if (e instanceof HelperError) throw new Refusal(502, e.message);
    throw e;
  } finally {
    cam.busy = false;
  }
}

async function preview(svc, cam) {
  try {
    return await svc.helper.runHelper(['preview', cam.model, cam.port]);
  } catch (e) {
    throw new Refusal(502, e.message);
  }
}

// A whole request read: its route's answer, as JSON or as a JPEG picture.
async function answer(svc, req, raw, reply, res) {
  let body = null;
  try {
    body = raw ? JSON.parse(raw) : null;
  } catch {
    reply(400, { ok: false, error: 'The request is not JSON.' });
    return;
  }
  let seg;
  try {
    seg = new URL(req.url, 'http://service').pathname.split('/').slice(1).map(decodeURIComponent);
  } catch {
    reply(400, { ok: false, error: 'Invalid address' });
    return;
  }
  try {
    const value = await route(svc, req.method, seg, body);
    if (value && Buffer.isBuffer(value.jpeg)) {
      res.writeHead(200, { 'content-type': 'image/jpeg', 'content-length': value.jpeg.length, 'cache-control': 'no-store' });
      res.end(value.jpeg);
      return;
    }
    reply(200, value);
  } catch (e) {
    if (e instanceof Refusal) reply(e.status, { ok: false, error: e.message });
    else reply(500, { ok: false, error: 'The camera service failed: ' + String(e && e.message ? e.message : e) });
  }
}

// Checks the token, reads the body (up to BODY_CAP) and answers.
function handle(svc, token, req, res) {
  const reply = (status, value) => {
    const data = Buffer.from(JSON.stringify(value));
    res.writeHead(status, { 'content-type': 'application/json', 'content-length': data.length, 'cache-control': 'no-store' });
    res.end(data);
  };
  if (!sameToken(req.headers.authorization || '', token)) {
    req.resume();
    reply(401, { ok: false, error: 'Unauthorized' });
    return;
  }
  const parts = [];
  let size = 0;
  req.on('data', (c) => {
    size += c.length;
    if (size > BODY_CAP) {
      reply(413, { ok: false, error: 'Camera setup request too large' });
      req.destroy();
    } else parts.push(c);
  });
  req.on('end', () => {
    if (size > BODY_CAP) return;
    answer(svc, req, Buffer.concat(parts).toString('utf8'), reply, res);
  });
}

export async function startCameraService({ dataDir, token, host = '127.0.0.1', port = 0, helper = { helperAvailable, helperJson, runHelper } }) {
  const file = path.join(dataDir, 'cameras.json');
  const svc = { file, helper, cameras: loadCameras(file), detected: { at: -Infinity, list: [] }, detecting: null };
  const server = http.createServer((req, res) => handle(svc, token, req, res));
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, resolve);
  });
  const sockets = new Set();
  server.on('connection', (s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); });
  return {
    address: `http://${host}:${server.address().port}`,
    close: () => new Promise((resolve) => {
      for (const s of sockets) s.destroy();
      server.close(() => resolve());
    }),
  };
}
