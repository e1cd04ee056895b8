import { test } from 'node:test';
import assert from 'node:assert/strict';
import { syncFixture, service, item, row, KEY } from './sync-fixture.js';
import { postBody, contentOfRow } from '../../../app/js/library/sync-rows.js';
import { ODD_ANSWER_TRIES } from '../../../app/js/library/library-sync.js';
import { metaLine } from '../../../app/js/library/library-list.js';

const page = (scripts, extra = {}) => ({ status: 200, json: { scripts, cursor: 9, has_more: false, ...extra } });
const methods = (f) => f.requests.map((r) => `${r.method} ${r.url.pathname}${r.method === 'DELETE' ? '?id=' + r.url.searchParams.get('id') : ''}`);

test('the runner: start pulls, a kick waits 400 ms, kicks in a row run once', async () => {
  const f = syncFixture({ answer: service() });
  await f.show();
  assert.deepEqual(methods(f), ['GET /api/scripts']);
  assert.equal(f.requests[0].url.search, '?full=1&limit=100&since=0');
  assert.deepEqual(f.requests[0].headers, { 'content-type': 'application/json', 'x-orlavoce-account': KEY });
  assert.equal(f.lib.libraryLoadState, 'ready');

  f.lib.libAdd({ name: 'New', text: 'a b' });
  await f.advance(200);
  f.lib.libAdd({ name: 'Newer', text: 'c d' });
  await f.advance(399);
  assert.equal(f.requests.length, 1, 'nothing before 400 ms after the last kick');
  await f.advance(1);
  assert.deepEqual(methods(f).slice(1), ['POST /api/scripts', 'POST /api/scripts']);
  assert.ok(f.part.scripts.every((s) => !s.dirty && s.rev === 1 && s.serverId === s.cid));
  assert.equal(f.stored.scripts.filter((s) => s.dirty).length, 0, 'written');
});

test('back-off: doubling from 2 s to 300 s; a push waits for retry_after as well, a pull does not', async (t) => {
  const cases = [
    { name: 'pull: three network failures then 503 with retry_after 60', on: 'GET', fails: ['net', 'net', 'net', { status: 503, json: { retry_after: 60 } }], waits: [2000, 4000, 8000, 16000] },
    { name: 'push: three network failures then 503 with retry_after 60', on: 'POST', fails: ['net', 'net', 'net', { status: 503, json: { retry_after: 60 } }], waits: [2000, 4000, 8000, 60000] },
    { name: 'push: 429 with a short retry_after waits the back-off', on: 'POST', fails: ['net', { status: 429, json: { retry_after: 1 } }], waits: [2000, 4000] },
    { name: 'the cap', on: 'GET', fails: Array(10).fill({ status: 500, json: {} }), waits: [2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const fails = c.fails.slice();
      const answer = service();
      const f = syncFixture({ scripts: c.on === 'POST' ? [item({ cid: 'cAAAAAAAAAAAA', dirty: true, edits: 1 })] : [], answer: (req, i) => (req.method === c.on && fails.length ? fails.shift() : answer(req, i)) });
      await f.show();
      const waits = [];
      for (let i = 0; i < c.waits.length; i++) {
        waits.push(f.clock.pending()[0]);
        await f.advance(f.clock.pending()[0]);
      }
      assert.deepEqual(waits, c.waits);
      assert.equal(f.sync.backoff, 0, 'healthy again after the last retry');
      assert.equal(f.clock.pending().length, 0);
    });
  }

  await t.test('an online event resets the back-off and pulls after 400 ms', async () => {
    let down = true;
    const ok = service();
    const f = syncFixture({ answer: (req, i) => (down ? 'net' : ok(req, i)) });
    await f.show();
    await f.advance(2000);
    await f.advance(4000);
    assert.equal(f.sync.backoff, 8000);
    down = false;
    f.sync.wake();
    assert.deepEqual(f.clock.pending(), [400]);
    await f.advance(400);
    assert.equal(f.requests.at(-1).method, 'GET');
    assert.equal(f.sync.backoff, 0);
  });
});

