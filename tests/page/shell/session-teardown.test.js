// The session teardown core on node's mock timers: a failing piece does not keep the
// recording from being stopped and waited for, and what is published on the window.
import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { createSessionTeardown, installSessionTeardown, HOOK_TEARDOWN_MS } from '../../../app/js/shell/session-teardown.js';
import { createTeardownParts } from '../../../app/js/shell/teardown-parts.js';
import { createSignOutSteps } from '../../../app/js/shell/sign-out.js';

function setup(register) {
  mock.timers.enable({ apis: ['setTimeout', 'Date'] });
  const parts = createTeardownParts();
  const log = [];
  register(parts, log);
  const { teardownSession } = createSessionTeardown({
    part: parts.get,
    stopTransport: () => log.push('transport'),
    releaseMic: () => log.push('mic'),
    diagEvent: (kind, d) => log.push(`${kind} ${JSON.stringify(d)}`),
    log: () => {},
  });
  return { teardownSession, log };
}

async function settle(promise, stepMs, maxMs) {
  let done = null;
  promise.then((r) => { done = r; });
  for (let t = 0; t <= maxMs && !done; t += stepMs) {
    await new Promise((r) => setImmediate(r));
    if (!done) mock.timers.tick(stepMs);
  }
  await new Promise((r) => setImmediate(r));
  return done;
}

test('pieces that throw are passed over; the take is still stopped, saved and reported', async (t) => {
  t.after(() => mock.timers.reset());
  let phase = 'recording';
  const { teardownSession, log } = setup((parts, log) => {
    parts.set('import', { cancel: () => { throw new Error('import broke'); } });
    parts.set('studio', { close: () => { throw new Error('studio broke'); } });
    parts.set('pairing', { end: () => { throw new Error('pairing broke'); } });
    parts.set('recorder', {
      phase: () => phase,
      failure: () => '',
      stop: () => { log.push('stop'); phase = 'saving'; setTimeout(() => { phase = 'idle'; }, 300); },
    });
    parts.set('camera', { stop: () => log.push('camera') });
  });
  const r = await settle(teardownSession(), 100, 2000);
  assert.deepEqual(r, { recordingSaved: true, recordingError: '' });
  assert.deepEqual(log, ['transport', 'stop', 'camera', 'mic', 'session-teardown {"recordingSaved":true,"recordingFailed":false}']);
});

test('an unknown piece name is refused; clearing a piece removes it', () => {
  const parts = createTeardownParts();
  assert.throws(() => parts.set('printer', {}), /no teardown part named printer/);
  parts.set('camera', { stop() {} });
  parts.set('camera', null);
  assert.equal(parts.get('camera'), null);
});

test('installed after an existing hook: the library hook stays first, the teardown hook runs with 4.5 s', async () => {
  const listeners = {};
  const libraryHook = () => 'library';
  const win = { addEventListener: (type, fn) => { listeners[type] = fn; } };
  const steps = createSignOutSteps();
  steps.addHook(libraryHook);
  const bounds = [];
  installSessionTeardown(win, (bound) => { bounds.push(bound); return Promise.resolve({ recordingSaved: true, recordingError: '' }); }, steps);
  assert.equal(steps.hooks()[0], libraryHook);
  assert.equal(steps.hooks().length, 2);
  await steps.hooks()[1]();
  await steps.teardown();
  listeners['kv-teardown']();
  assert.deepEqual(bounds, [HOOK_TEARDOWN_MS, 30000, 30000]);
});
