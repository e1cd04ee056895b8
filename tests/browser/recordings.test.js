// The takes database and the "Your recordings" dialog in Chromium: the IndexedDB stores and
// their transactions, the list and its search, preview, download, rename, delete, import and
// the storage lines.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { workspace as sharedWorkspace } from './lib/workspace.mjs';
import { signedOutApi, startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';

let browser;
let server;
before(async () => ({ browser, server } = await startBrowserAndServer({ api: signedOutApi })));
after(() => stopBrowserAndServer(browser, server));

const workspace = ({ init } = {}) => sharedWorkspace(browser, server, { init, clock: false, contextOptions: { acceptDownloads: true } });

const db = (page, fn, arg) => page.evaluate(async ([src, a]) => {
  const m = await import('/js/recording/takes-db.js');
  // eslint-disable-next-line no-new-func
  return new Function('m', 'a', `return (${src})(m, a);`)(m, a);
}, [fn.toString(), arg]);

// Take records put straight into the database (what the library sink and the finalisation write).
const seed = (page, takes) => db(page, async (m, list) => {
  for (const t of list) {
    const { chunks = [], ...take } = t;
    await m.videoTx([m.TAKES, m.CHUNKS], 'readwrite', (tx) => {
      tx.objectStore(m.TAKES).put(take);
      chunks.forEach((text, seq) => tx.objectStore(m.CHUNKS).put({ takeId: take.id, seq, blob: new Blob([text]) }));
    });
  }
}, takes);

const rows = (page) => page.$$eval('#videoList .video-row', (lis) => lis.map((li) => ({
  name: li.querySelector('.video-name').textContent,
  line: li.querySelector('.video-line').textContent,
  disabled: [...li.querySelectorAll('button')].filter((b) => b.disabled).map((b) => b.textContent),
})));
const message = (page) => page.$eval('#videoMessage', (el) => el.textContent);

async function openRecordings(page) {
  await page.click('#videosBtn');
  await page.waitForFunction(() => document.getElementById('videoLibrary').open);
}

const take = (id, name, created, extra = {}) => ({
  id, name, filename: `${name}.webm`, created, script: '', status: 'saved', bytes: 3 * 1048576 + 104858, duration: 12.4, mime: 'video/webm', ...extra,
});

test('the database: two stores, a whole video as one take, its blob in order, delete removes every chunk', async () => {
  const { page, context, errors } = await workspace();
  const out = await db(page, async (m) => {
    const saved = await m.saveVideoBlob(new Blob(['whole video'], { type: 'video/mp4' }), 'Imported.mp4');
    const back = await m.takeBlob(saved);
    await m.videoTx([m.TAKES, m.CHUNKS], 'readwrite', (tx) => {
      tx.objectStore(m.TAKES).put({ id: 'p', name: 'parts', mime: '', status: 'saved' });
      for (const [seq, text] of [[2, 'c'], [0, 'a'], [1, 'b']]) tx.objectStore(m.CHUNKS).put({ takeId: 'p', seq, blob: new Blob([text]) });
    });
    const parts = await m.takeBlob({ id: 'p', mime: '' });
    const database = await m.videoDB();
    const before = await m.chunkCount('p');
    await m.deleteTake('p');
    return {
      stores: [...database.objectStoreNames],
      name: database.name,
      version: database.version,
      saved: { ...saved, id: typeof saved.id, created: typeof saved.created },
      back: [await back.text(), back.type],
      parts: [await parts.text(), parts.type],
      before,
      after: await m.chunkCount('p'),
      record: (await m.getTake('p')) ?? null,
    };
  });
  assert.deepEqual(out, {
    stores: ['chunks', 'takes'],
    name: 'orlavoce-recordings',
    version: 1,
    saved: { id: 'string', name: 'Imported.mp4', filename: 'Imported.mp4', created: 'number', script: '', status: 'saved', bytes: 11, duration: 0, mime: 'video/mp4' },
    back: ['whole video', 'video/mp4'],
    parts: ['abc', 'video/webm'],
    before: 3,
    after: 0,
    record: null,
  });
  assert.deepEqual(errors, []);
  await context.close();
});

test('a transaction whose work throws is aborted and stores nothing; missing video says why', async () => {
  const { page, context } = await workspace();
  const out = await db(page, async (m) => {
    const thrown = await m.videoTx([m.TAKES], 'readwrite', (tx) => {
      tx.objectStore(m.TAKES).put({ id: 'half', name: 'x' });
      throw new Error('run failed');
    }).then(() => 'stored', (e) => e.message);
    const clone = await m.putTake({ id: 'bad', name: () => {} }).then(() => 'stored', (e) => e.name);
    const why = (t) => m.takeBlob(t).then(() => 'blob', (e) => e.message);
    return {
      thrown,
      clone,
      half: (await m.getTake('half')) ?? null,
      path: await why({ id: 'f', path: '/home/me/Videos/take.mp4' }),
      none: await why({ id: 'g' }),
      denied: await why({ id: 'h', handle: { queryPermission: async () => 'prompt', requestPermission: async () => 'denied' } }),
      granted: await m.takeBlob({ id: 'i', handle: { queryPermission: async () => 'granted', getFile: async () => new File(['f'], 'f.webm') } }).then((b) => b.name),
    };
  });
  assert.deepEqual(out, {
    thrown: 'run failed',
    clone: 'DataCloneError',
    half: null,
    path: 'This video was saved to /home/me/Videos/take.mp4. Import it to preview here.',
    none: 'No video data was saved.',
    denied: 'Allow access to the saved video to open it.',
    granted: 'f.webm',
  });
  await context.close();
});

test('an open that fails is not kept: the next operation opens again', async () => {
  const { page, context } = await workspace({
    init: `(() => { const own = indexedDB.open.bind(indexedDB); let first = true;
      IDBFactory.prototype.open = function (...a) { if (first) { first = false; throw new Error('disk busy'); } return own(...a); }; })();`,
  });
  const out = await db(page, async (m) => [
    await m.allTakes().then(() => 'listed', (e) => e.message),
    await m.allTakes().then((l) => l.length, (e) => e.message),
  ]);
  assert.deepEqual(out, ['disk busy', 0]);
  await context.close();
});

test('the list: newest first, each take\'s line, search, empty and no-match messages, storage line', async () => {
  const { page, context, errors } = await workspace({
    init: `navigator.storage.estimate = async () => ({ usage: 52428800 * 3 + 1, quota: 10 * 1073741824 });`,
  });
  await openRecordings(page);
  await page.waitForFunction(() => document.getElementById('videoMessage').textContent !== '');
  assert.equal(await message(page), 'Your next take will appear here. Open a script and choose Record to begin.');
  const t0 = Date.UTC(2026, 2, 9, 14, 5, 33);
  await seed(page, [
    take('a', 'Intro take', t0),
    take('b', 'Outro TAKE', t0 + 60000, { status: 'recording', duration: 0 }),
    take('c', 'interview', t0 + 120000, { status: 'interrupted' }),
    take('d', 'Blank', t0 - 1000, { status: 'empty', bytes: 0, duration: 0 }),
  ]);
  await page.evaluate(async () => (await import('/js/recording/recordings-dialog-view.js')).renderVideos());
  const local = (ms) => page.evaluate((t) => new Date(t).toLocaleString(), ms);
  assert.deepEqual(await rows(page), [
    { name: 'interview', line: `${await local(t0 + 120000)} · 3.1 MB · 12 sec · Incomplete — check before using`, disabled: [] },
    { name: 'Outro TAKE', line: `${await local(t0 + 60000)} · 3.1 MB · Interrupted — may be incomplete`, disabled: [] },
    { name: 'Intro take', line: `${await local(t0)} · 3.1 MB · 12 sec · Saved`, disabled: [] },
    { name: 'Blank', line: `${await local(t0 - 1000)} · 0.0 MB · Incomplete — check before using`, disabled: [] },
  ]);
  assert.equal(await message(page), '');
  assert.equal(await page.textContent('#videoStorage'), 'Device storage: 150 MB used of approximately 10.0 GB available to this site.');

  await page.fill('#videoSearch', '  take ');
  await page.waitForFunction(() => document.querySelectorAll('#videoList .video-row').length === 2);
  assert.deepEqual((await rows(page)).map((r) => r.name), ['Outro TAKE', 'Intro take']);
  await page.fill('#videoSearch', 'zzz');
  await page.waitForFunction(() => document.getElementById('videoMessage').textContent === 'No matching recordings.');
  assert.deepEqual(await rows(page), []);
  assert.deepEqual(errors, []);
  await context.close();
});

test('during a take its record reads Recording and Rename and Delete are disabled on every row', async () => {
  const { page, context } = await workspace();
  await page.evaluate(async () => {
    const r = await import('/js/recording/recordings-dialog-view.js');
    window.__phase = 'recording';
    r.connectRecordings({ phase: () => window.__phase });
  });
  await seed(page, [take('a', 'Older', 1000), take('b', 'Now', 2000, { status: 'recording' })]);
  await openRecordings(page);
  await page.waitForFunction(() => document.querySelectorAll('#videoList .video-row').length === 2);
  const during = await rows(page);
  assert.match(during[0].line, / · Recording$/);
  assert.deepEqual(during.map((r) => r.disabled), [['Rename', 'Delete'], ['Rename', 'Delete']]);
  await page.evaluate(async () => {
    window.__phase = 'idle';
    (await import('/js/recording/recordings-dialog-view.js')).renderVideos();
  });
  await page.waitForFunction(() => !document.querySelector('#videoList button:disabled'));
  assert.match((await rows(page))[0].line, / · Interrupted — may be incomplete$/);
  await context.close();
});

test('rename keeps the file name, trims and cuts to 150 characters; white space changes nothing', async () => {
  const { page, context } = await workspace();
  await seed(page, [take('a', 'Old name', 1000)]);
  await openRecordings(page);
  await page.waitForSelector('#videoList .video-row');
  const renameTo = async (text) => {
    await page.click('#videoList .video-more summary');
    await page.click('#videoList button:text("Rename")');
    await page.waitForFunction(() => document.getElementById('folderDialog').open);
    assert.equal(await page.inputValue('#folderName'), (await db(page, async (m) => (await m.getTake('a')).name)));
    await page.fill('#folderName', text);
    await page.click('#folderDialogOk');
    await page.waitForFunction(() => !document.getElementById('folderDialog').open);
  };
  await renameTo('   ');
  await renameTo(`  ${'é'.repeat(149)}日本語  `);
  // The list is built again after a rename: wait for the new row, not the moment between.
  await page.waitForFunction(() => document.querySelector('#videoList .video-name')?.textContent.startsWith('é'));
  const stored = await db(page, (m) => m.getTake('a'));
  assert.equal(stored.name, `${'é'.repeat(149)}日`);
  assert.equal(stored.filename, 'Old name.webm');
  await context.close();
});

test('delete asks first, then removes the record and its chunks in one go', async () => {
  const { page, context } = await workspace();
  await seed(page, [take('a', 'Keep', 1000, { chunks: ['1'] }), take('b', 'Drop', 2000, { chunks: ['x', 'y'] })]);
  await openRecordings(page);
  await page.waitForFunction(() => document.querySelectorAll('#videoList .video-row').length === 2);
  const drop = page.locator('#videoList .video-row', { hasText: 'Drop' });
  await drop.locator('summary').click();
  await drop.locator('button:text("Delete")').click();
  await page.waitForFunction(() => document.getElementById('folderDialog').open);
  assert.equal(await page.textContent('#folderDialogTitle'),
    'Delete this local library copy? Download it first if you want to keep it. Files exported outside the app are not deleted.');
  await page.click('#folderDialogCancel');
  assert.equal(await db(page, (m) => m.chunkCount('b')), 2);
  await drop.locator('summary').click();
  await drop.locator('button:text("Delete")').click();
  await page.click('#folderDialogOk');
  await page.waitForFunction(() => document.querySelectorAll('#videoList .video-row').length === 1);
  assert.deepEqual(await db(page, async (m) => [await m.chunkCount('b'), (await m.getTake('b')) ?? null, await m.chunkCount('a')]), [0, null, 1]);
  await context.close();
});

test('preview plays a real take, says when a take cannot be played or was saved to a file, and closing clears the player', async () => {
  const { page, context } = await workspace();
  // A short real WebM from a canvas, recorded by Chromium itself.
  await page.evaluate(async () => {
    const c = document.createElement('canvas');
    c.width = 160;
    c.height = 90;
    const g = c.getContext('2d');
    // Frames are handed to the recorder one by one until it has written some: a busy machine
    // may capture no frame at all in a fixed time, and a take without frames cannot play.
    const stream = c.captureStream(0);
    const [track] = stream.getVideoTracks();
    const rec = new MediaRecorder(stream, { mimeType: 'video/webm' });
    const parts = [];
    rec.ondataavailable = (e) => e.data.size && parts.push(e.data);
    const done = new Promise((r) => { rec.onstop = r; });
    rec.start(100);
    for (let frame = 0; frame < 10 || !parts.length; frame++) {
      if (frame > 5000) throw new Error('the recorder wrote nothing');
      g.fillStyle = `hsl(${(frame * 37) % 360},80%,50%)`;
      g.fillRect(0, 0, 160, 90);
      track.requestFrame();
      await new Promise((r) => requestAnimationFrame(r));
    }
    rec.stop();
    await done;
    const m = await import('/js/recording/takes-db.js');
    await m.saveVideoBlob(new Blob(parts, { type: 'video/webm' }), 'Real take.webm');
    await m.saveVideoBlob(new Blob(['not a video'], { type: 'video/webm' }), 'Broken take.webm');
    await m.putTake({ id: 'file', name: 'On disk', filename: 'On disk.mp4', created: 1, status: 'saved', bytes: 5, duration: 1, mime: 'video/mp4', path: '/home/me/Videos/On disk.mp4' });
  });
  await openRecordings(page);
  await page.waitForFunction(() => document.querySelectorAll('#videoList .video-row').length === 3);
  const previewOf = (name) => page.locator('#videoList .video-row', { hasText: name }).locator('button:text("Preview")').click();

  await previewOf('Real take');
  await page.waitForFunction(() => {
    const p = document.getElementById('takePlayer');
    return !p.hidden && p.src.startsWith('blob:') && p.readyState >= 1;
  });
  const url = await page.$eval('#takePlayer', (p) => p.src);

  await previewOf('Broken take');
  await page.waitForFunction(() => document.getElementById('videoMessage').textContent !== '');
  assert.equal(await message(page), 'This browser cannot play this take, or it is incomplete. Download the original to try in a video player.');
  assert.equal(await page.evaluate((u) => fetch(u).then(() => 'alive', () => 'revoked'), url), 'revoked');

  await previewOf('On disk');
  await page.waitForFunction(() => document.getElementById('videoMessage').textContent.startsWith('This video was saved'));
  assert.equal(await message(page), 'This video was saved to /home/me/Videos/On disk.mp4. Import it to preview here.');
  assert.equal(await page.$eval('#takePlayer', (p) => p.hidden), true);

  await previewOf('Real take');
  await page.waitForFunction(() => !document.getElementById('takePlayer').hidden);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('videoLibrary').open);
  // The dialog's close event, which clears the player, comes a task after it closed.
  await page.waitForFunction(() => document.getElementById('takePlayer').hidden);
  assert.deepEqual(await page.$eval('#takePlayer', (p) => [p.hidden, p.getAttribute('src')]), [true, null]);
  await context.close();
});

