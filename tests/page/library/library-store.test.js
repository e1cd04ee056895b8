import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeLibrary } from './helpers.js';
import { metaChange } from '../../../app/js/library/library-edits.js';
import { LIB_GUEST, LIB_ACCT, LIB_ACTIVE, MSG_NO_STORAGE_ADD } from '../../../app/js/library/library-store.js';
import { GUEST_OFFER_OFF, MSG_OFFER_REFUSED } from '../../../app/js/library/guest-offer.js';
import { ITEM_FIELDS, serializeItem } from '../../../app/js/library/library-items.js';
import { emailKey } from '../../../app/js/library/account-key.js';

const ALICE = { accountKey: 'acct_alice_01', email: 'alice@example.com' };
const BOB = { accountKey: 'acct_bob_0002', email: 'bob@example.com' };
const names = (list) => list.map((i) => i.name);
const partition = (scripts, extra = {}) => ({ v: 1, cursor: 5, mode: 'v2', scripts, tombstones: [], ...extra });

test('loading the guest partition', async (t) => {
  await t.test('legacy server copies stay hidden, keep no new cid and are not written back', () => {
    const seed = { [LIB_GUEST]: [{ serverId: 's1', name: 'Old copy', text: 'old words' }] };
    const { lib, storage } = makeLibrary({ seed });
    assert.deepEqual(lib.library, []);
    assert.equal(lib.guestAll.length, 1);
    assert.equal(lib.guestAll[0].cid, undefined);
    assert.deepEqual(storage.raw(LIB_GUEST), seed[LIB_GUEST], 'nothing rewritten');
  });

  await t.test('a draft without a cid gets one and long names are cut, both written back', () => {
    const seed = { [LIB_GUEST]: [{ name: 'n'.repeat(150), text: 'a b' }, 'junk', null, [1], { cid: 'cKeep0000', name: '  ', text: 'c' }] };
    const { lib, storage } = makeLibrary({ seed });
    assert.deepEqual(names(lib.library), ['n'.repeat(100), 'Untitled script']);
    const stored = storage.raw(LIB_GUEST);
    assert.equal(stored.length, 2);
    assert.match(stored[0].cid, /^c[0-9a-f]{24}$/);
    assert.equal(stored[0].name.length, 100);
    assert.equal(stored[1].cid, 'cKeep0000');
    assert.deepEqual(lib.library.map((i) => i.id), [1, 2], 'page-load ids from 1');
  });

  await t.test('a damaged guest entry reads as empty and is left in place', () => {
    const { lib, storage } = makeLibrary({ seed: { [LIB_GUEST]: '{not json' } });
    assert.deepEqual(lib.library, []);
    assert.equal(storage.data.get(LIB_GUEST), '{not json');
    assert.equal(lib.libAuth, 'guest');
  });
});

test('items are stored in field order without empty values', () => {
  const item = {
    id: 9, metaOnly: false, pinned: true, folder: '', syncError: null, edits: 0, name: 'N', cid: 'c1',
    rich: null, text: 'w', count: 1, dirty: false, _unsaved: true, localUpdated: 5,
  };
  const out = serializeItem(item);
  assert.deepEqual(Object.keys(out), ['cid', 'name', 'text', 'count', 'localUpdated', 'edits', 'folder', 'pinned', 'id']);
  assert.ok(Object.keys(out).slice(0, -1).every((k) => ITEM_FIELDS.includes(k)));
});