test('pull by cursor, page by page', async (t) => {
  await t.test('follows the cursor until has_more is false and keeps it', async () => {
    const f = syncFixture({ cursor: 3, answer: (req) => {
      const since = Number(req.url.searchParams.get('since'));
      return { status: 200, json: { scripts: [row({ id: `srv-${since}`, name: `S${since}` })], cursor: since + 1, has_more: since < 5 } };
    } });
    await f.show();
    assert.deepEqual(f.requests.map((r) => r.url.searchParams.get('since')), ['3', '4', '5']);
    assert.deepEqual(f.part.scripts.map((s) => s.name), ['S3', 'S4', 'S5']);
    assert.equal(f.stored.cursor, 6);
    assert.equal(f.stored.mode, 'v2');
  });

  await t.test('has_more on every page stops after 2,000 pages and counts as completed', async () => {
    let n = 0;
    const f = syncFixture({ answer: () => ({ status: 200, json: { scripts: [], cursor: ++n, has_more: true } }) });
    await f.show();
    assert.equal(f.requests.length, 2000);
    assert.equal(f.lib.libraryLoadState, 'ready');
    assert.equal(f.clock.pending().length, 0, 'no retry');
  });

  const synced = [item({ cid: 'cKeep', serverId: 'keep', rev: 1 }), item({ cid: 'cGone', serverId: 'gone', name: 'Gone', rev: 1 })];
  const answers = [
    { name: 'a legacy full list removes clean copies it does not hold', json: { scripts: [row({ id: 'keep', revision: null })] }, left: ['keep'], retry: false },
    { name: 'a truncated legacy list removes nothing', json: { scripts: [row({ id: 'keep', revision: null })], truncated: true }, left: ['keep', 'gone'], retry: false },
    { name: 'a 2xx that is not JSON is a failed pull', text: '<html>Sign in to the wifi</html>', left: ['keep', 'gone'], retry: true },
    { name: 'a 2xx JSON without a scripts list is a failed pull', json: { ok: true }, left: ['keep', 'gone'], retry: true },
    { name: 'an empty 2xx body is a failed pull', text: '', left: ['keep', 'gone'], retry: true },
  ];
  for (const a of answers) {
    await t.test(a.name, async () => {
      const f = syncFixture({ scripts: synced.map((s) => ({ ...s })), cursor: 7, answer: () => ({ status: 200, ...('text' in a ? { text: a.text } : { json: a.json }) }) });
      await f.show();
      assert.deepEqual(f.part.scripts.map((s) => s.serverId), a.left);
      assert.equal(f.lib.libraryLoadState, a.retry ? 'error' : 'ready');
      assert.deepEqual(f.clock.pending(), a.retry ? [2000] : []);
      assert.equal(f.stored.cursor, 7, 'the cursor is kept');
      if (a.retry) assert.equal(f.stored.mode, 'v2', 'not taken for a legacy service');
    });
  }

  await t.test('other refusals: 404 stops, 429 retries', async () => {
    for (const [status, pending] of [[404, []], [429, [2000]]]) {
      const f = syncFixture({ answer: () => ({ status, json: {} }) });
      await f.show();
      assert.equal(f.lib.libraryLoadState, 'error');
      assert.deepEqual(f.clock.pending(), pending, `status ${status}`);
    }
  });
});