test('download goes to the native save when there is one, else to a browser download under the take\'s file name', async () => {
  const { page, context } = await workspace();
  await seed(page, [take('a', 'Séance', 1000, { chunks: ['vid', 'eo'], filename: 'Séance-2026.webm' })]);
  await page.evaluate(() => {
    window.__saves = [];
    window.__nativeAnswer = true;
    window.KV_NATIVE_SAVE = async (blob, name) => { window.__saves.push([await blob.text(), name]); return window.__nativeAnswer; };
  });
  await openRecordings(page);
  await page.waitForSelector('#videoList .video-row');
  let downloads = 0;
  page.on('download', () => { downloads += 1; });
  await page.click('#videoList button:text("Download")');
  await page.waitForFunction(() => window.__saves.length === 1);
  assert.deepEqual(await page.evaluate(() => window.__saves), [['video', 'Séance-2026.webm']]);

  await page.evaluate(() => { window.__nativeAnswer = false; });
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#videoList button:text("Download")')]);
  assert.equal(download.suggestedFilename(), 'Séance-2026.webm');
  assert.equal(downloads, 1);
  await context.close();
});

test('import: up to 128 MiB is kept and listed, one byte more is refused, the same file can be chosen again', async () => {
  const { page, context } = await workspace();
  await openRecordings(page);
  await page.waitForFunction(() => document.getElementById('videoMessage').textContent !== '');
  const choose = (size, name) => page.evaluate(([n, file]) => {
    const input = document.getElementById('videoImport');
    const dt = new DataTransfer();
    dt.items.add(new File([new Uint8Array(n)], file, { type: 'video/mp4' }));
    input.files = dt.files;
    input.dispatchEvent(new Event('change'));
  }, [size, name]);
  await choose(134217729, 'too big.mp4');
  await page.waitForFunction(() => document.getElementById('videoMessage').textContent.startsWith('For now'));
  assert.equal(await message(page), 'For now, import videos under 128 MB. Larger originals remain safe in your files.');
  assert.equal(await page.$eval('#videoImport', (i) => i.value), '');
  await choose(134217728, 'just fits.mp4');
  await page.waitForSelector('#videoList .video-row', { timeout: 60000 });
  assert.equal((await rows(page))[0].name, 'just fits.mp4');
  assert.match((await rows(page))[0].line, / · 128\.0 MB · Saved$/);
  assert.equal(await page.$eval('#videoImport', (i) => i.value), '');
  const stored = await db(page, async (m) => (await m.allTakes()).map((t) => [t.bytes, t.mime, t.status]));
  assert.deepEqual(stored, [[134217728, 'video/mp4', 'saved']]);
  await context.close();
});

test('protect local storage: granted, refused, not offered, failed', async () => {
  const table = [
    ['granted', 'async () => true', 'Persistent storage granted. Still download important takes as a backup.'],
    ['refused', 'async () => false', 'Persistent storage was not granted. Download important takes to keep them safe.'],
    ['not offered', 'undefined', 'Persistent storage was not granted. Download important takes to keep them safe.'],
    ['failed', 'async () => { throw new Error("no"); }', 'Storage protection is unavailable here. Download important takes.'],
  ];
  for (const [label, persist, text] of table) {
    const { page, context } = await workspace({ init: `navigator.storage.persist = ${persist}; navigator.storage.estimate = undefined;` });
    await openRecordings(page);
    await page.click('#videoPersist');
    await page.waitForFunction((t) => document.getElementById('videoStorage').textContent === t, text);
    assert.equal(await page.textContent('#videoStorage'), text, label);
    await context.close();
  }
});
