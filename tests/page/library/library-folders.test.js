import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeLibrary } from './helpers.js';
import { LIB_ACCT, LIB_GUEST } from '../../../app/js/library/library-store.js';
import { createLibraryFolders, FOLDERS_KEY, COLLAPSED_KEY, movedText, moveRefusedText } from '../../../app/js/library/library-folders.js';

const KEY = 'acct_alice_01';

// Guest drafts G1, G2 and account scripts A1, A2, with every write counted by key.
async function setup() {
  const env = makeLibrary({
    seed: { [LIB_ACCT + KEY]: { v: 1, cursor: 1, mode: 'v2', tombstones: [], scripts: [
      { cid: 'cA1', serverId: 's1', name: 'A1', text: 'a', rev: 1, folder: 'Old' },
      { cid: 'cA2', serverId: 's2', name: 'A2', text: 'a', rev: 1 },
    ] } },
  });
  env.lib.addToLibrary({ name: 'G1', text: 'g', folder: 'Old' });
  env.lib.addToLibrary({ name: 'G2', text: 'g' });
  await env.lib.libAccount.signedIn({ accountKey: KEY });
  const writes = [];
  const setItem = env.storage.setItem;
  env.storage.setItem = (k, v) => {
    writes.push(k);
    return setItem(k, v);
  };
  const folders = createLibraryFolders({ lib: env.lib, store: env.store });
  const byName = (n) => env.lib.library.find((i) => i.name === n);
  return { ...env, writes, folders, byName };
}

test('moving many scripts', async (t) => {
  await t.test('one write per partition, the left folders kept', async () => {
    const { lib, folders, writes, byName, storage } = await setup();
    const res = folders.moveScripts([byName('A1'), byName('A2'), byName('G1'), byName('G2')], ' Talks / May ');
    assert.equal(res.moved, 4);
    assert.deepEqual(res.moves.map(([i, f]) => [i.name, f]), [['A1', 'Old'], ['A2', ''], ['G1', 'Old'], ['G2', '']]);
    assert.deepEqual(writes.filter((k) => k === LIB_ACCT + KEY || k === LIB_GUEST), [LIB_ACCT + KEY, LIB_GUEST]);
    assert.deepEqual(folders.keptFolders(), ['Old', 'Talks/May']);
    assert.ok(lib.library.every((i) => i.folder === 'Talks/May'));
    assert.equal(byName('A2').metaOnly, true);
    assert.ok(storage.raw(LIB_GUEST).every((i) => i.folder === 'Talks/May'));
  });

  await t.test('nothing to move', async () => {
    const { folders, writes, byName } = await setup();
    assert.deepEqual(folders.moveScripts([byName('A2'), byName('G2')], ''), { moved: 0, moves: [] });
    assert.deepEqual(writes, []);
  });

  const refusals = [
    ['the kept list', (k) => k.startsWith(FOLDERS_KEY)],
    ['the account partition', (k) => k === LIB_ACCT + KEY],
    ['the guest partition', (k) => k === LIB_GUEST],
  ];
  for (const [name, refuses] of refusals) {
    await t.test(`a refused write of ${name} rolls everything back`, async () => {
      const { lib, folders, storage, byName } = await setup();
      folders.keepFolders(['Kept']);
      const before = new Map(storage.data);
      const setItem = storage.setItem;
      storage.setItem = (k, v) => {
        if (refuses(k)) throw Object.assign(new Error('quota'), { name: 'QuotaExceededError' });
        return setItem(k, v);
      };
      const items = [byName('A1'), byName('G2')];
      assert.equal(folders.moveScripts(items, 'New').moved, -1);
      assert.deepEqual(lib.library.map((i) => [i.name, i.folder]), [['A1', 'Old'], ['A2', ''], ['G1', 'Old'], ['G2', '']]);
      assert.equal(byName('A1').dirty, undefined);
      const stored = (k) => JSON.parse(storage.data.get(k));
      const meta = (list) => list.map((i) => [i.name, i.folder || '', !!i.dirty]);
      assert.deepEqual(meta(stored(LIB_ACCT + KEY).scripts), meta(JSON.parse(before.get(LIB_ACCT + KEY)).scripts));
      assert.equal(storage.data.get(LIB_GUEST), before.get(LIB_GUEST));
      assert.equal(storage.data.get(FOLDERS_KEY + KEY), before.get(FOLDERS_KEY + KEY));
    });
  }

  await t.test('messages', () => {
    assert.equal(movedText([[{ name: 'Keynote' }, '']], 'Talks/May'), 'Moved “Keynote” to “May”.');
    assert.equal(movedText([[{}, ''], [{}, '']], ''), 'Moved 2 scripts to No folder.');
    assert.equal(moveRefusedText([{ name: 'K' }]), 'Could not move “K”: this browser could not save the change.');
    assert.equal(moveRefusedText([{}, {}]), 'Could not move these scripts: this browser could not save the change.');
  });
});

