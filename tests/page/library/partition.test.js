import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createStore } from '../../../app/js/shell/store.js';
import { LIB_ACCT, readPartition, writePartition, partitionView, without, insertAt, frozen } from '../../../app/js/library/partition.js';
import { mergePartitions } from '../../../app/js/library/partition-merge.js';
import { memoryStorage } from '../lib/memory-storage.mjs';

let ids = 0;
const prepItem = (item) => Object.assign(item, { id: ++ids });
const storeWith = (raw) => {
  const storage = memoryStorage(raw === undefined ? {} : { [LIB_ACCT + 'k']: typeof raw === 'string' ? raw : JSON.stringify(raw) });
  return { store: createStore(storage), storage };
};

test('reading a stored partition, damaged or not', () => {
  const cases = [
    // [name, stored, expected {valid, cursor, mode, cids, tombs}]
    ['nothing stored', undefined, { valid: false, cursor: 0, mode: null, cids: [], tombs: [] }],
    ['not an object', '"text"', { valid: false, cursor: 0, mode: null, cids: [], tombs: [] }],
    ['scripts not a list', { scripts: 5 }, { valid: false, cursor: 0, mode: null, cids: [], tombs: [] }],
    ['a whole partition', { cursor: 9, mode: 'v2', scripts: [{ cid: 'a' }], tombstones: [{ serverId: 's1', base: 2, name: 'x' }] },
      { valid: true, cursor: 9, mode: 'v2', cids: ['a'], tombs: [{ serverId: 's1', base: 2, name: 'x' }] }],
    ['damaged members are dropped', { cursor: 'NaN', mode: 'v9', scripts: [{ cid: 'a' }, 7, null, [1]], tombstones: [{ base: 1 }, { serverId: '' }, { serverId: 's2' }] },
      { valid: true, cursor: 0, mode: null, cids: ['a'], tombs: [{ serverId: 's2', base: null, name: undefined }] }],
    ['tombstones missing', { mode: 'legacy', scripts: [] }, { valid: true, cursor: 0, mode: 'legacy', cids: [], tombs: [] }],
  ];
  for (const [name, raw, want] of cases) {
    const p = readPartition(storeWith(raw).store, 'k', prepItem);
    assert.deepEqual({ valid: p.valid, cursor: p.cursor, mode: p.mode, cids: p.scripts.map((s) => s.cid), tombs: p.tombstones },
      want, name);
    assert.ok(Object.isFrozen(p.scripts) && Object.isFrozen(p.tombstones), `${name}: frozen lists`);
  }
});

test('a written partition reads back the same and its items lose the unsaved mark', () => {
  const { store } = storeWith();
  const item = { cid: 'a', name: 'A', _unsaved: true, id: 1 };
  const part = { key: 'k', cursor: 3, mode: 'v2', scripts: frozen([item]), tombstones: frozen([{ serverId: 's', base: 1, name: 'n', extra: 1 }]), valid: false };
  assert.equal(writePartition(store, part), true);
  assert.equal(part.valid, true);
  assert.equal('_unsaved' in item, false);
  const back = readPartition(store, 'k', prepItem);
  assert.deepEqual([back.cursor, back.mode, back.scripts[0].cid, back.tombstones], [3, 'v2', 'a', [{ serverId: 's', base: 1, name: 'n' }]]);
});

test('the face a partition shows outside the library refuses writes', () => {
  const part = { key: 'k', cursor: 0, mode: null, scripts: frozen([{ cid: 'a' }]), tombstones: frozen([]), valid: true };
  const view = partitionView(part);
  assert.equal(partitionView(part), view, 'the same face each time');
  const writes = [
    ['push a script', () => view.scripts.push({})],
    ['splice a script', () => view.scripts.splice(0, 1)],
    ['empty the tombstones', () => { view.tombstones.length = 0; }],
    ['replace the scripts', () => { view.scripts = []; }],
    ['move the cursor', () => { view.cursor = 5; }],
  ];
  for (const [name, write] of writes) assert.throws(write, TypeError, name);
  assert.deepEqual([part.scripts.length, part.cursor], [1, 0]);
  assert.equal(partitionView(null), null);
});

test('list changes make new frozen lists', () => {
  const a = {}; const b = {}; const c = {};
  const cases = [
    [() => without(frozen([a, b, c]), b), [a, c]],
    [() => without(frozen([a, c]), b), [a, c]],
    [() => insertAt(frozen([a, c]), 1, b), [a, b, c]],
    [() => insertAt(frozen([a]), 9, b, c), [a, b, c]],
    [() => insertAt(frozen([]), 0, a), [a]],
  ];
  for (const [make, want] of cases) {
    const out = make();
    assert.equal(out.length, want.length);
    want.forEach((x, i) => assert.equal(out[i], x));
    assert.ok(Object.isFrozen(out));
  }
});

test('merging the e-mail-key partition into the account-key partition', () => {
  let n = 0;
  const rules = { newCid: () => `cNew${++n}`, prepItem: (i) => i };
  const cases = [
    {
      name: 'a draft the account lacks comes in dirty',
      dest: [], fb: [{ cid: 'd1', name: 'Draft' }],
      scripts: [['Draft', 'd1', true]],
    },
    {
      name: 'a clean synced copy stays behind',
      dest: [], fb: [{ cid: 'c1', serverId: 's1', name: 'Synced' }],
      scripts: [],
    },
    {
      name: 'a clean twin takes the fallback changes',
      dest: [{ cid: 'c1', serverId: 's1', name: 'Old', edits: 1 }], fb: [{ cid: 'c1', serverId: 's1', name: 'New', dirty: true, edits: 2 }],
      scripts: [['New', 'c1', true]], snaps: 1,
    },
    {
      name: 'a dirty twin keeps its words and the fallback\'s come as a copy',
      dest: [{ cid: 'c1', serverId: 's1', name: 'Mine', dirty: true }], fb: [{ cid: 'c1', serverId: 's1', name: 'Theirs', dirty: true }],
      scripts: [['Mine', 'c1', true], ['Theirs', 'cNew1', true]],
    },
    {
      name: 'a delete carries over and takes the clean script with it',
      dest: [{ cid: 'c1', serverId: 's1', name: 'Gone' }], fb: [], fbTombs: [{ serverId: 's1', base: 1 }],
      scripts: [], tombs: ['s1'],
    },
    {
      name: 'a delete does not carry over unsent changes',
      dest: [{ cid: 'c1', serverId: 's1', name: 'Edited', dirty: true }], fb: [], fbTombs: [{ serverId: 's1', base: 1 }],
      scripts: [['Edited', 'c1', true]], tombs: [],
    },
  ];
  for (const c of cases) {
    const dest = { scripts: frozen(c.dest), tombstones: frozen([]) };
    const fb = { scripts: c.fb, tombstones: c.fbTombs || [] };
    const out = mergePartitions(dest, fb, rules);
    assert.deepEqual(out.scripts.map((s) => [s.name, s.cid, !!s.dirty]), c.scripts, c.name);
    assert.deepEqual(out.tombstones.map((t) => t.serverId), c.tombs || [], `${c.name}: tombstones`);
    assert.equal(out.twinSnaps.size, c.snaps || 0, `${c.name}: snapshots`);
    assert.equal(dest.scripts.length, c.dest.length, `${c.name}: the account's list itself is not changed`);
  }
});
