import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createStore } from '../../../app/js/shell/store.js';
import { memoryStorage } from '../lib/memory-storage.mjs';
import { featuresFor, geomOf, readGeom, shouldPlace, GEOM_KEY } from '../../../app/js/reader/geometry.js';

test('features come from a remembered box only when it is large enough', () => {
  const cases = [
    [null, 'width=1000,height=650'],
    [{ x: 10, y: 20, width: 800, height: 500 }, 'width=800,height=500,left=10,top=20'],
    [{ x: 10, y: 20, width: 200, height: 500 }, 'width=1000,height=650'],
    [{ x: 10, y: 20, width: 800, height: 150 }, 'width=1000,height=650'],
    [{ x: -1500.4, y: 0, width: 1200.6, height: 700 }, 'width=1201,height=700,left=-1500,top=0'],
  ];
  for (const [geom, want] of cases) assert.equal(featuresFor(geom), want, JSON.stringify(geom));
});

test('a minimised window is not remembered; a box under 200 wide is not applied', () => {
  assert.equal(geomOf({ outerWidth: 119, outerHeight: 600, screenX: 0, screenY: 0 }), null);
  assert.equal(geomOf({ outerWidth: 600, outerHeight: 100, screenX: 0, screenY: 0 }), null);
  assert.deepEqual(geomOf({ outerWidth: 900, outerHeight: 600, screenX: 1440, screenY: 40 }), { x: 1440, y: 40, width: 900, height: 600 });
  assert.equal(shouldPlace({ x: 0, y: 0, width: 199, height: 600 }), false);
  assert.equal(shouldPlace({ x: 0, y: 0, width: 200, height: 600 }), true);
  assert.equal(shouldPlace(null), false);
});

test('damaged stored boxes read as none', () => {
  const store = createStore(memoryStorage());
  for (const bad of ['text', 5, { x: 1, y: 2, width: 'wide', height: 3 }, { x: 1, y: 2, width: 3 }]) {
    store.set(GEOM_KEY, bad);
    assert.equal(readGeom(store), null, JSON.stringify(bad));
  }
  store.set(GEOM_KEY, { x: 1, y: 2, width: 300, height: 400 });
  assert.deepEqual(readGeom(store), { x: 1, y: 2, width: 300, height: 400 });
});