test('kept folders belong to the partition shown', async () => {
  const { lib, folders } = await setup();
  assert.equal(folders.folderKey(), KEY);
  assert.equal(folders.rememberFolder('Mine'), true);
  lib.libAccount.signedOut();
  assert.equal(folders.folderKey(), 'device');
  assert.deepEqual(folders.keptFolders(), []);
  assert.equal(folders.keepFolders(['b', ' a ', 'b', '', '../x']), true);
  assert.deepEqual(folders.keptFolders(), ['a', 'b', 'x']);
  await lib.libAccount.signedIn({ accountKey: KEY });
  assert.deepEqual(folders.keptFolders(), ['Mine']);
});

test('folder changes', async (t) => {
  await t.test('create expands its ancestors', async () => {
    const { folders, store } = await setup();
    folders.setCollapsed(['Top', 'Other']);
    assert.deepEqual(folders.createFolder('Top', 'Inner'), { path: 'Top/Inner', folders: [] });
    assert.deepEqual(store.get(COLLAPSED_KEY), ['Other']);
    assert.deepEqual(folders.createFolder('a/b/c/d/e', 'f'), { error: 'Folders can be nested at most 5 levels deep.' });
  });

  await t.test('rename remaps scripts, kept and collapsed subfolders', async () => {
    const { lib, folders, byName } = await setup();
    folders.moveScripts([byName('A2')], 'Old/Sub');
    folders.keepFolders([...folders.keptFolders(), 'Old/Empty']);
    folders.setCollapsed(['Old/Sub']);
    assert.deepEqual(folders.renameFolder('Old', 'New'), { from: 'Old', to: 'New' });
    assert.deepEqual(lib.library.map((i) => [i.name, i.folder]), [['A1', 'New'], ['A2', 'New/Sub'], ['G1', 'New'], ['G2', '']]);
    assert.deepEqual(folders.keptFolders(), ['New', 'New/Empty', 'New/Sub']);
    assert.deepEqual(folders.collapsed(), ['New/Sub']);
    assert.deepEqual(folders.renameFolder('New', 'x/y'), { error: 'A folder name cannot contain “/”.' });
  });

  await t.test('rename refuses paths that would grow too deep or too long', async () => {
    const { folders, byName } = await setup();
    folders.moveScripts([byName('A2')], 'Old/b/c/d/e');
    assert.deepEqual(folders.renameFolder('Old/b', 'x'), { from: 'Old/b', to: 'Old/x' });
    const seg = (c) => c.repeat(48);
    folders.moveScripts([byName('G2')], [seg('p'), seg('q'), seg('r'), seg('s')].join('/'));
    assert.deepEqual(folders.renameFolder(seg('p'), 'x'.repeat(60)), { error: 'A subfolder path would be longer than 200 characters. Choose a shorter name.' });
  });

  await t.test('deleting a second-level folder moves its scripts and subfolder up', async () => {
    const { lib, folders, byName } = await setup();
    folders.moveScripts([byName('A1')], 'Top/Mid');
    folders.moveScripts([byName('A2')], 'Top/Mid/Low');
    const res = folders.dissolveFolder('Top/Mid');
    assert.deepEqual(res.moves.map(([i, f]) => [i.name, f]), [['A1', 'Top/Mid'], ['A2', 'Top/Mid/Low']]);
    assert.deepEqual(lib.library.filter((i) => i.name.startsWith('A')).map((i) => i.folder), ['Top', 'Top/Low']);
    assert.ok(!folders.keptFolders().includes('Top/Mid'));
    assert.ok(folders.keptFolders().includes('Top/Low'));
  });
});