test('create, edit and list scripts in the guest partition', () => {
  const { lib, storage, calls, tick } = makeLibrary();
  const a = lib.addToLibrary({ name: '  First  ', text: 'one two three' }, true);
  assert.equal(a.name, 'First');
  assert.equal(a.count, 3);
  assert.equal(lib.selectedId, a.id);
  assert.match(a.cid, /^c[0-9a-f]{24}$/);
  const b = lib.addToLibrary({ name: 'Second', rich: '<p onclick="x">four <img src=x onerror=y>five</p>' });
  assert.equal(b.rich, '<p>four five</p>', 'rich text is stored sanitised');
  assert.equal(b.count, 2);
  assert.deepEqual(names(lib.library), ['First', 'Second']);
  assert.equal(lib.addToLibrary({ name: 'Empty', rich: '<p>  <img src=x></p>' }), null, 'no words, nothing added');
  assert.equal(lib.library.length, 2);

  tick(1000);
  assert.equal(lib.libEdit(a, { name: 'First, edited', rich: '<p>now <b>rich</b> <script>x</script></p>' }), true);
  assert.equal(a.text, undefined, 'setting rich text removes the plain text');
  assert.equal(a.rich, '<p>now <b>rich</b> </p>');
  assert.equal(a.count, 2);
  assert.equal(a.localUpdated, 1_700_000_001_000);
  assert.equal(a.dirty, undefined, 'guest items are not queued for sync');
  const stored = storage.raw(LIB_GUEST);
  assert.deepEqual(stored.map((i) => i.name), ['First, edited', 'Second']);
  assert.equal(stored[0].text, undefined);
  assert.ok(calls.includes('kick'));
  assert.equal(lib.pendingSyncCount(), 0);
});

test('refused writes leave memory and storage as they were', async (t) => {
  await t.test('add: addToLibrary says why, libAdd answers null', () => {
    const { lib, storage } = makeLibrary();
    lib.addToLibrary({ name: 'Kept', text: 'kept words' });
    const before = storage.data.get(LIB_GUEST);
    storage.refuse = true;
    assert.throws(() => lib.addToLibrary({ name: 'Lost?', text: 'new words' }), { message: MSG_NO_STORAGE_ADD });
    assert.equal(lib.libAdd({ name: 'x', text: 'y' }), null);
    assert.deepEqual(names(lib.library), ['Kept']);
    assert.deepEqual(names(lib.guestAll), ['Kept']);
    assert.equal(storage.data.get(LIB_GUEST), before);
  });

  await t.test('edit: the item shows its previous name and words', () => {
    const { lib, storage } = makeLibrary();
    const a = lib.addToLibrary({ name: 'Before', text: 'old words here' });
    const snapshot = { ...a };
    const stored = storage.data.get(LIB_GUEST);
    storage.refuse = true;
    assert.equal(lib.libEdit(a, { name: 'After', rich: '<p>new</p>', folder: 'F' }), false);
    assert.deepEqual({ ...a }, snapshot);
    assert.ok(!('rich' in a), 'a field that was undefined is deleted again');
    assert.equal(storage.data.get(LIB_GUEST), stored);
  });

  await t.test('a full storage refuses by quota just the same', () => {
    const { lib, storage } = makeLibrary({ quota: 400 });
    const a = lib.addToLibrary({ name: 'Small', text: 'fits' });
    assert.throws(() => lib.addToLibrary({ name: 'Big', text: 'word '.repeat(200) }), { message: MSG_NO_STORAGE_ADD });
    assert.equal(lib.libEdit(a, { text: 'word '.repeat(200) }), false);
    assert.equal(a.text, 'fits');
    assert.deepEqual(storage.raw(LIB_GUEST).map((i) => i.text), ['fits']);
  });

  await t.test('folder moves over both partitions: a refused guest write restores both', async () => {
    const { lib, storage } = makeLibrary();
    const g = lib.addToLibrary({ name: 'Guest', text: 'g', folder: 'Old' });
    await lib.libAccount.signedIn(ALICE);
    const a = lib.addToLibrary({ name: 'Acct', text: 'a', folder: 'Old' });
    const acctStored = storage.data.get(LIB_ACCT + ALICE.accountKey);
    const guestStored = storage.data.get(LIB_GUEST);
    const realSet = storage.setItem;
    storage.setItem = (k, v) => {
      if (k === LIB_GUEST) throw new Error('quota');
      realSet(k, v);
    };
    assert.equal(lib.libSetMeta([a, g], () => ({ folder: 'New/Place', pinned: true })), -1);
    storage.setItem = realSet;
    assert.equal(a.folder, 'Old');
    assert.equal(g.folder, 'Old');
    assert.equal(a.pinned, false);
    assert.equal(a.metaOnly, undefined);
    assert.equal(storage.data.get(LIB_ACCT + ALICE.accountKey), acctStored, 'account partition written back as it was');
    assert.equal(storage.data.get(LIB_GUEST), guestStored);
  });
});

