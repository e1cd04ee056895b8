// The real program's recording saves: the page's facades send raw bytes over the ipc scheme,
// the save commands write them to the file chosen in the dialog (answered here by the test
// hook in its place) through a temporary file beside it; and takes the program records with
// WebKit's mock camera, to a file and to the Recordings library.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { launchApp } from './lib/app.mjs';
import { dataFolder } from '../lib/app-facts.mjs';
import { tempFolder } from '../lib/temp-folders.mjs';

const sha = (buf) => crypto.createHash('sha256').update(buf).digest('hex');

async function started() {
  const app = await launchApp();
  await app.ready('main');
  const videos = path.join(app.dir, 'Videos');
  fs.mkdirSync(videos);
  return { app, videos };
}

// Makes `n` chunks of `size` pseudo-random bytes in the page (kept on window.__chunks) and
// answers the SHA-256 of all of them together.
const makeChunks = (n, size) => `
  const chunks = [];
  let x = 12345;
  for (let i = 0; i < ${n}; i++) {
    const b = new Uint8Array(${size});
    for (let k = 0; k < b.length; k++) { x = (x * 1103515245 + 12345) >>> 0; b[k] = x >>> 24; }
    chunks.push(new Blob([b], { type: 'video/webm' }));
  }
  window.__chunks = chunks;
  const all = await new Blob(chunks).arrayBuffer();
  return Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', all))).map((v) => v.toString(16).padStart(2, '0')).join('');`;

test('a streamed take is written chunk by chunk and appears under the chosen name when it ends', async () => {
  const { app, videos } = await started();
  try {
    const target = path.join(videos, 'Résumé — take.webm');
    fs.writeFileSync(target, 'an older take the user chose to replace');
    await app.request('save-dialog', { answer: target });
    const expected = await app.eval(makeChunks(4, 1 << 20));
    const begun = await app.eval(`return await window.KV_STREAM_SAVE.begin('Résumé — take.webm');`);
    assert.equal(begun, target);
    await app.eval(`for (const c of window.__chunks.slice(0, 2)) await window.KV_STREAM_SAVE.chunk(c); return true;`);
    // While the take records, the chosen file is untouched and the bytes grow beside it.
    assert.equal(fs.readFileSync(target, 'utf8'), 'an older take the user chose to replace');
    const beside = fs.readdirSync(videos).filter((n) => n !== path.basename(target));
    assert.equal(beside.length, 1);
    assert.equal(fs.statSync(path.join(videos, beside[0])).size, 2 << 20);
    const ended = await app.eval(`for (const c of window.__chunks.slice(2)) window.KV_STREAM_SAVE.chunk(c);
      return await window.KV_STREAM_SAVE.end();`);
    assert.equal(ended, target);
    assert.equal(sha(fs.readFileSync(target)), expected);
    assert.deepEqual(fs.readdirSync(videos), [path.basename(target)]);
    const [asked] = await app.request('save-dialogs');
    assert.deepEqual(asked, { window: 'main', title: 'Save recording', suggested: 'Résumé — take.webm', filter: 'Video', extensions: ['webm'] });
  } finally {
    await app.quit();
  }
});

test('an aborted stream leaves the chosen file as it was; a cancelled dialog answers null', async () => {
  const { app, videos } = await started();
  try {
    const target = path.join(videos, 'take.mp4');
    fs.writeFileSync(target, 'keep me');
    await app.request('save-dialog', { answer: target });
    await app.request('save-dialog', { answer: null });
    const out = await app.eval(`
      const S = window.KV_STREAM_SAVE;
      await S.begin('take.mp4');
      await S.chunk(new Blob(['partial']));
      await S.abort();
      return { cancelled: await S.begin('take.mp4'), end: await S.end() };`);
    assert.deepEqual(out, { cancelled: null, end: null });
    assert.equal(fs.readFileSync(target, 'utf8'), 'keep me');
    assert.deepEqual(fs.readdirSync(videos), ['take.mp4']);
  } finally {
    await app.quit();
  }
});

test('a whole take keeps a non-ASCII name, gets the filter of its real type, and is written through the raw scheme', async () => {
  const { app, videos } = await started();
  try {
    const target = path.join(videos, 'chosen.mp4');
    await app.request('save-dialog', { answer: target });
    const expected = await app.eval(makeChunks(3, 1 << 20));
    const saved = await app.eval(`return await window.KV_NATIVE_SAVE(new Blob(window.__chunks, { type: 'video/mp4' }), 'Fête 日本 take');`);
    assert.deepEqual(saved, { saved: target });
    assert.equal(sha(fs.readFileSync(target)), expected);
    assert.deepEqual(fs.readdirSync(videos), ['chosen.mp4']);
    const [asked] = await app.request('save-dialogs');
    assert.equal(asked.suggested, 'Fête 日本 take');
    assert.deepEqual(asked.extensions, ['mp4']);
  } finally {
    await app.quit();
  }
});

