import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createStore } from '../../../app/js/shell/store.js';
import { memoryStorage } from '../lib/memory-storage.mjs';

test('reads answer the fallback for missing, null and damaged values', () => {
  const s = createStore(memoryStorage({ a: '{"x":1}', nul: 'null', bad: '{not json', zero: '0', f: 'false' }));
  assert.equal(s.ok, true);
  assert.deepEqual(s.get('a', {}), { x: 1 });
  assert.deepEqual(s.get('missing', 'fb'), 'fb');
  assert.equal(s.get('nul', 'fb'), 'fb');
  assert.equal(s.get('bad', 'fb'), 'fb');
  assert.equal(s.get('zero', 5), 0);
  assert.equal(s.get('f', true), false);
});

test('a write answers whether the value is stored', () => {
  const storage = memoryStorage();
  const s = createStore(storage);
  assert.equal(s.set('k', { a: [1, 2] }), true);
  assert.equal(storage.map.get('k'), '{"a":[1,2]}');
  storage.failWrites = true;
  assert.equal(s.set('k', { a: 3 }), false);
  assert.deepEqual(s.get('k', null), { a: [1, 2] });
  assert.equal(storage.map.has('__kv_t'), false);
});

test('unavailable storage: every read falls back, every write answers false, nothing throws', () => {
  for (const storage of [null, undefined, memoryStorage({ k: '1' }, { throwOnProbe: true })]) {
    const s = createStore(storage);
    assert.equal(s.ok, false);
    assert.equal(s.get('k', 'fb'), 'fb');
    assert.equal(s.set('k', 1), false);
  }
  const throwing = { getItem() { throw new Error('denied'); }, setItem() {}, removeItem() {} };
  const s = createStore(throwing);
  assert.equal(s.ok, true);
  assert.equal(s.get('k', 'fb'), 'fb');
});

test('values without a JSON form are not stored', () => {
  const s = createStore(memoryStorage());
  assert.equal(s.set('k', undefined), false);
  const cyclic = {}; cyclic.self = cyclic;
  assert.equal(s.set('k', cyclic), false);
});
