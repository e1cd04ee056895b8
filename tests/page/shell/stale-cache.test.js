// Stale service workers and caches: the retiring worker is answered, every registration goes,
// every cache goes, and one failing step keeps none of the others from running.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { removeStaleCaches, RETIRE_MESSAGE } from '../../../app/js/shell/stale-cache.js';

function fakes({ failGet = false, failUnregister = false, failKeys = false, failDelete = false, failListen = false } = {}) {
  const log = [];
  const listeners = [];
  const registration = (name) => ({
    unregister: async () => {
      log.push(`unregister ${name}`);
      if (failUnregister && name === 'a') throw new Error('refused');
      return true;
    },
  });
  const serviceWorker = {
    addEventListener: (type, fn) => {
      if (failListen) throw new Error('no');
      listeners.push([type, fn]);
    },
    startMessages: () => log.push('start messages'),
    getRegistrations: async () => {
      if (failGet) throw new Error('no');
      return [registration('a'), registration('b')];
    },
  };
  const caches = {
    keys: async () => {
      if (failKeys) throw new Error('no');
      return ['v1', 'v2'];
    },
    delete: async (n) => {
      log.push(`delete ${n}`);
      if (failDelete && n === 'v1') throw new Error('refused');
      return true;
    },
  };
  return { log, listeners, serviceWorker, caches };
}

test('the retiring worker is told the page is current; workers and caches are removed', async () => {
  const f = fakes();
  await removeStaleCaches(f);
  assert.deepEqual(f.log, ['start messages', 'unregister a', 'unregister b', 'delete v1', 'delete v2']);
  const [[type, onMessage]] = f.listeners;
  assert.equal(type, 'message');
  const posted = [];
  const port = { postMessage: (m) => posted.push(m) };
  onMessage({ data: { type: RETIRE_MESSAGE }, ports: [port] });
  onMessage({ data: { type: 'something-else' }, ports: [port] });
  onMessage({ data: { type: RETIRE_MESSAGE }, ports: [] });
  onMessage({ data: null, ports: [port] });
  assert.deepEqual(posted, [{ current: true }]);
  onMessage({ data: { type: RETIRE_MESSAGE }, ports: [{ postMessage: () => { throw new Error('gone'); } }] });
});

test('each step ignores its own failure', async () => {
  const cases = [
    [{ failListen: true }, ['unregister a', 'unregister b', 'delete v1', 'delete v2']],
    [{ failGet: true }, ['start messages', 'delete v1', 'delete v2']],
    [{ failUnregister: true }, ['start messages', 'unregister a', 'unregister b', 'delete v1', 'delete v2']],
    [{ failKeys: true }, ['start messages', 'unregister a', 'unregister b']],
    [{ failDelete: true }, ['start messages', 'unregister a', 'unregister b', 'delete v1', 'delete v2']],
  ];
  for (const [opts, want] of cases) {
    const f = fakes(opts);
    await removeStaleCaches(f);
    assert.deepEqual(f.log, want, JSON.stringify(opts));
  }
  // a web view without either does nothing at all
  await removeStaleCaches({ serviceWorker: undefined, caches: undefined });
});