test('a whole take whose save dialog is cancelled is answered as cancelled, and nothing is written', async () => {
  const { app, videos } = await started();
  try {
    await app.request('save-dialog', { answer: null });
    const answer = await app.eval(`return await window.KV_NATIVE_SAVE(new Blob(['take'], { type: 'video/webm' }), 'take.webm');`);
    assert.deepEqual(answer, { cancelled: true });
    assert.deepEqual(fs.readdirSync(videos), []);
  } finally {
    await app.quit();
  }
});

test('exports go through the native save dialog named for what they are, and a cancel writes nothing', async () => {
  const { app } = await started();
  try {
    const docs = path.join(app.dir, 'Documents');
    fs.mkdirSync(docs);
    const target = path.join(docs, 'Q3 plan.txt');
    fs.writeFileSync(target, 'an older export the user chose to replace');
    await app.request('save-dialog', { answer: target });
    await app.request('save-dialog', { answer: null });
    const out = await app.eval(`
      const text = new Blob(['One\\nTwo'], { type: 'text/plain;charset=utf-8' });
      const zip = new Blob(['PK'], { type: 'application/zip' });
      return [await window.OV_SAVE_EXPORT(text, 'Q3 plan.txt'), await window.OV_SAVE_EXPORT(zip, 'orlavoce-scripts.zip')];`);
    assert.deepEqual(out, [{ saved: target }, { cancelled: true }]);
    assert.equal(fs.readFileSync(target, 'utf8'), 'One\nTwo');
    assert.deepEqual(fs.readdirSync(docs), ['Q3 plan.txt']);
    const asked = await app.request('save-dialogs');
    assert.deepEqual(asked.map((a) => [a.title, a.suggested, a.filter, a.extensions]), [
      ['Export Script', 'Q3 plan.txt', 'Text', ['txt']],
      ['Export Scripts', 'orlavoce-scripts.zip', 'ZIP archive', ['zip']],
    ]);
  } finally {
    await app.quit();
  }
});

test('failures reach the page in words: a JSON body, a chunk with no stream, an empty take, a folder that is gone', async () => {
  const { app, videos } = await started();
  try {
    const gone = path.join(videos, 'removed meanwhile');
    await app.request('save-dialog', { answer: path.join(gone, 'take.webm') });
    await app.request('save-dialog', { answer: path.join(app.dir, 'empty.webm') });
    const out = await app.eval(`
      const D = window.__KV_DESKTOP__;
      const S = window.KV_STREAM_SAVE;
      const why = (p) => p.then(() => 'answered', (e) => String(e && e.message ? e.message : e));
      return {
        json: await why(D.invoke('save_stream_chunk', { bytes: [1, 2] })),
        noStream: await why(S.chunk(new Blob(['x']))),
        emptyWhole: await why(D.invoke('save_recording', new ArrayBuffer(0))),
        locked: await why(S.begin('take.webm')),
        emptyBegin: await S.begin('empty.webm'),
        emptyEnd: await why(S.end()),
      };`);
    assert.deepEqual(out, {
      json: 'expected a raw body',
      noStream: 'no streaming save in progress',
      emptyWhole: 'the recording is empty, so there is nothing to save',
      locked: `cannot create a file in ${gone}: No such file or directory`,
      emptyBegin: path.join(app.dir, 'empty.webm'),
      emptyEnd: 'no video data arrived, so no file was saved',
    });
    assert.equal(fs.existsSync(path.join(app.dir, 'empty.webm')), false);
  } finally {
    await app.quit();
  }
});

test('closing the main window during a streamed take keeps what was written under the chosen name', async () => {
  const { app, videos } = await started();
  const target = path.join(videos, 'long take.webm');
  try {
    await app.request('save-dialog', { answer: target });
    await app.eval(`const S = window.KV_STREAM_SAVE; await S.begin('long take.webm'); await S.chunk(new Blob(['so far'])); return true;`);
    await app.close('main');
    await app.exited;
    assert.equal(fs.readFileSync(target, 'utf8'), 'so far');
    assert.deepEqual(fs.readdirSync(videos), ['long take.webm']);
  } finally {
    await app.quit();
  }
});

