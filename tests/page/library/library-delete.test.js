import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeLibrary } from './helpers.js';
import { createLibraryDeletes } from '../../../app/js/library/library-delete.js';
import { LIB_ACCT, LIB_GUEST } from '../../../app/js/library/library-store.js';

const KEY = 'acct_alice_01';
const seed = {
  [LIB_ACCT + KEY]: {
    v: 1, cursor: 3, mode: 'v2', tombstones: [],
    scripts: [
      { cid: 'cSynced', serverId: 's1', name: 'Synced', text: 'a', rev: 7 },
      { cid: 'cSent', name: 'Sent', text: 'b', sent: true, dirty: true, edits: 1 },
      { cid: 'cLocal', name: 'Local', text: 'c', dirty: true, edits: 1 },
    ],
  },
};

async function setup() {
  const env = makeLibrary({ seed });
  const g1 = env.lib.addToLibrary({ name: 'G1', text: 'g' });
  const g2 = env.lib.addToLibrary({ name: 'G2', text: 'g' });
  await env.lib.libAccount.signedIn({ accountKey: KEY });
  return { ...env, g1, g2, del: createLibraryDeletes(env.lib), byName: (n) => env.lib.library.find((i) => i.name === n) };
}

test('deleting leaves tombstones only for scripts the service may hold', async () => {
  const { lib, storage, del, byName, g1 } = await setup();
  const record = del.libDeleteMany([byName('Synced'), byName('Sent'), byName('Local'), g1], { hold: true });
  assert.deepEqual(record.entries.map((e) => [e.item.name, e.index, e.tomb]), [
    ['Synced', 0, { serverId: 's1', base: 7, name: 'Synced' }],
    ['Sent', 0, { serverId: 'cSent', base: null, name: 'Sent' }],
    ['Local', 0, null],
    ['G1', 0, null],
  ]);
  assert.equal(del.heldTombs.size, 2);
  assert.deepEqual(lib.library.map((i) => i.name), ['G2']);
  assert.equal(storage.raw(LIB_ACCT + KEY).tombstones.length, 2);
  assert.deepEqual(storage.raw(LIB_GUEST).map((i) => i.name), ['G2']);
  assert.equal(lib.pendingSyncCount(), 2);

  assert.equal(del.libRestore(record), 4);
  assert.equal(record.recreated, 0);
  assert.deepEqual(lib.library.map((i) => i.name), ['Synced', 'Sent', 'Local', 'G1', 'G2']);
  assert.equal(byName('Synced').serverId, 's1', 'returns with its server id');
  assert.deepEqual(lib.acct.tombstones, []);
  assert.equal(del.heldTombs.size, 0);
  assert.deepEqual(storage.raw(LIB_GUEST).map((i) => i.name), ['G1', 'G2']);
});

test('a refused delete or restore changes nothing', async () => {
  const { lib, storage, del, byName, g1 } = await setup();
  const acctBefore = storage.data.get(LIB_ACCT + KEY);
  const guestBefore = storage.data.get(LIB_GUEST);
  storage.refuse = true;
  assert.equal(del.libDeleteMany([byName('Synced'), g1], { hold: true }), null);
  assert.equal(lib.library.length, 5);
  assert.equal(lib.acct.tombstones.length, 0);
  assert.equal(del.heldTombs.size, 0);
  assert.equal(storage.data.get(LIB_ACCT + KEY), acctBefore);
  assert.equal(storage.data.get(LIB_GUEST), guestBefore);

  storage.refuse = false;
  const synced = byName('Synced');
  const record = del.libDeleteMany([synced, g1]);
  for (const tomb of lib.acct.tombstones) lib.dropTombstone(lib.acct, tomb); // the outbox sent the delete meanwhile
  storage.refuse = true;
  assert.equal(del.libRestore(record), -1);
  assert.equal(synced.serverId, 's1', 'item fields restored');
  assert.equal(lib.library.length, 3);
});

test('a delete the service already settled comes back as a new script, at the end of a shrunk list', async () => {
  const { lib, del, byName } = await setup();
  const synced = byName('Synced');
  const record = del.libDeleteMany([synced]);
  for (const tomb of lib.acct.tombstones) lib.dropTombstone(lib.acct, tomb);
  del.libDeleteMany([byName('Sent'), byName('Local')]);
  record.entries[0].index = 5;
  assert.equal(del.libRestore(record), 1);
  assert.equal(record.recreated, 1);
  assert.deepEqual([synced.serverId, synced.rev, synced.dirty, synced.sent], [undefined, null, true, false]);
  assert.notEqual(synced.cid, 'cSynced');
  assert.equal(lib.acct.scripts.at(-1), synced);
});

test('an undo for another partition is not applied', async () => {
  const { lib, del, byName } = await setup();
  const record = del.libDeleteMany([byName('Synced')], { hold: true });
  await lib.libAccount.signedIn({ accountKey: 'acct_bob_0002' });
  assert.equal(del.libRestore(record), 0);
  await lib.libAccount.signedIn({ accountKey: KEY });
  assert.equal(del.libRestore(record), 0, 'a reloaded partition is not the one the record came from');
  del.libReleaseHold(record);
  assert.equal(del.heldTombs.size, 0);
});
