// The camera-device dialog's rules without its DOM: the network form's defaults, checks and
// requests, a camera card's state and trust gate, a setting's kind, and the held PTZ move.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { addCheck, addRequest, catalogModels, defaulted, modelDefaults, NEEDS_HTTPS, NEEDS_MODEL_AND_ADDRESS, NO_MODEL_NOTE } from '../../../app/js/cameras/camera-network-rules.js';
import { cameraStatus, currentOptionText, knownOption, mayTrust, propertyKind, shownValue } from '../../../app/js/cameras/camera-card-rules.js';
import { createPtzMotion } from '../../../app/js/cameras/ptz-motion.js';

const visca = { id: 'v1', brand: 'A', model: 'V', protocol: 'visca-udp', port: 1259, replyPort: 62455 };
const pana = { id: 'p1', brand: 'B', model: 'P', protocol: 'panasonic-http', note: 'Check firmware 2.0' };
const plain = { id: 'x1', brand: 'C', model: 'X' };

test('a chosen model brings its port, its reply port and its note', () => {
  const cases = [
    // type, model, https -> port, visca, reply, note
    ['ptz', visca, true, '1259', true, '62455', NO_MODEL_NOTE],
    ['ptz', { ...visca, replyPort: undefined }, true, '1259', true, '0', NO_MODEL_NOTE],
    ['ptz', pana, true, '443', false, null, 'Check firmware 2.0'],
    ['ptz', pana, false, '80', false, null, 'Check firmware 2.0'],
    ['ptz', plain, true, '52381', false, null, NO_MODEL_NOTE],
    ['ptz', null, true, '52381', false, null, NO_MODEL_NOTE],
    ['blackmagic', { model: 'Pocket', provider: 'blackmagic-rest' }, true, '443', false, null, NO_MODEL_NOTE],
    ['blackmagic', { model: 'Pocket', provider: 'blackmagic-rest' }, false, '80', false, null, NO_MODEL_NOTE],
  ];
  for (const [type, model, https, port, isVisca, reply, note] of cases) {
    assert.deepEqual(modelDefaults(type, model, https), { port, visca: isVisca, reply, note }, `${type} ${model && model.id} https=${https}`);
  }
});

test('a default replaces a field only while it is empty or still holds the last default', () => {
  const cases = [['', '52381', '443', '443'], ['52381', '52381', '443', '443'], ['8443', '52381', '443', '8443'], ['0', '0', '62455', '62455']];
  for (const [value, last, next, want] of cases) assert.equal(defaulted(value, last, next), want, `${value} ${last} ${next}`);
});

test('the network form is checked before anything is sent', () => {
  const cases = [
    [{ model: null, host: '10.0.0.5', https: true }, NEEDS_MODEL_AND_ADDRESS],
    [{ model: plain, host: '   ', https: true }, NEEDS_MODEL_AND_ADDRESS],
    [{ model: plain, host: '10.0.0.5', username: 'admin', password: '', https: false }, NEEDS_HTTPS],
    [{ model: plain, host: '10.0.0.5', username: '', password: 'secret', https: false }, NEEDS_HTTPS],
    [{ model: plain, host: '10.0.0.5', username: 'admin', password: 'secret', https: true }, null],
    [{ model: plain, host: '10.0.0.5', username: '', password: '', https: false }, null],
  ];
  for (const [form, want] of cases) assert.equal(addCheck(form), want, JSON.stringify(form));
  assert.equal(NEEDS_HTTPS, 'Enable HTTPS before entering camera login credentials.');
});

test('the request that adds a network camera', () => {
  const form = { host: ' 10.0.0.5 ', label: 'Stage', username: 'u', password: 'p', port: '1259', https: true, replyPort: '62455', id: 'k1' };
  assert.deepEqual(addRequest({ ...form, type: 'ptz', model: visca }), ['ptz-add',
    { id: 'ptz-k1', label: 'Stage', host: '10.0.0.5', port: 1259, username: 'u', password: 'p', https: true, profile: 'v1', replyPort: 62455 }]);
  assert.equal(addRequest({ ...form, type: 'ptz', model: pana })[1].replyPort, 0);
  assert.deepEqual(addRequest({ ...form, type: 'blackmagic', model: { model: 'Pocket' } }), ['external-add',
    { id: 'ext-k1', label: 'Stage', host: '10.0.0.5', port: 1259, username: 'u', password: 'p', https: true, provider: 'blackmagic-rest', model: 'Pocket' }]);
});