test('folder and pin changes', async () => {
  const { lib, storage } = makeLibrary();
  const g = lib.addToLibrary({ name: 'G', text: 'g' });
  await lib.libAccount.signedIn(ALICE);
  const a = lib.addToLibrary({ name: 'A', text: 'a' });
  const clean = lib.addToLibrary({ name: 'C', text: 'c' });
  Object.assign(clean, { dirty: false, edits: 1, serverId: 'sC' });
  assert.equal(lib.libSetMeta([a, g, clean], (i) => (i === g ? { pinned: true } : { folder: ' Work / ../Talks ' })), 3);
  assert.equal(a.folder, 'Work/Talks');
  assert.equal(a.metaOnly, false, 'already dirty: not a metadata-only change');
  assert.deepEqual([clean.metaOnly, clean.dirty, clean.edits], [true, true, 2]);
  assert.equal(g.pinned, true);
  assert.equal(lib.libSetMeta([a, g], () => ({ folder: 'Work/Talks' })), 1, 'only the guest item moves');
  assert.equal(lib.libSetMeta([a], () => ({ folder: 'Work//Talks' })), 0, 'same folder after cleaning');
  const acctStored = storage.raw(LIB_ACCT + ALICE.accountKey).scripts;
  assert.equal(acctStored[0].folder, 'Work/Talks');
  assert.equal(storage.raw(LIB_GUEST)[0].folder, 'Work/Talks');
});

test('signing in and out switches partitions and never deletes one', async () => {
  const { lib, storage, calls } = makeLibrary();
  const g = lib.addToLibrary({ name: 'Guest draft', text: 'draft' });
  await lib.libAccount.signedIn(ALICE);
  assert.equal(lib.libAuth, 'account');
  assert.equal(storage.raw(LIB_ACTIVE), ALICE.accountKey);
  assert.ok(calls.includes('start'));
  const a = lib.addToLibrary({ name: 'Alice script', text: 'hello there' });
  assert.equal(a.dirty, true);
  assert.equal(a.edits, 1);
  assert.deepEqual(names(lib.library), ['Alice script', 'Guest draft']);
  assert.equal(lib.pendingSyncCount(), 1);
  assert.equal(lib.libEdit(a, { text: 'hello again' }), true);
  assert.equal(a.edits, 2);

  calls.length = 0;
  await lib.libAccount.signedIn(ALICE);
  assert.deepEqual(calls, ['pullSoon'], 'the same account again only asks for a pull');

  await lib.libAccount.signedIn(BOB);
  assert.deepEqual(names(lib.library), ['Guest draft']);
  lib.addToLibrary({ name: 'Bob script', text: 'bob' });

  lib.libAccount.signedOut();
  assert.equal(lib.libAuth, 'guest');
  assert.equal(lib.libraryLoadState, 'ready');
  assert.deepEqual(names(lib.library), ['Guest draft']);
  assert.equal(storage.raw(LIB_ACTIVE), '');
  assert.equal(lib.libEdit(a, { text: 'after sign-out' }), false, "an item of a signed-out account can't be edited");
  assert.equal(storage.raw(LIB_ACCT + ALICE.accountKey).scripts[0].text, 'hello again');
  assert.deepEqual(storage.raw(LIB_ACCT + BOB.accountKey).scripts.map((s) => s.name), ['Bob script']);
  assert.equal(lib.libEdit(g, { text: 'still mine' }), true);

  await lib.libAccount.signedIn(ALICE);
  assert.deepEqual(names(lib.library), ['Alice script', 'Guest draft']);
  assert.equal(lib.library[0].text, 'hello again');
});

test('a user without a valid account key gets the e-mail key partition', async () => {
  const { lib, storage } = makeLibrary();
  await lib.libAccount.signedIn({ accountKey: 'short.k', email: '  Carol@Example.COM ' });
  lib.addToLibrary({ name: 'Carol', text: 'c' });
  const key = await emailKey('carol@example.com');
  assert.equal(storage.raw(LIB_ACTIVE), key);
  assert.ok(storage.raw(LIB_ACCT + key));
});