// A take recorded by the program itself, with WebKit's mock camera and microphone.
async function recordingApp() {
  const home = tempFolder('ov-takes-');
  const folder = dataFolder(home);
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, 'media-access.json'), JSON.stringify({ audio: 'authorized', video: 'authorized' }));
  const app = await launchApp({ home, env: { OV_TEST_MOCK_CAPTURE: '1' } });
  await app.ready('main');
  const videos = path.join(home, 'Videos');
  fs.mkdirSync(videos);
  await app.eval(`
    const t = await import('/js/reader/transport-view.js');
    return t.openReaderFor({ id: 'take-test', name: 'Interview — Zoë', text: Array.from({ length: 80 }, (_, i) => 'word' + i).join(' ') });`);
  const rec = (js) => app.eval(`const { recording } = await import('/js/recording/recording-section-view.js'); ${js}`);
  assert.equal(await rec(`return recording.startCamera('')`), true);
  return { app, videos, rec };
}

const rows = (app) => app.eval(`return [...document.querySelectorAll('#videoList .video-row')].map((li) => ({
  name: li.querySelector('.video-name').textContent, line: li.querySelector('.video-line').textContent }));`);

test('a take streamed to a chosen file goes through the native save, plays as video with sound and is listed in Recordings', async () => {
  const { app, videos, rec } = await recordingApp();
  try {
    const target = path.join(videos, 'Interview take.webm');
    await app.request('save-dialog', { answer: target });
    await app.eval(`document.getElementById('recordDestination').value = 'file'; return true;`);
    await rec(`recording.startRecording(); return true;`);
    await app.waitFor(() => rec(`return recording.phase === 'recording'`));
    const [asked] = await app.request('save-dialogs');
    assert.match(asked.suggested, /^Interview-Zoë-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.webm$/);
    assert.deepEqual(asked.extensions, ['webm']);
    // Some seconds of video reach the temporary file beside the chosen one.
    await app.waitFor(() => fs.readdirSync(videos).some((n) => n.endsWith('.part') && fs.statSync(path.join(videos, n)).size > 200000), { timeout: 30000 });
    assert.equal(fs.existsSync(target), false);
    await rec(`recording.stopRecording(); return true;`);
    await app.waitFor(() => rec(`return recording.phase === 'idle'`), { timeout: 20000 });
    assert.equal(await rec('return recording.failure'), '');
    assert.deepEqual(fs.readdirSync(videos), ['Interview take.webm']);
    const out = execFileSync('gst-discoverer-1.0', ['-v', target], { encoding: 'utf8', timeout: 60000 });
    assert.match(out, /video codec: VP8 video/);
    assert.match(out, /audio codec: Opus/);
    assert.match(await app.eval(`return document.getElementById('note').textContent`), /^Recording saved to your chosen file \(\d+\.\d MB\)\.$/);

    await app.eval(`document.getElementById('videosBtn').click(); return true;`);
    await app.waitFor(async () => (await rows(app)).length === 1);
    const [row] = await rows(app);
    assert.match(row.name, /^Interview-Zoë-.*\.webm$/);
    assert.match(row.line, / · Saved$/);
    await app.eval(`document.querySelector('#videoList button').click(); return true;`);
    await app.waitFor(() => app.eval(`return document.getElementById('videoMessage').textContent !== ''`));
    assert.equal(await app.eval(`return document.getElementById('videoMessage').textContent`),
      `This video was saved to ${target}. Import it to preview here.`);
  } finally {
    await app.quit();
  }
});

test('a take to the library is listed, plays in the preview and downloads through the native save', async () => {
  const { app, videos, rec } = await recordingApp();
  try {
    await rec(`recording.startRecording(); return true;`);
    await app.waitFor(() => rec(`return recording.phase === 'recording'`));
    await app.waitFor(() => app.eval(`const db = await import('/js/recording/takes-db.js');
      return (await db.allTakes()).some((t) => t.bytes > 200000);`), { timeout: 30000 });
    await rec(`recording.stopRecording(); return true;`);
    await app.waitFor(() => rec(`return recording.phase === 'idle'`), { timeout: 20000 });
    assert.equal(await rec('return recording.failure'), '');
    await app.eval(`document.getElementById('videosBtn').click(); return true;`);
    await app.waitFor(async () => (await rows(app)).length === 1);
    assert.match((await rows(app))[0].line, / · \d+ sec · Saved$/);
    await app.eval(`document.querySelector('#videoList button').click(); return true;`);
    await app.waitFor(() => app.eval(`const p = document.getElementById('takePlayer'); return !p.hidden && p.readyState >= 1 && p.videoWidth > 0;`), { timeout: 20000 });

    const target = path.join(videos, 'from the library.webm');
    await app.request('save-dialog', { answer: target });
    await app.eval(`[...document.querySelectorAll('#videoList button')].find((b) => b.textContent === 'Download').click(); return true;`);
    await app.waitFor(() => fs.existsSync(target));
    const out = execFileSync('gst-discoverer-1.0', ['-v', target], { encoding: 'utf8', timeout: 60000 });
    assert.match(out, /video codec: VP8 video/);
    assert.match(out, /audio codec: Opus/);
  } finally {
    await app.quit();
  }
});