test('applying pulled rows', async (t) => {
  const cases = [
    { name: 'a new row becomes a clean item', local: [], row: row({ id: 's1', name: 'Fresh', revision: 4 }), expect: [{ serverId: 's1', name: 'Fresh', rev: 4, dirty: undefined }] },
    { name: 'a clean copy takes a new revision', local: [item({ serverId: 's1', rev: 1 })], row: row({ id: 's1', text: 'new words', revision: 2 }), expect: [{ text: 'new words', rev: 2 }] },
    { name: 'a clean copy keeps its words for the same revision', local: [item({ serverId: 's1', rev: 2, text: 'mine' })], row: row({ id: 's1', text: 'theirs', revision: 2, updated_at: 999 }), expect: [{ text: 'mine', rev: 2, updated: 999 }] },
    { name: 'without revisions a clean copy takes a later time only', local: [item({ serverId: 's1', rev: null, updated: 50, text: 'mine' })], row: row({ id: 's1', text: 'theirs', revision: null, updated_at: 40 }), expect: [{ text: 'mine', updated: 40 }] },
    { name: 'a dirty item with the same content becomes clean', local: [item({ serverId: 's1', rev: 1, dirty: true, metaOnly: true })], row: row({ id: 's1', revision: 3 }), expect: [{ dirty: false, rev: 3, metaOnly: undefined }] },
    { name: 'an item only moved here takes new words and keeps its folder', local: [item({ serverId: 's1', rev: 1, dirty: true, metaOnly: true, folder: 'Work' })], row: row({ id: 's1', text: 'theirs', revision: 2 }), expect: [{ text: 'theirs', folder: 'Work', dirty: true, rev: 2 }] },
    { name: 'an item changed on both sides waits for the push', local: [item({ serverId: 's1', rev: 1, dirty: true, text: 'mine' })], row: row({ id: 's1', text: 'theirs', revision: 2 }), expect: [{ text: 'mine', rev: 1, dirty: true }] },
    { name: 'a create whose answer was lost takes the row id', local: [item({ cid: 'cLost', sent: true, dirty: true })], row: row({ id: 'cLost' }), expect: [{ serverId: 'cLost', dirty: false }] },
    { name: 'a deleted row removes a clean copy', local: [item({ serverId: 's1', rev: 1 })], row: row({ id: 's1', deleted: true }), expect: [] },
    { name: 'a deleted row keeps an edited copy as a new script', local: [item({ serverId: 's1', cid: 'cOld', rev: 1, dirty: true, text: 'mine' })], row: row({ id: 's1', deleted: true }), expect: [{ serverId: undefined, text: 'mine', rev: null, dirty: true }], said: /was deleted on another device. Your unsynced changes were kept as a new script/ },
    { name: 'a deleted row removes an item only moved here', local: [item({ serverId: 's1', rev: 1, dirty: true, metaOnly: true })], row: row({ id: 's1', deleted: true }), expect: [] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const f = syncFixture({ scripts: c.local, answer: service({ rows: [c.row], post: () => ({ status: 503, json: {} }) }) });
      await f.show();
      assert.equal(f.part.scripts.length, c.expect.length);
      c.expect.forEach((want, i) => {
        for (const [k, v] of Object.entries(want)) assert.equal(f.part.scripts[i][k] || undefined, v || undefined, k);
      });
      if (c.said) assert.match(f.said().join('\n'), c.said);
    });
  }

  await t.test('a live row while its delete waits changes nothing; the delete goes out', async () => {
    const f = syncFixture({ tombstones: [{ serverId: 's1', base: 1, name: 'Old' }], answer: service({ rows: [row({ id: 's1' })] }) });
    await f.show();
    assert.deepEqual(f.part.scripts, []);
    assert.deepEqual(methods(f), ['GET /api/scripts', 'DELETE /api/scripts?id=s1']);
    assert.equal(f.requests[1].url.searchParams.get('base_revision'), '1');
    assert.deepEqual(f.stored.tombstones, []);
  });
});

test('the POST body and its base', async (t) => {
  const cases = [
    { name: 'new: a create under the cid', item: { cid: 'cNew' }, base: { base_revision: 0 }, id: 'cNew' },
    { name: 'a revision', item: { cid: 'c1', serverId: 's1', rev: 4, updated: 10 }, base: { base_revision: 4 }, id: 's1' },
    { name: 'no revision: the update time', item: { cid: 'c1', serverId: 's1', rev: null, updated: 10 }, base: { base_updated_at: 10 }, id: 's1' },
    { name: 'neither: a checked create, never a blind overwrite', item: { cid: 'c1', serverId: 's1', rev: null }, base: { base_revision: 0 }, id: 's1' },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const body = postBody(item({ ...c.item, folder: 'A/B', pinned: true, rich: '<p>x</p>', text: undefined }));
      assert.deepEqual(Object.keys(body).slice(0, 6), ['id', 'name', 'body', 'words', 'folder', 'pinned']);
      assert.equal(body.id, c.id);
      assert.deepEqual(JSON.parse(body.body), { rich: '<p>x</p>', text: null });
      for (const k of ['base_revision', 'base_updated_at']) assert.equal(body[k], c.base[k], k);
    });
  }
  await t.test('a body that is not JSON is legacy rich text', () => {
    assert.deepEqual(contentOfRow({ name: ' N ', body: '<p>old</p>', word_count: 1 }), { name: 'N', rich: '<p>old</p>', text: null, count: 1 });
  });
});