test('without a digest, look-alike addresses still get partitions of their own', async () => {
  const { lib, storage } = makeLibrary({ crypto: {} });
  await lib.libAccount.signedIn({ email: 'a.b@x' });
  lib.addToLibrary({ name: 'Dot', text: 'd' });
  await lib.libAccount.signedIn({ email: 'a_b@x' });
  assert.deepEqual(lib.library, [], 'none of the other account\'s scripts');
  lib.addToLibrary({ name: 'Underscore', text: 'u' });
  assert.deepEqual(storage.raw(LIB_ACCT + 'e:a%2eb%40x').scripts.map((s) => s.name), ['Dot']);
  assert.deepEqual(storage.raw(LIB_ACCT + 'e:a%5fb%40x').scripts.map((s) => s.name), ['Underscore']);
});

test('a late sign-in answer after sign-out changes nothing', async () => {
  const { lib } = makeLibrary();
  const pending = lib.libAccount.signedIn({ email: 'dave@example.com' });
  lib.libAccount.signedOut();
  await pending;
  assert.equal(lib.libAuth, 'guest');
  assert.equal(lib.acct, null);
});

test('the last confirmed account while the service does not answer', async (t) => {
  const seed = {
    [LIB_ACTIVE]: JSON.stringify(ALICE.accountKey),
    [LIB_ACCT + ALICE.accountKey]: partition([{ cid: 'cA', serverId: 's1', name: 'Cached', text: 'x', rev: 3 }, { cid: 'cB', name: 'Unsent', text: 'y', dirty: true, edits: 1 }]),
  };

  await t.test('pending for 6 seconds, then offline with the cache shown', () => {
    const { lib, timers, calls } = makeLibrary({ seed });
    assert.equal(lib.libAuth, 'pending');
    lib.libAccount.armOfflineFallback();
    assert.deepEqual(lib.library, []);
    const early = lib.addToLibrary({ name: 'Early', text: 'made while pending' });
    assert.ok(lib.guestAll.includes(early), 'belongs to this device');
    timers.advance(5999);
    assert.equal(lib.libAuth, 'pending');
    timers.advance(1);
    assert.equal(lib.libAuth, 'offline');
    assert.equal(lib.libraryLoadState, 'error');
    assert.deepEqual(names(lib.library), ['Cached', 'Unsent', 'Early']);
    assert.equal(lib.pendingSyncCount(), 1);
    assert.ok(!calls.includes('start'), 'nothing is uploaded before the account is confirmed');
    const off = lib.addToLibrary({ name: 'Offline', text: 'edit offline' });
    assert.equal(off.dirty, true);
  });

  await t.test('an answer cancels the timer; confirmation from offline starts the outbox', async () => {
    const { lib, timers, calls } = makeLibrary({ seed });
    lib.libAccount.armOfflineFallback();
    lib.libAccount.unreachable();
    assert.equal(lib.libAuth, 'offline');
    assert.equal(timers.pending(), 0);
    await lib.libAccount.signedIn(ALICE);
    assert.equal(lib.libAuth, 'account');
    assert.ok(calls.includes('start'));
  });

  await t.test('another user confirmed: the cached partition is not shown', async () => {
    const { lib, storage } = makeLibrary({ seed });
    lib.libAccount.armOfflineFallback();
    await lib.libAccount.signedIn(BOB);
    assert.deepEqual(lib.library, []);
    assert.equal(storage.raw(LIB_ACCT + ALICE.accountKey).scripts.length, 2, 'left intact');
  });

  await t.test('sign-out data: guest library at once, the outbox stays stored', async () => {
    const { lib, storage } = makeLibrary({ seed });
    await lib.libAccount.signedIn(ALICE);
    await lib.libAccount.signOutData();
    assert.equal(lib.libAuth, 'guest');
    assert.deepEqual(lib.library, []);
    assert.equal(storage.raw(LIB_ACCT + ALICE.accountKey).scripts[1].dirty, true);
  });
});

