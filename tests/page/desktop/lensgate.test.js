// The camera-service section of the desktop layer: OV_LENSGATE's members and the commands they
// invoke, and the ready event.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadSections, settle } from './fake-host.mjs';

function load(options = {}) {
  const dispatched = [];
  const host = loadSections(['handle', 'lensgate'], {
    ...options,
    win: { dispatchEvent: (e) => dispatched.push(e.type), ...options.win },
  });
  return { ...host, dispatched };
}

test('OV_LENSGATE invokes the camera commands with their arguments', async () => {
  const { win, calls } = load({ answer: (cmd) => (cmd === 'lensgate_bundled' ? { address: 'http://127.0.0.1:1', sony: null, token: 'p' } : null) });
  const lg = win.OV_LENSGATE;
  assert.deepEqual(await lg.bundled(), { address: 'http://127.0.0.1:1', sony: null, token: 'p' });
  await lg.setup('state');
  await lg.setup('remove', { cameraId: 'c' });
  await lg.state('http://127.0.0.1:1', 'tok');
  await lg.state('http://192.168.1.2', 'tok', true);
  await lg.frame('http://127.0.0.1:1', 'tok', 'cam');
  await lg.record('http://127.0.0.1:1', 'tok', 'cam', true);
  await lg.record('http://192.168.1.2', 'tok', 'cam', false, true);
  assert.deepEqual(calls.filter((c) => c[0].startsWith('lensgate_')), [
    ['lensgate_bundled', {}],
    ['lensgate_setup', { operation: 'state', payload: {} }],
    ['lensgate_setup', { operation: 'remove', payload: { cameraId: 'c' } }],
    ['lensgate_state', { address: 'http://127.0.0.1:1', token: 'tok' }],
    ['lensgate_state', { address: 'http://192.168.1.2', token: 'tok', plainHttp: true }],
    ['lensgate_frame', { address: 'http://127.0.0.1:1', token: 'tok', cameraId: 'cam' }],
    ['lensgate_record', { address: 'http://127.0.0.1:1', token: 'tok', cameraId: 'cam', start: true }],
    ['lensgate_record', { address: 'http://192.168.1.2', token: 'tok', cameraId: 'cam', start: false, plainHttp: true }],
  ]);
});

test('open() opens the camera-device dialog, and the ready event follows the definition', async () => {
  let opened = 0;
  const { win, dispatched } = load({ win: { OV_CAMERA_MENU: { open: () => { opened += 1; return Promise.resolve(); } } } });
  assert.deepEqual(dispatched, []);
  await new Promise((r) => setTimeout(r, 0));
  await settle();
  assert.deepEqual(dispatched, ['ov:lensgate-ready']);
  await win.OV_LENSGATE.open();
  assert.equal(opened, 1);
});

test('without the framework there is no OV_LENSGATE', () => {
  const { win } = load({ framework: false });
  assert.equal(win.OV_LENSGATE, undefined);
});
