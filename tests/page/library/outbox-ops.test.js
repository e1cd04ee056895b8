import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeLibrary } from './helpers.js';
import { LIB_ACCT, LIB_ACTIVE, LIB_GUEST } from '../../../app/js/library/library-store.js';
import { tombstoneFor } from '../../../app/js/library/library-removal.js';

const KEY = 'acct_alice_01';
const row = (id, fields = {}) => ({ id, name: `Row ${id}`, body: JSON.stringify({ rich: null, text: 'words here' }), word_count: 2, revision: 1, updated_at: 100, ...fields });

function shown(scripts, { guest = [], tombstones = [] } = {}) {
  const h = makeLibrary({ seed: { [LIB_ACTIVE]: KEY, [LIB_ACCT + KEY]: { v: 1, cursor: 0, mode: 'v2', scripts, tombstones }, [LIB_GUEST]: guest } });
  h.lib.show(KEY, 'account');
  return h;
}

test('pulled rows applied to the shown partition', () => {
  const cases = [
    {
      name: 'a page with a cursor adds, updates and moves the cursor',
      scripts: [{ cid: 'c1', serverId: '1', name: 'Row 1', text: 'old', rev: 0 }],
      rows: [row('1', { revision: 2 }), row('2')], opts: { cursor: 7 },
      names: ['Row 1', 'Row 2'], cursor: 7, mode: 'v2',
    },
    {
      name: 'a deleted row takes a clean script out',
      scripts: [{ cid: 'c1', serverId: '1', name: 'Row 1' }],
      rows: [{ id: '1', deleted: true }], opts: { cursor: 8 },
      names: [], cursor: 8, mode: 'v2',
    },
    {
      name: 'a complete legacy list: scripts it leaves out are gone',
      scripts: [{ cid: 'c1', serverId: '1', name: 'Row 1' }, { cid: 'c3', serverId: '3', name: 'Row 3' }],
      rows: [row('1')], opts: { cursor: null, complete: true },
      names: ['Row 1'], cursor: 0, mode: 'legacy',
    },
    {
      name: 'a legacy list cut short takes nothing out',
      scripts: [{ cid: 'c1', serverId: '1', name: 'Row 1' }, { cid: 'c3', serverId: '3', name: 'Row 3' }],
      rows: [row('1')], opts: { cursor: null, complete: false },
      names: ['Row 1', 'Row 3'], cursor: 0, mode: 'legacy',
    },
    {
      name: 'rows without an id are skipped',
      scripts: [], rows: [null, 5, { name: 'no id' }, row(4)], opts: { cursor: 1 },
      names: ['Row 4'], cursor: 1, mode: 'v2',
    },
  ];
  for (const c of cases) {
    const { lib, storage } = shown(c.scripts);
    const before = lib.acct.scripts;
    assert.equal(lib.applyServerRows(lib.acct, c.rows, c.opts), true, c.name);
    assert.deepEqual(lib.acct.scripts.map((s) => s.name), c.names, c.name);
    assert.deepEqual([lib.acct.cursor, lib.acct.mode], [c.cursor, c.mode], `${c.name}: cursor and mode`);
    assert.notEqual(lib.acct.scripts, before, `${c.name}: a new list`);
    assert.deepEqual(storage.raw(LIB_ACCT + KEY).scripts.map((s) => s.name), c.names, `${c.name}: written`);
  }
});

test('a pulled row claims the hidden legacy guest copy', () => {
  const { lib, storage } = shown([], { guest: [{ serverId: '5', name: 'Row 5', text: 'words here', updated: 100 }, { cid: 'd', name: 'Draft', text: 'x' }] });
  lib.applyServerRows(lib.acct, [row('5')], { cursor: 2 });
  assert.deepEqual(lib.guestAll.map((g) => g.name), ['Draft']);
  assert.deepEqual(storage.raw(LIB_GUEST).map((g) => g.name), ['Draft']);
});

test('the outbox\'s single changes reach only the partition that is shown', () => {
  const { lib } = shown([{ cid: 'c1', serverId: '1', name: 'A' }], { tombstones: [{ serverId: 's9', base: 1 }] });
  const part = lib.acct;
  const tomb = part.tombstones[0];
  const item = part.scripts[0];
  const extra = lib.prepItem({ cid: 'c2', name: 'B' });
  const steps = [
    [() => lib.addScript(part, extra), ['A', 'B'], ['s9']],
    [() => lib.dropScript(part, item), ['B'], ['s9']],
    [() => lib.dropTombstone(part, tomb), ['B'], []],
    [() => lib.addTombstone(part, { serverId: 's1', base: 2 }), ['B'], ['s1']],
  ];
  for (const [step, names, tombs] of steps) {
    assert.equal(step(), true);
    assert.deepEqual([lib.acct.scripts.map((s) => s.name), lib.acct.tombstones.map((t) => t.serverId)], [names, tombs]);
  }
  lib.libAccount.signedOut();
  assert.equal(lib.addScript(part, extra), false, 'a partition no longer shown is left alone');
  assert.equal(lib.applyServerRows(part, [row('7')], { cursor: 3 }), false);
  assert.equal(lib.writePartition(part), false);
});

test('what a removed script leaves for the outbox', () => {
  const cases = [
    [{ serverId: 's1', rev: 4, name: 'A' }, { serverId: 's1', base: 4, name: 'A' }],
    [{ serverId: 's1', name: 'A' }, { serverId: 's1', base: null, name: 'A' }],
    [{ cid: 'c1', sent: true, name: 'A' }, { serverId: 'c1', base: null, name: 'A' }],
    [{ cid: 'c1', name: 'A' }, null],
  ];
  for (const [item, tomb] of cases) assert.deepEqual(tombstoneFor(item), tomb, JSON.stringify(item));
});

test('the library\'s lists and choice refuse writes from outside', () => {
  const { lib } = shown([{ cid: 'c1', serverId: '1', name: 'A' }], { guest: [{ cid: 'd', name: 'Draft', text: 'x' }] });
  const writes = [
    ['push into the shown list', () => lib.library.push({})],
    ['splice the account scripts', () => lib.acct.scripts.splice(0, 1)],
    ['push a tombstone', () => lib.acct.tombstones.push({ serverId: 'x' })],
    ['replace the account scripts', () => { lib.acct.scripts = []; }],
    ['splice the drafts', () => lib.guestAll.splice(0, 1)],
    ['replace the drafts', () => { lib.guestAll = []; }],
    ['set the chosen script', () => { lib.selectedId = 1; }],
    ['set the load state', () => { lib.libraryLoadState = 'ready'; }],
    ['replace an operation', () => { lib.select = () => {}; }],
  ];
  for (const [name, write] of writes) assert.throws(write, TypeError, name);
  assert.deepEqual([lib.library.length, lib.acct.scripts.length, lib.guestAll.length, lib.selectedId], [2, 1, 1, null]);
  const [first] = lib.library;
  assert.equal(lib.select(first.id), first.id);
  assert.equal(lib.selectedItem(), first);
  lib.setLoadState('error');
  assert.equal(lib.libraryLoadState, 'error');
  assert.throws(() => lib.setLoadState('done'), RangeError);
});