test('a damaged account partition reads as empty and is not deleted', async () => {
  const key = ALICE.accountKey;
  const raw = { scripts: [{ cid: 'c1', name: 'ok', text: 'a' }, 7, null], tombstones: [{ base: 1 }, { serverId: 's9', base: 2, name: 'gone' }], cursor: 'NaN' };
  const { lib, storage } = makeLibrary({ seed: { [LIB_ACCT + key]: raw, [LIB_ACCT + 'acct_broken']: '{"scripts": 5}' } });
  const part = lib.readPartition(key);
  assert.equal(part.cursor, 0);
  assert.equal(part.mode, null);
  assert.deepEqual(part.scripts.map((s) => s.cid), ['c1']);
  assert.deepEqual(part.tombstones, [{ serverId: 's9', base: 2, name: 'gone' }]);
  await lib.libAccount.signedIn({ accountKey: 'acct_broken' });
  assert.deepEqual(lib.library, []);
  assert.equal(storage.data.get(LIB_ACCT + 'acct_broken'), '{"scripts": 5}');
});

test('merging the e-mail-key partition into the account-key partition', async (t) => {
  const fbKey = await emailKey(ALICE.email);
  const setup = (fbScripts, destScripts, extra = {}) => makeLibrary({
    seed: {
      [LIB_ACCT + fbKey]: partition(fbScripts, extra.fb),
      ...(destScripts ? { [LIB_ACCT + ALICE.accountKey]: partition(destScripts, extra.dest) } : {}),
    },
  });

  await t.test('drafts, clean copies, twins and tombstones', async () => {
    const { lib, storage } = setup(
      [
        { cid: 'cNew', name: 'Local only', text: 'n', edits: 0 },
        { cid: 'cClean', serverId: 'sClean', name: 'Server copy', text: 'c', rev: 2 },
        { cid: 'cSame', serverId: 'sSame', name: 'Same', text: 's', dirty: true, edits: 1 },
        { cid: 'cTwin', serverId: 'sTwin', name: 'Edited offline', text: 'new words', dirty: true, edits: 2, rev: 4 },
        { cid: 'cBoth', serverId: 'sBoth', name: 'Fallback edit', text: 'fb', dirty: true, edits: 1, rev: 1 },
      ],
      [
        { cid: 'cSame', serverId: 'sSame', name: 'Same', text: 's', rev: 1 },
        { cid: 'cTwin', serverId: 'sTwin', name: 'Old', text: 'old', rev: 5, edits: 3 },
        { cid: 'cBoth', serverId: 'sBoth', name: 'Account edit', text: 'acct', dirty: true, edits: 1, rev: 1 },
        { serverId: 'sDel', name: 'Deleted elsewhere', text: 'd', rev: 1 },
        { serverId: 'sDirtyDel', name: 'Edited here', text: 'e', dirty: true, edits: 1 },
      ],
      { fb: { tombstones: [{ serverId: 'sDel', base: 1, name: 'x' }, { serverId: 'sDirtyDel', base: 1, name: 'y' }] } },
    );
    await lib.libAccount.signedIn(ALICE);
    assert.equal(storage.data.has(LIB_ACCT + fbKey), false, 'the fallback entry is removed');
    const stored = storage.raw(LIB_ACCT + ALICE.accountKey);
    const byName = Object.fromEntries(stored.scripts.map((s) => [s.name, s]));
    assert.deepEqual(Object.keys(byName).sort(), ['Account edit', 'Edited here', 'Edited offline', 'Fallback edit', 'Local only', 'Same'].sort());
    assert.equal(byName['Local only'].dirty, true);
    assert.equal(byName['Local only'].edits, 1);
    assert.equal(byName['Same'].dirty, undefined, 'same content: skipped');
    const twin = byName['Edited offline'];
    assert.deepEqual([twin.serverId, twin.text, twin.rev, twin.dirty, twin.edits], ['sTwin', 'new words', 4, true, 5]);
    assert.equal(byName['Account edit'].text, 'acct', 'the account copy keeps its edit');
    const sep = byName['Fallback edit'];
    assert.equal(sep.serverId, undefined);
    assert.notEqual(sep.cid, 'cBoth');
    assert.deepEqual([sep.rev, sep.sent, sep.dirty, sep.edits], [undefined, undefined, true, 1]);
    assert.deepEqual(stored.tombstones, [{ serverId: 'sDel', base: 1, name: 'x' }]);
    assert.equal(new Set(lib.library.map((i) => i.id)).size, lib.library.length, 'ids stay unique');
  });

  await t.test('a refused write leaves the fallback for the next sign-in', async () => {
    const { lib, storage } = setup([{ cid: 'cNew', name: 'Local only', text: 'n' }], [{ cid: 'cX', serverId: 'sX', name: 'X', text: 'x', rev: 1 }]);
    const fbBefore = storage.data.get(LIB_ACCT + fbKey);
    const destBefore = storage.data.get(LIB_ACCT + ALICE.accountKey);
    storage.refuse = true;
    await lib.libAccount.signedIn(ALICE);
    assert.equal(storage.data.get(LIB_ACCT + fbKey), fbBefore);
    assert.equal(storage.data.get(LIB_ACCT + ALICE.accountKey), destBefore);
    assert.deepEqual(names(lib.library), ['X']);
  });

  await t.test('the fallback shown in memory becomes the account partition', async () => {
    const { lib, storage, calls } = setup([{ cid: 'cMine', name: 'Mine', text: 'm', dirty: true, edits: 1 }], null);
    await lib.libAccount.signedIn({ email: ALICE.email });
    assert.equal(lib.acct.key, fbKey);
    const shown = lib.library[0];
    lib.select(shown.id);
    calls.length = 0;
    await lib.libAccount.signedIn(ALICE);
    assert.equal(lib.acct.key, ALICE.accountKey);
    assert.equal(storage.raw(LIB_ACTIVE), ALICE.accountKey);
    assert.deepEqual(names(lib.library), ['Mine']);
    assert.equal(lib.selectedId, shown.id, 'the selection survives');
    assert.ok(calls.includes('start'), 'the outbox starts over for the account key');
    assert.equal(storage.data.has(LIB_ACCT + fbKey), false);
  });
});