test('the models a catalog offers', () => {
  assert.deepEqual(catalogModels('ptz', { profiles: [visca, null, 'x', pana] }), [visca, pana]);
  assert.deepEqual(catalogModels('ptz', {}), []);
  assert.deepEqual(catalogModels('blackmagic', { models: [{ model: 'A', provider: 'blackmagic-rest' }, { model: 'B', provider: 'gphoto2' }] }), [{ model: 'A', provider: 'blackmagic-rest' }]);
});

test('a camera card says what state the camera is in', () => {
  const cases = [
    [{ id: 'a', state: 'connected' }, 'a', false, 'Connected'],
    [{ id: 'a', label: 'Studio', state: 'connected', capabilities: { record: { available: false } } }, 'Studio', false, 'Detected · recording control unavailable'],
    [{ id: 'a', state: 'offline' }, 'a', false, 'Not connected'],
    [{ id: 'a', state: 'identityChanged' }, 'a', true, 'Blocked — camera identity changed'],
    [{ id: 'a', state: 'connected', hostKey: 'mismatch' }, 'a', true, 'Blocked — camera identity changed'],
  ];
  for (const [cam, name, changed, stateText] of cases) {
    const s = cameraStatus(cam);
    assert.deepEqual([s.name, s.changed, s.stateText], [name, changed, stateText], JSON.stringify(cam));
  }
});

test('the new key may be trusted only when the box is ticked and a key is presented', () => {
  const cases = [[true, 'SHA256:ab', true], [false, 'SHA256:ab', false], [true, '', false], [true, undefined, false], [true, 42, false]];
  for (const [ticked, fp, want] of cases) assert.equal(mayTrust(ticked, { observedFingerprint: fp }), want, `${ticked} ${fp}`);
});

test('how a camera setting is shown and changed', () => {
  const options = { writable: true, raw: 3, label: 'Auto', options: [{ raw: 1, label: 'Daylight' }, { raw: 2 }] };
  const cases = [
    [options, true, 'options'], [options, false, 'fixed'], [{ ...options, writable: false }, true, 'fixed'],
    [{ writable: true, raw: 5, range: { min: 0, max: 10 } }, true, 'range'], [{ writable: true, raw: 5 }, true, 'fixed'],
  ];
  for (const [p, connected, want] of cases) assert.equal(propertyKind(p, connected), want, JSON.stringify(p));
  assert.equal(knownOption(options), false);
  assert.equal(knownOption({ ...options, raw: '2' }), true);
  assert.equal(currentOptionText(options), 'Current: Auto (not in this list — choose a value)');
  assert.equal(currentOptionText({ raw: 7 }), 'Current: 7 (not in this list — choose a value)');
  assert.deepEqual([shownValue({ label: 'f/2.8' }), shownValue({}), shownValue({ label: null })], ['f/2.8', 'Unavailable', 'Unavailable']);
});

function motionRig({ fail = () => false } = {}) {
  const sent = [];
  const said = [];
  let tick = null;
  let cleared = 0;
  const motion = createPtzMotion({
    send: (p) => { sent.push(p); return fail(p) ? Promise.reject(new Error('link down')) : Promise.resolve({}); },
    say: (t) => said.push(t),
    errorText: (e) => 'Error: ' + e.message,
    setInterval: (fn, ms) => { assert.equal(ms, 250); tick = fn; return 1; },
    clearInterval: () => { cleared += 1; tick = null; },
    newControlId: () => 'c1',
  });
  return { motion, sent, said, tick: () => tick && tick(), cleared: () => cleared };
}

test('a held PTZ move repeats with rising numbers and stops with the next one', () => {
  const r = motionRig();
  r.motion.start('ptz-1', 0.5, [1, 0, -1]);
  r.tick();
  r.tick();
  r.motion.stop();
  r.motion.stop();
  assert.deepEqual(r.sent.map((p) => [p.action, p.body.sequence, p.body.pan, p.body.tilt, p.body.zoom, p.body.leaseMs, p.body.controlId]), [
    ['ptzMove', 1, 0.5, 0, -0.5, 700, 'c1'], ['ptzMove', 2, 0.5, 0, -0.5, 700, 'c1'], ['ptzMove', 3, 0.5, 0, -0.5, 700, 'c1'],
    ['ptzStop', 4, undefined, undefined, undefined, undefined, 'c1'],
  ]);
  assert.equal(r.motion.held(), false);
  assert.equal(r.cleared(), 1);
});

test('a move whose send fails stops and says why', async () => {
  const r = motionRig({ fail: (p) => p.action === 'ptzMove' && p.body.sequence === 2 });
  r.motion.start('ptz-1', 1, [0, 1, 0]);
  r.tick();
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(r.motion.held(), false);
  assert.deepEqual(r.sent.map((p) => p.action), ['ptzMove', 'ptzMove', 'ptzStop']);
  assert.deepEqual(r.said, ['Error: link down']);
});
