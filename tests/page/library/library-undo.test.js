import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeLibrary } from './helpers.js';
import { LIB_ACCT } from '../../../app/js/library/library-store.js';
import { createLibraryDeletes } from '../../../app/js/library/library-delete.js';
import { createLibraryFolders } from '../../../app/js/library/library-folders.js';
import { createLibraryUndo, restoredText, deletedText, UNDO_MS } from '../../../app/js/library/library-undo.js';

const KEY = 'acct_alice_01';
const seed = {
  [LIB_ACCT + KEY]: { v: 1, cursor: 3, mode: 'v2', tombstones: [], scripts: [
    { cid: 'cS1', serverId: 's1', name: 'S1', text: 'a', rev: 7 },
    { cid: 'cS2', serverId: 's2', name: 'S2', text: 'b', rev: 2 },
    { cid: 'cS3', serverId: 's3', name: 'S3', text: 'c', rev: 1 },
  ] },
};

async function setup() {
  const env = makeLibrary({ seed });
  await env.lib.libAccount.signedIn({ accountKey: KEY });
  const deletes = createLibraryDeletes(env.lib);
  const folders = createLibraryFolders({ lib: env.lib, store: env.store });
  const bar = [];
  const undo = createLibraryUndo({
    lib: env.lib, deletes, folders,
    setTimeout: env.timers.setTimeout, clearTimeout: env.timers.clearTimeout,
    onChange: (rec, text) => bar.push(rec ? text : null),
  });
  const byName = (n) => env.lib.library.find((i) => i.name === n);
  const del = (...ns) => {
    const items = ns.map(byName);
    const rec = deletes.libDeleteMany(items, { hold: true });
    undo.offerUndo(rec, deletedText(items));
    return rec;
  };
  return { ...env, deletes, folders, undo, bar, byName, del, names: () => env.lib.library.map((i) => i.name) };
}

test('delete and undo', async (t) => {
  await t.test('undo within the window puts the exact items back with their tombstones withdrawn', async () => {
    const { undo, del, names, lib, deletes, byName, bar } = await setup();
    del('S1', 'S3');
    assert.deepEqual(names(), ['S2']);
    assert.equal(deletes.heldTombs.size, 2);
    const res = undo.undoLast();
    assert.deepEqual([res.ok, res.text], [true, 'Restored 2 scripts.']);
    assert.deepEqual(names(), ['S1', 'S2', 'S3']);
    assert.deepEqual([byName('S1').serverId, byName('S1').rev], ['s1', 7]);
    assert.deepEqual(lib.acct.tombstones, []);
    assert.equal(deletes.heldTombs.size, 0);
    assert.deepEqual(bar, ['Deleted 2 scripts.', null]);
  });

  await t.test('the window closes after ten seconds and releases the hold', async () => {
    const { undo, del, timers, deletes, calls } = await setup();
    del('S1');
    timers.advance(UNDO_MS - 1);
    assert.ok(undo.record);
    calls.length = 0;
    timers.advance(1);
    assert.equal(undo.record, null);
    assert.equal(deletes.heldTombs.size, 0);
    assert.ok(calls.includes('kick'), 'the outbox is kicked for the delete');
    assert.equal(undo.undoLast(), null);
  });

  await t.test('a second delete in the window makes the first final and undo restores only the second', async () => {
    const { undo, del, names, timers, deletes, lib } = await setup();
    del('S1');
    timers.advance(6000);
    del('S2');
    assert.equal(deletes.heldTombs.size, 1, 'the first delete is no longer held');
    timers.advance(5000);
    assert.ok(undo.record, 'the first offer’s timer does not close the second');
    const res = undo.undoLast();
    assert.equal(res.text, 'Restored “S2”.');
    assert.deepEqual(names(), ['S2', 'S3']);
    assert.deepEqual(lib.acct.tombstones.map((t) => t.serverId), ['s1']);
    assert.equal(undo.undoLast(), null, 'a second undo does nothing');
    assert.deepEqual(names(), ['S2', 'S3']);
  });

  await t.test('an edit during the window is kept and the item returns once', async () => {
    const { undo, del, names, lib, byName } = await setup();
    del('S2');
    assert.equal(lib.libEdit(byName('S3'), { text: 'edited words' }), true);
    const res = undo.undoLast();
    assert.equal(res.ok, true);
    assert.deepEqual(names(), ['S1', 'S2', 'S3']);
    assert.equal(byName('S3').text, 'edited words');
    assert.equal(new Set(lib.library).size, 3);
  });

  await t.test('a restore of items already back is not doubled', async () => {
    const { del, deletes, names } = await setup();
    const rec = del('S1');
    assert.equal(deletes.libRestore(rec), 1);
    assert.equal(deletes.libRestore(rec), 0);
    assert.deepEqual(names(), ['S1', 'S2', 'S3']);
  });

  await t.test('a delete the service already settled comes back as a new script', async () => {
    const { undo, del, lib, byName } = await setup();
    del('S1');
    for (const tomb of lib.acct.tombstones) lib.dropTombstone(lib.acct, tomb); // the outbox sent it meanwhile
    const res = undo.undoLast();
    assert.equal(res.text, 'Restored “S1”. One had already been deleted on the server; it comes back as a new copy and syncs again.');
    const s1 = byName('S1');
    assert.deepEqual([s1.serverId, s1.cid === 'cS1', s1.rev, s1.dirty, s1.sent], [undefined, false, null, true, false]);
  });

  await t.test('another account’s undo is closed, never applied', async () => {
    const { undo, del, lib, names } = await setup();
    del('S1');
    await lib.libAccount.signedIn({ accountKey: 'acct_bob_0001' });
    undo.checkPartition();
    assert.equal(undo.record, null);
    await lib.libAccount.signedIn({ accountKey: KEY });
    assert.equal(undo.undoLast(), null);
    assert.deepEqual(names(), ['S2', 'S3']);
  });

  await t.test('a refused restore says so and releases the hold', async () => {
    const { undo, del, storage, deletes, names } = await setup();
    del('S1');
    storage.refuse = true;
    const res = undo.undoLast();
    assert.deepEqual([res.ok, res.text, res.bad], [false, 'Could not undo: this browser could not save the change.', true]);
    assert.equal(deletes.heldTombs.size, 0);
    assert.deepEqual(names(), ['S2', 'S3']);
  });

  await t.test('moves and the kept folders come back', async () => {
    const { undo, folders, byName, lib } = await setup();
    folders.keepFolders(['Before']);
    const res = folders.moveScripts([byName('S1'), byName('S2')], 'Talks');
    undo.offerUndo({ moves: res.moves, folders: res.folders }, 'Moved 2 scripts to “Talks”.');
    const back = undo.undoLast();
    assert.deepEqual([back.ok, back.text], [true, 'Undone.']);
    assert.deepEqual(lib.library.map((i) => i.folder), ['', '', '']);
    assert.deepEqual(folders.keptFolders(), ['Before']);
  });
});

test('restore messages', () => {
  const e = (name) => ({ item: { name } });
  const cases = [
    [{ entries: [e('A')] }, 'Restored “A”.'],
    [{ entries: [e('A'), e('B')], recreated: 2 }, 'Restored 2 scripts. 2 had already been deleted on the server; they come back as new copies and sync again.'],
    [{ moves: [] }, 'Undone.'],
  ];
  for (const [rec, text] of cases) assert.equal(restoredText(rec), text);
});