test('guest drafts offered to the account', async (t) => {
  const withDrafts = async (n, opts) => {
    const env = makeLibrary(opts);
    const drafts = [];
    for (let i = 0; i < n; i++) drafts.push(env.lib.addToLibrary({ name: `Draft ${i + 1}`, text: `words ${i}`, folder: 'F', pinned: i === 0 }));
    await env.lib.libAccount.signedIn(ALICE);
    return { ...env, drafts };
  };

  await t.test('the offer text counts the drafts', async () => {
    assert.equal((await withDrafts(1)).lib.guestOffer().text, '1 script on this device isn’t in your account yet.');
    assert.equal((await withDrafts(3)).lib.guestOffer().text, '3 scripts on this device aren’t in your account yet.');
    const { lib } = makeLibrary();
    lib.addToLibrary({ name: 'a', text: 'a' });
    assert.equal(lib.guestOffer(), null, 'no offer without an account');
  });

  await t.test('keep on this device only', async () => {
    const { lib, storage, drafts } = await withDrafts(2);
    lib.keepGuestOffer();
    assert.equal(lib.guestOffer(), null);
    assert.deepEqual(storage.raw(GUEST_OFFER_OFF + ALICE.accountKey), drafts.map((d) => d.cid));
    assert.equal(lib.guestItems().length, 2);
  });

  await t.test('add to my account', async () => {
    const { lib, storage, drafts, messages } = await withDrafts(2);
    lib.select(drafts[1].id);
    assert.equal(lib.addGuestOfferToAccount(), 2);
    assert.deepEqual(messages.at(-1), { text: 'Added 2 scripts to your account.', bad: false });
    assert.deepEqual(lib.guestAll, []);
    assert.deepEqual(storage.raw(LIB_GUEST), []);
    const copies = lib.acct.scripts;
    assert.deepEqual(names(copies), ['Draft 1', 'Draft 2']);
    assert.ok(copies.every((c) => c.dirty && c.edits === 1 && c.folder === 'F' && !drafts.some((d) => d.cid === c.cid)));
    assert.equal(copies[0].pinned, true);
    assert.equal(lib.selectedId, copies[1].id);
    assert.equal(lib.pendingSyncCount(), 2);
  });

  await t.test('a refused write keeps the drafts on this device and says so', async () => {
    const { lib, storage, messages } = await withDrafts(1);
    const guestBefore = storage.data.get(LIB_GUEST);
    storage.refuse = true;
    assert.equal(lib.addGuestOfferToAccount(), -1);
    assert.deepEqual(messages.at(-1), { text: MSG_OFFER_REFUSED, bad: true });
    assert.deepEqual(lib.acct.scripts, []);
    assert.deepEqual(names(lib.guestAll), ['Draft 1']);
    assert.equal(storage.data.get(LIB_GUEST), guestBefore);
    storage.refuse = false;
    assert.equal(lib.addGuestOfferToAccount(), 1);
    assert.deepEqual(messages.at(-1), { text: 'Added 1 script to your account.', bad: false });
  });

  await t.test('a refused guest write after the account took the copies offers nothing twice', async () => {
    const { lib, storage, messages } = await withDrafts(2);
    const setItem = storage.setItem;
    storage.setItem = (k, v) => {
      if (k === LIB_GUEST) throw Object.assign(new Error('quota'), { name: 'QuotaExceededError' });
      return setItem(k, v);
    };
    assert.equal(lib.addGuestOfferToAccount(), -1);
    assert.deepEqual(messages.at(-1), { text: MSG_OFFER_REFUSED, bad: true });
    assert.deepEqual(names(lib.acct.scripts), [], 'the account holds no copies');
    assert.deepEqual(storage.raw(LIB_ACCT + ALICE.accountKey).scripts, []);
    assert.deepEqual(names(lib.guestAll), ['Draft 1', 'Draft 2']);
    storage.setItem = setItem;
    assert.equal(lib.addGuestOfferToAccount(), 2);
    assert.equal(lib.addGuestOfferToAccount(), 0, 'nothing left to offer');
    assert.deepEqual(names(storage.raw(LIB_ACCT + ALICE.accountKey).scripts), ['Draft 1', 'Draft 2']);
  });
});