test('pushing changes', async (t) => {
  await t.test('an edit made while the POST is in flight stays dirty on the new revision', async () => {
    let f;
    f = syncFixture({ scripts: [item({ cid: 'c1', serverId: 's1', rev: 1, dirty: true, edits: 1 })], answer: service({ post: (req) => {
      if (req.body.base_revision === 1) f.lib.libEdit(f.part.scripts[0], { text: 'later words' });
      return { status: 200, json: { id: 's1', revision: req.body.base_revision + 1, updated_at: 5 } };
    } }) });
    await f.show();
    assert.equal(f.part.scripts[0].rev, 2);
    assert.equal(f.part.scripts[0].dirty, true);
    await f.advance(400);
    assert.equal(f.requests.at(-1).body.base_revision, 2);
    assert.equal(f.part.scripts[0].dirty, false);
  });

  await t.test('a delete while the POST is in flight: a tombstone for the returned id, sent on the next loop', async () => {
    let f;
    f = syncFixture({ scripts: [item({ cid: 'cNew00000', dirty: true, edits: 1 })], answer: service({ post: (req) => {
      f.lib.dropScript(f.part, f.part.scripts[0]);
      return { status: 200, json: { id: 'srv-1', revision: 1, updated_at: 5 } };
    } }) });
    await f.show();
    assert.deepEqual(methods(f), ['GET /api/scripts', 'POST /api/scripts', 'DELETE /api/scripts?id=srv-1']);
    assert.equal(f.requests[2].url.searchParams.get('base_revision'), '1');
    assert.deepEqual(f.stored.tombstones, []);
  });

  await t.test('a sent create deleted during its POST: its tombstone is based on what landed', async () => {
    let f;
    f = syncFixture({ scripts: [item({ cid: 'cNew00000', serverId: 'srv-1', rev: 1, dirty: true, edits: 2 })], answer: service({ post: () => {
      f.lib.dropScript(f.part, f.part.scripts[0]);
      f.lib.addTombstone(f.part, { serverId: 'srv-1', base: 1, name: 'Script' });
      f.sync.kick();
      return { status: 200, json: { id: 'srv-1', revision: 2, updated_at: 5 } };
    } }) });
    await f.show();
    await f.advance(400);
    const del = f.requests.find((r) => r.method === 'DELETE');
    assert.equal(del.url.searchParams.get('base_revision'), '2', 'not refused as changed elsewhere');
  });

  const conflicts = [
    { name: 'deleted elsewhere, only moved here: the deletion stands', local: item({ serverId: 's1', rev: 1, dirty: true, metaOnly: true }), answer: { conflict: true, deleted: true }, names: [], said: '“Script” was deleted on another device.' },
    { name: 'deleted elsewhere, edited here: kept as a new script', local: item({ serverId: 's1', rev: 1, dirty: true, text: 'mine' }), answer: { conflict: true, deleted: true }, names: ['Script'], said: '“Script” was deleted on another device. Your changes were kept as a new script.', sentAgain: { base_revision: 0 } },
    { name: 'a create whose answer was lost: same content, clean, no copy', local: item({ cid: 'cLost0000', sent: true, dirty: true, edits: 1 }), answer: { conflict: true, script: row({ id: 'cLost0000', revision: 3 }) }, names: ['Script'], clean: true },
    { name: 'only moved here, words changed there: the move goes again on the new revision', local: item({ serverId: 's1', rev: 1, dirty: true, metaOnly: true, folder: 'Mine' }), answer: { conflict: true, script: row({ id: 's1', text: 'theirs', revision: 2 }) }, names: ['Script'], sentAgain: { base_revision: 2, folder: 'Mine' } },
    { name: 'edited on both sides: both kept', local: item({ serverId: 's1', rev: 1, dirty: true, text: 'mine' }), answer: { conflict: true, script: row({ id: 's1', name: 'Theirs', text: 'theirs', revision: 2 }) }, names: ['Theirs', 'Script (this device)'], said: '“Theirs” was also changed on another device. Both versions are kept; this device’s is “Script (this device)”.' },
    { name: 'new item, same id, other words: both kept, not overwritten', local: item({ cid: 'cSame0000', sent: true, dirty: true, edits: 3, text: 'mine' }), answer: { conflict: true, script: row({ id: 'cSame0000', text: 'edited on the other device', revision: 2 }) }, names: ['Script', 'Script (this device)'] },
  ];
  for (const c of conflicts) {
    await t.test(`409: ${c.name}`, async () => {
      let first = true;
      const f = syncFixture({ scripts: [c.local], answer: service({ post: (req) => {
        if (first) {
          first = false;
          return { status: 409, json: c.answer };
        }
        return { status: 200, json: { id: req.body.id, revision: 7, updated_at: 9 } };
      } }) });
      await f.show();
      assert.deepEqual(f.part.scripts.map((s) => s.name).sort(), c.names.slice().sort());
      if (c.said) assert.ok(f.said().includes(c.said), f.said().join('\n'));
      if (c.clean) assert.ok(f.part.scripts.every((s) => !s.dirty));
      if (c.sentAgain) {
        const again = f.requests.filter((r) => r.method === 'POST')[1];
        assert.ok(again, 'sent again');
        for (const [k, v] of Object.entries(c.sentAgain)) assert.equal(again.body[k], v, k);
      }
      if (c.names.includes('Script (this device)')) {
        const theirs = f.part.scripts.find((s) => s.name !== 'Script (this device)');
        const mine = f.find('Script (this device)');
        assert.equal(mine.text, 'mine');
        assert.notEqual(theirs.text, 'mine');
        assert.equal(f.requests.filter((r) => r.method === 'POST').length, 2, 'the copy is sent as a create');
        assert.equal(f.requests.at(-1).body.base_revision, 0);
      }
    });
  }

  await t.test('a refused script carries its error and the rest goes on', async () => {
    const f = syncFixture({
      scripts: [item({ cid: 'cBig00000', name: 'Big', dirty: true, edits: 1 }), item({ cid: 'cSmall000', name: 'Small', dirty: true, edits: 1 })],
      answer: service({ post: (req) => (req.body.id === 'cBig00000' ? { status: 413, json: { message: 'This script is too large to sync.' } } : { status: 200, json: { id: req.body.id, revision: 1, updated_at: 1 } }) }),
    });
    await f.show();
    assert.equal(f.find('Big').syncError, 'This script is too large to sync.');
    assert.equal(f.find('Small').dirty, false);
    assert.ok(f.said().includes('Could not sync “Big”: This script is too large to sync.'));
    await f.advance(400);
    f.sync.kick();
    await f.advance(400);
    assert.equal(f.requests.filter((r) => r.body?.id === 'cBig00000').length, 1, 'not sent again until its next change');
  });

  const notAnswers = [
    ['a 2xx that is not JSON', { status: 200, text: '<html></html>' }],
    ['a 2xx without the id', { status: 200, json: { ok: true } }],
    ['a 409 about another script', { status: 409, json: { conflict: true, script: row({ id: 'someone-else', text: 'other' }) } }],
  ];
  for (const [name, first] of notAnswers) {
    await t.test(`${name} is not taken as the service's answer: the item goes again`, async () => {
      let n = 0;
      const f = syncFixture({ scripts: [item({ cid: 'cAAAAAAAA', dirty: true, edits: 1 })], answer: service({ post: (req) => (n++ ? { status: 200, json: { id: req.body.id, revision: 1, updated_at: 1 } } : first) }) });
      await f.show();
      assert.equal(f.part.scripts.length, 1);
      assert.equal(f.part.scripts[0].dirty, true);
      assert.deepEqual(f.clock.pending(), [2000]);
      await f.advance(2000);
      assert.equal(f.part.scripts[0].dirty, false);
      assert.equal(f.part.scripts[0].serverId, 'cAAAAAAAA');
    });
  }

  // An answer the outbox cannot act on, given every time: retried through the whole back-off
  // ladder, then the script is marked not synced with the reason, keeps its words, and the
  // scripts after it are not held up meanwhile.
  const oddForever = [
    ['a 409 naming another script', () => ({ status: 409, json: { conflict: true, script: row({ id: 'someone-else', text: 'other' }) } }),
      'the account service answered about another script'],
    ['a 2xx create with no id', () => ({ status: 201, json: { ok: true } }), 'the account service did not confirm it was saved'],
  ];
  for (const [name, answerOdd, reason] of oddForever) {
    await t.test(`${name} every time: retried through the back-off, then not synced with a reason`, async () => {
      const f = syncFixture({
        scripts: [item({ cid: 'cOdd00000', name: 'Odd', text: 'my own words', dirty: true, edits: 1 }), item({ cid: 'cFine0000', name: 'Fine', dirty: true, edits: 1 })],
        answer: service({ post: (req) => (req.body.id === 'cOdd00000' ? answerOdd() : { status: 200, json: { id: req.body.id, revision: 1, updated_at: 1 } }) }),
      });
      await f.show();
      assert.equal(f.find('Fine').dirty, false, 'the next script went through on the first pass');
      const waits = [];
      while (f.clock.pending().length) {
        waits.push(f.clock.pending()[0]);
        await f.advance(f.clock.pending()[0]);
        assert.ok(waits.length < 50, 'the retries end');
      }
      assert.deepEqual(waits, [2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000]);
      assert.equal(f.requests.filter((r) => r.body?.id === 'cOdd00000').length, ODD_ANSWER_TRIES);
      assert.equal(ODD_ANSWER_TRIES, waits.length + 1);
      const odd = f.find('Odd');
      assert.equal(odd.syncError, reason);
      assert.equal(odd.dirty, true);
      assert.equal(odd.text, 'my own words');
      assert.ok(!odd.serverId, 'not taken for the other script');
      assert.equal(f.stored.scripts.find((s) => s.cid === 'cOdd00000').syncError, reason, 'written');
      assert.deepEqual(f.messages.at(-1), { text: `Could not sync “Odd”: ${reason}.`, bad: true });
      assert.match(metaLine(odd, { inAccount: true }), new RegExp(` · not synced: ${reason}$`));
      // Its next change sends it again.
      f.lib.libEdit(odd, { text: 'my own words again' });
      await f.advance(400);
      assert.equal(f.requests.filter((r) => r.body?.id === 'cOdd00000').length, ODD_ANSWER_TRIES + 1);
    });
  }

  await t.test('an odd answer followed by a good one starts the count afresh', async () => {
    let n = 0;
    const f = syncFixture({
      scripts: [item({ cid: 'cOdd00000', name: 'Odd', dirty: true, edits: 1 })],
      answer: service({ post: (req) => (++n % 3 ? { status: 201, json: {} } : { status: 200, json: { id: req.body.id, revision: n, updated_at: n } }) }),
    });
    await f.show();
    for (let round = 0; round < 6; round++) {
      while (f.clock.pending().length) await f.advance(f.clock.pending()[0]);
      assert.equal(f.find('Odd').dirty, false);
      assert.equal(f.find('Odd').syncError ?? null, null);
      f.lib.libEdit(f.find('Odd'), { text: `edit ${round}` });
      await f.advance(400);
    }
  });
});

