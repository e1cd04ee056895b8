// The built-in camera service (services/cameras) with a stand-in for its USB helper, and its
// launcher as the program starts it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startCameraService, NOT_AVAILABLE } from '../../services/cameras/service.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

function fakeHelper(found = [{ model: 'Canon EOS 90D', port: 'usb:001,004' }]) {
  const runs = [];
  return {
    runs,
    helperAvailable: () => true,
    helperJson: async (args) => {
      runs.push(args);
      if (args[0] === 'list') return found;
      if (args[0] === 'config') return { controls: [{ key: 'iso', label: 'ISO', current: '400', choices: [{ index: 0, label: '100' }] }, { key: 'serial', readonly: true }] };
      return { ok: true };
    },
    runHelper: async (args) => { runs.push(args); return Buffer.from([0xff, 0xd8, 0xff, 0xd9]); },
  };
}

async function withService(fn, helper = fakeHelper()) {
  const dataDir = mkdtempSync(path.join(os.tmpdir(), 'ov-cams-'));
  const svc = await startCameraService({ dataDir, token: 'tok', helper });
  const call = async (method, p, body, token = 'tok') => {
    const r = await fetch(svc.address + p, { method, headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body) });
    const type = r.headers.get('content-type');
    return { status: r.status, type, body: type === 'image/jpeg' ? Buffer.from(await r.arrayBuffer()) : await r.json() };
  };
  try {
    await fn(call, helper, dataDir);
  } finally {
    await svc.close();
    rmSync(dataDir, { recursive: true, force: true });
  }
}

test('only requests with the launch token are answered', () => withService(async (call) => {
  assert.equal((await call('GET', '/api/state', undefined, 'wrong')).status, 401);
  assert.equal((await call('GET', '/api/state', undefined, '')).status, 401);
  const state = await call('GET', '/api/state');
  assert.deepEqual(state.body, { ok: true, view: { cameras: [] }, alarms: [] });
}));

test('a USB camera is found, added, listed as connected, controlled and previewed', () => withService(async (call, helper) => {
  const found = await call('GET', '/api/external/discovered');
  assert.deepEqual(found.body, { cameras: [{ model: 'Canon EOS 90D', port: 'usb:001,004' }] });
  const added = await call('POST', '/api/external/cameras', { model: 'Canon EOS 90D', port: 'usb:001,004', id: 'ext-abc', provider: 'gphoto2' });
  assert.deepEqual(added.body, { ok: true });
  let cam = (await call('GET', '/api/state')).body.view.cameras[0];
  assert.equal(cam.state, 'connected');
  assert.equal(cam.provider, 'gphoto2');
  assert.equal(cam.capabilities.record.available, false);
  assert.equal(cam.capabilities.record.reason, NOT_AVAILABLE.usbRecording);
  assert.deepEqual((await call('POST', '/api/external/cameras/ext-abc/refresh', {})).body, { ok: true });
  cam = (await call('GET', '/api/state')).body.view.cameras[0];
  assert.deepEqual(cam.external.controls.map((c) => c.key), ['iso']);
  await call('POST', '/api/external/cameras/ext-abc/set', { key: 'iso', value: 0 });
  assert.deepEqual(helper.runs.at(-1), ['set', 'Canon EOS 90D', 'usb:001,004', 'iso', '0']);
  assert.equal((await call('POST', '/api/external/cameras/ext-abc/set', { key: 'a b', value: 0 })).status, 400);
  const frame = await call('GET', '/api/cameras/ext-abc/liveview?single=1');
  assert.equal(frame.type, 'image/jpeg');
  assert.deepEqual([...frame.body], [0xff, 0xd8, 0xff, 0xd9]);
  const rec = await call('POST', '/api/cameras/ext-abc/actions/recordStart');
  assert.equal(rec.status, 409);
  assert.equal(rec.body.error, NOT_AVAILABLE.usbRecording);
  assert.deepEqual((await call('DELETE', '/api/external/cameras/ext-abc', {})).body, { ok: true });
  assert.deepEqual((await call('GET', '/api/state')).body.view.cameras, []);
}));

test('the kinds this system cannot drive say so', () => withService(async (call) => {
  const sony = (await call('GET', '/_orlavoce/sony-status')).body;
  assert.equal(sony.available, false);
  assert.equal(sony.error, NOT_AVAILABLE.sony);
  const cases = [
    ['GET', '/api/discovered', undefined, NOT_AVAILABLE.sony],
    ['POST', '/api/adopt', { id: 'x' }, NOT_AVAILABLE.sony],
    ['POST', '/api/ptz/cameras', { id: 'ptz-1' }, NOT_AVAILABLE.ptz],
    ['POST', '/api/external/cameras', { id: 'ext-1', provider: 'blackmagic-rest' }, NOT_AVAILABLE.blackmagic],
    ['PUT', '/api/cameras/x/properties/iso', { value: 1 }, NOT_AVAILABLE.sony],
  ];
  for (const [method, p, body, error] of cases) {
    const r = await call(method, p, body);
    assert.equal(r.body.ok, false, p);
    assert.equal(r.body.error, error, p);
  }
  assert.deepEqual((await call('GET', '/api/ptz/catalog')).body, { profiles: [] });
  assert.deepEqual((await call('GET', '/api/external/catalog')).body, { models: [] });
}));

test('without a USB camera (or without gphoto2) the list is honestly empty', () => withService(async (call) => {
  assert.deepEqual((await call('GET', '/api/external/discovered')).body, { cameras: [] });
  assert.deepEqual((await call('GET', '/api/state')).body.view.cameras, []);
}, { helperAvailable: () => false, helperJson: async () => { throw new Error('not here'); }, runHelper: async () => { throw new Error('not here'); } }));

test('the launcher prints one readiness line and stops when its input closes', async () => {
  const dataDir = mkdtempSync(path.join(os.tmpdir(), 'ov-cams-'));
  const child = spawn(process.execPath, [path.join(ROOT, 'services/cameras/launcher.mjs'), path.join(dataDir, 'lensgate')], { stdio: ['pipe', 'pipe', 'ignore'] });
  const line = await new Promise((resolve) => {
    let out = '';
    child.stdout.on('data', (c) => {
      out += c;
      if (out.includes('\n')) resolve(out.split('\n')[0]);
    });
  });
  const ready = JSON.parse(line);
  assert.match(ready.address, /^http:\/\/127\.0\.0\.1:\d+$/);
  assert.ok(ready.token.length >= 32);
  assert.equal(ready.sony, false);
  const r = await fetch(ready.address + '/api/state', { headers: { authorization: `Bearer ${ready.token}` } });
  assert.equal(r.status, 200);
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  child.stdin.end();
  assert.equal(await exited, 0);
  rmSync(dataDir, { recursive: true, force: true });
});
