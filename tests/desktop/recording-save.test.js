// The real program's recording saves: the page's facades send raw bytes over the ipc scheme,
// the save commands write them to the file chosen in the dialog (answered here by the test
// hook in its place) through a temporary file beside it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { launchApp } from './lib/app.mjs';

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
    assert.equal(saved, true);
    assert.equal(sha(fs.readFileSync(target)), expected);
    assert.deepEqual(fs.readdirSync(videos), ['chosen.mp4']);
    const [asked] = await app.request('save-dialogs');
    assert.equal(asked.suggested, 'Fête 日本 take');
    assert.deepEqual(asked.extensions, ['mp4']);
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