test('pushing deletes', async (t) => {
  const outcomes = [
    { name: '2xx settles', del: { status: 200, json: { ok: true } }, tombs: 0, scripts: [] },
    { name: '204 settles', del: { status: 204, text: '' }, tombs: 0, scripts: [] },
    { name: '404 settles', del: { status: 404, json: {} }, tombs: 0, scripts: [] },
    { name: '409 with a script keeps that version', del: { status: 409, json: { script: row({ id: 's1', name: 'Theirs', revision: 5 }) } }, tombs: 0, scripts: ['Theirs'], said: '“Theirs” was changed on another device after you deleted it here, so it was kept.' },
    { name: '503 retries after retry_after', del: { status: 503, json: { retry_after: 30 } }, tombs: 1, scripts: [], pending: [30000] },
    { name: 'a 2xx that is not JSON retries', del: { status: 200, text: 'Bad gateway page' }, tombs: 1, scripts: [], pending: [2000] },
  ];
  for (const o of outcomes) {
    await t.test(o.name, async () => {
      const f = syncFixture({ tombstones: [{ serverId: 's1', base: 4, name: 'Old' }], answer: service({ del: () => o.del }) });
      await f.show();
      assert.equal(f.stored.tombstones.length, o.tombs);
      assert.deepEqual(f.part.scripts.map((s) => s.name), o.scripts);
      if (o.said) assert.ok(f.said().includes(o.said));
      assert.deepEqual(f.clock.pending(), o.pending || []);
    });
  }

  await t.test('held tombstones are not sent; deletes go before changes', async () => {
    const f = syncFixture({
      scripts: [item({ cid: 'cA0000000', dirty: true, edits: 1 })],
      tombstones: [{ serverId: 'held', base: 1, name: 'H' }, { serverId: 's2', base: 1, name: 'D' }],
      held: ['held'],
      answer: service(),
    });
    await f.show();
    assert.deepEqual(methods(f), ['GET /api/scripts', 'DELETE /api/scripts?id=s2', 'POST /api/scripts']);
    assert.deepEqual(f.stored.tombstones.map((x) => x.serverId), ['held']);
  });

  await t.test('one refused delete does not block the others or the uploads, and says why', async () => {
    const f = syncFixture({
      scripts: [item({ cid: 'cA0000000', name: 'Upload', dirty: true, edits: 1 })],
      tombstones: [{ serverId: 'bad', base: 1, name: 'Stuck' }, { serverId: 's2', base: 1, name: 'D' }],
      answer: service({ del: (req) => (req.url.searchParams.get('id') === 'bad' ? { status: 422, json: { message: 'This script is locked.' } } : { status: 204, text: '' }) }),
    });
    await f.show();
    assert.deepEqual(methods(f), ['GET /api/scripts', 'DELETE /api/scripts?id=bad', 'DELETE /api/scripts?id=s2', 'POST /api/scripts']);
    assert.equal(f.find('Upload').dirty, false);
    assert.deepEqual(f.stored.tombstones.map((x) => x.serverId), ['bad'], 'kept for a later try');
    assert.ok(f.said().includes('Could not delete “Stuck” from your account: This script is locked.'), f.said().join('\n'));
    assert.equal(f.lib.pendingSyncCount(), 1, 'still counted as waiting');
    f.lib.libAdd({ name: 'More', text: 'x' });
    await f.advance(400);
    assert.equal(f.requests.filter((r) => r.url.searchParams.get('id') === 'bad').length, 1, 'not retried in a loop');
    f.sync.start();
    await f.settle();
    assert.equal(f.requests.filter((r) => r.url.searchParams.get('id') === 'bad').length, 2, 'tried again at the next start');
  });
});