test('keeping a script unsaved writes nothing until the next successful write', async () => {
  const { lib, storage } = makeLibrary();
  await lib.libAccount.signedIn(ALICE);
  storage.refuse = true;
  const before = storage.data.get(LIB_ACCT + ALICE.accountKey);
  const item = lib.libKeepUnsaved({ name: 'Unsaved', text: 'keep me' });
  assert.equal(item._unsaved, true);
  assert.equal(item.dirty, true);
  assert.deepEqual(names(lib.library), ['Unsaved']);
  lib.libKeepUnsaved(item, { rich: '<p>changed <i>words</i></p>' });
  assert.equal(item.text, undefined);
  assert.equal(item.count, 2);
  assert.equal(storage.data.get(LIB_ACCT + ALICE.accountKey), before);
  storage.refuse = false;
  assert.ok(lib.addToLibrary({ name: 'Other', text: 'other' }));
  assert.equal(item._unsaved, undefined, 'cleared by the next write of its partition');
  assert.deepEqual(storage.raw(LIB_ACCT + ALICE.accountKey).scripts.map((s) => s.name), ['Unsaved', 'Other']);
});

test('ids come from a fallback when the platform has no UUID', () => {
  const { lib } = makeLibrary({ crypto: null });
  const a = lib.addToLibrary({ name: 'a', text: 'a' });
  const b = lib.addToLibrary({ name: 'b', text: 'b' });
  for (const cid of [a.cid, b.cid]) assert.match(cid, /^c[0-9a-z]{8,24}$/);
  assert.notEqual(a.cid, b.cid);
});

test('a folder and pin patch changes only what differs', () => {
  const clean = (f) => String(f ?? '').trim();
  const cases = [
    [{ folder: 'A' }, { folder: 'A' }, {}, 'same folder'],
    [{ folder: 'A' }, { folder: ' B ' }, { folder: 'B' }, 'cleaned folder'],
    [{}, { folder: '' }, {}, 'no folder either way'],
    [{ folder: 'A' }, { folder: '' }, { folder: '' }, 'out of the folder'],
    [{ pinned: false }, { pinned: 1 }, { pinned: true }, 'pinned'],
    [{ pinned: true }, { pinned: true }, {}, 'already pinned'],
    [{}, { pinned: false }, {}, 'unpinned stays unpinned'],
    [{ folder: 'A', pinned: true }, { folder: 'B', pinned: false }, { folder: 'B', pinned: false }, 'both'],
    [{ folder: 'A' }, { name: 'x' }, {}, 'other fields are not meta'],
  ];
  for (const [item, patch, want, why] of cases) assert.deepEqual(metaChange(clean, item, patch), want, why);
});