test('deadlines: a request that never answers is aborted and retried with back-off', async (t) => {
  for (const on of ['GET', 'POST', 'DELETE']) {
    await t.test(on, async () => {
      let hung = false;
      const ok = service();
      const f = syncFixture({
        scripts: [item({ cid: 'cA0000000', dirty: true, edits: 1 })],
        tombstones: [{ serverId: 's9', base: 1, name: 'T' }],
        answer: (req, i) => (req.method === on && !hung ? ((hung = true), 'hang') : ok(req, i)),
      });
      await f.show();
      assert.equal(f.sync.running, true);
      await f.advance(29_999);
      assert.equal(f.sync.running, true);
      await f.advance(1);
      assert.equal(f.sync.running, false, 'the runner is free again');
      assert.deepEqual(f.clock.pending(), [2000]);
      await f.advance(2000);
      assert.equal(f.part.scripts[0].dirty, false);
      assert.deepEqual(f.stored.tombstones, []);
    });
  }
});

test('refusals and account checks', async (t) => {
  await t.test('two 401 answers within 10 s cause one sign-in re-check', async () => {
    const f = syncFixture({ answer: () => ({ status: 401, json: {} }) });
    await f.show();
    await f.advance(0);
    assert.equal(f.appBarChecks.length, 1);
    f.lib.show(KEY, 'account');
    await f.advance(5000);
    assert.equal(f.appBarChecks.length, 1, 'the second only stops');
    assert.equal(f.requests.length, 2);
    assert.deepEqual(f.clock.pending(), [], 'nothing scheduled');
    await f.advance(5001);
    await f.show();
    await f.advance(0);
    assert.equal(f.appBarChecks.length, 2, 'later, a re-check again');
  });

  await t.test('403: the status line says so and the outbox stops', async () => {
    const f = syncFixture({ scripts: [item({ cid: 'cA0000000', dirty: true, edits: 1 })], answer: service({ post: () => ({ status: 403, json: {} }) }) });
    await f.show();
    assert.deepEqual(f.messages.at(-1), { text: 'Your scripts are not syncing: this account cannot sync right now. Changes stay on this device.', bad: true });
    assert.deepEqual(f.clock.pending(), []);
    assert.equal(f.part.scripts[0].dirty, true);
  });

  for (const [name, json] of [['accountMismatch', { accountMismatch: true, scripts: [row({ id: 'x' })], cursor: 1 }], ['another account named', { account: 'acct_bob_0002', scripts: [row({ id: 'x' })], cursor: 1 }]]) {
    await t.test(`an answer with ${name}: nothing applied, the app bar re-checks`, async () => {
      const f = syncFixture({ answer: () => ({ status: 200, json }) });
      await f.show();
      assert.deepEqual(f.part.scripts, []);
      assert.equal(f.stored.cursor, 0);
      await f.advance(0);
      assert.equal(f.appBarChecks.length, 1);
    });
  }

  await t.test('a late answer for a partition no longer shown is dropped; the new runner goes on after it drains', async () => {
    let release;
    const late = new Promise((r) => { release = r; });
    const f = syncFixture({ answer: (req, i) => (i === 0 ? late : { status: 200, json: { scripts: [], cursor: 0, has_more: false } }) });
    f.lib.show(KEY, 'account');
    await f.settle();
    assert.equal(f.sync.running, true);
    f.lib.show(KEY, 'account'); // shown again: the first runner's generation has ended
    release({ status: 200, json: { scripts: [row({ id: 'late' })], cursor: 5, has_more: false } });
    await f.settle();
    await f.advance(0);
    assert.deepEqual(f.part.scripts, [], 'the stale runner did not touch the partition');
    assert.equal(f.stored.cursor, 0);
    assert.equal(f.requests.length, 2, 'the new start pulled once the old runner ended');
  });

  await t.test('a stop ends the request in flight', async () => {
    const f = syncFixture({ answer: () => 'hang' });
    f.lib.show(KEY, 'account');
    await f.settle();
    f.sync.stop();
    await f.settle();
    assert.equal(f.sync.running, false);
    assert.deepEqual(f.clock.pending(), []);
  });
});

test('pullSoon pulls only when the last pull is more than 10 s old', async () => {
  const f = syncFixture({ answer: service() });
  await f.show();
  f.sync.pullSoon();
  await f.advance(400);
  assert.equal(f.requests.filter((r) => r.method === 'GET').length, 1);
  await f.advance(10_000);
  f.sync.pullSoon();
  await f.advance(400);
  assert.equal(f.requests.filter((r) => r.method === 'GET').length, 2);
});
