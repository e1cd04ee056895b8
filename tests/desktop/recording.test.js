// Camera and takes in the real binary with WebKit's mock camera and microphone: the picture
// behind the script (inline and in the overlay window), a 10-second take streamed out chunk by
// chunk that a standard player reads as VP8 video with Opus sound, Back refused during a
// take, and the session teardown waiting for the take to be saved.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launchApp } from './lib/app.mjs';
import { dataFolder } from '../lib/app-facts.mjs';
import { tempFolder } from '../lib/temp-folders.mjs';

const BUSY = 'Stop and save your recording before leaving the reader.';
let app;
let dir;

before(async () => {
  dir = tempFolder('ov-recording-');
  const folder = dataFolder(dir);
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, 'media-access.json'), JSON.stringify({ audio: 'authorized', video: 'authorized' }));
  app = await launchApp({ home: dir, env: { OV_TEST_MOCK_CAPTURE: '1' } });
  await app.ready('main');
  await app.ready('overlay');
  // The streaming facade stands in for the native saves here: it keeps what each take
  // streamed, chunk by chunk, in the order the page sent it.
  await app.eval(`
    window.__takes = [];
    let open = null;
    window.KV_STREAM_SAVE = {
      begin: async (filename) => { open = { filename, chunks: [], ended: false, aborted: false }; window.__takes.push(open); return '/tmp/' + filename; },
      chunk: async (blob) => { open.chunks.push(new Uint8Array(await blob.arrayBuffer())); },
      end: async () => { open.ended = true; return '/tmp/' + open.filename; },
      abort: async () => { open.aborted = true; },
    };
    // The takes database's one call a file take makes: its record.
    window.__records = [];
    const section = await import('/js/recording/recording-section-view.js');
    section.connectTakes({ putTake: async (r) => { window.__records.push(r); } });
    const dest = document.getElementById('recordDestination');
    if (![...dest.options].some((o) => o.value === 'file')) dest.add(new Option('Choose a file', 'file'));
    dest.value = 'file';
    const t = await import('/js/reader/transport-view.js');
    return t.openReaderFor({ id: 'rec-test', name: 'Café take: one', text: Array.from({ length: 200 }, (_, i) => 'word' + i).join(' ') });`);
});
after(async () => {
  await app?.quit();
});

const rec = (js) => app.eval(`const { recording } = await import('/js/recording/recording-section-view.js'); ${js}`);

async function takeBytes(index) {
  const b64 = await app.eval(`
    const t = window.__takes[${index}];
    const all = new Uint8Array(await new Blob(t.chunks).arrayBuffer());
    let s = '';
    for (let i = 0; i < all.length; i += 0x8000) s += String.fromCharCode(...all.subarray(i, i + 0x8000));
    return btoa(s);`);
  return Buffer.from(b64, 'base64');
}

test('the camera shows behind the script in the reader, mirrored', async () => {
  assert.equal(await rec(`return recording.startCamera('')`), true);
  await app.waitFor(() => app.eval(`
    const rw = await import('/js/reader/window-view.js');
    const d = rw.readerDocument();
    const v = d.getElementById('camFeed');
    return d.body.classList.contains('cam') && d.body.classList.contains('selfie') && v.videoWidth > 0 && !v.paused;`));
  assert.match(await app.eval(`return document.getElementById('camHint').textContent`), /^\d+×\d+$/);
});

test('a 10-second take streams out about once a second and plays as VP8 video with Opus sound', async () => {
  await rec(`recording.startRecording(); return true;`);
  await app.waitFor(() => rec(`return recording.phase === 'recording'`));
  assert.equal(await rec('return recording.recorderKind'), 'codecs');
  await app.waitFor(() => app.eval(`
    const rw = await import('/js/reader/window-view.js');
    return rw.readerDocument().body.classList.contains('recording');`));
  // Back is refused while the take runs, and the reader stays open.
  await app.eval(`document.getElementById('backBtn').click(); return true;`);
  assert.equal(await app.eval(`return document.getElementById('note').textContent`), BUSY);
  assert.equal(await app.eval(`const rw = await import('/js/reader/window-view.js'); return rw.popupAlive()`), true);

  await app.waitFor(() => app.eval(`return window.__takes[0].chunks.length >= 10`), { timeout: 30000 });
  await rec(`recording.stopRecording(); return true;`);
  await app.waitFor(() => rec(`return recording.phase === 'idle'`), { timeout: 20000 });
  assert.equal(await rec('return recording.failure'), '');
  const take = await app.eval(`const t = window.__takes[0]; return { filename: t.filename, ended: t.ended, aborted: t.aborted, chunks: t.chunks.length, empty: t.chunks.filter((c) => !c.length).length }`);
  assert.match(take.filename, /^Café-take-one-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.webm$/);
  assert.equal(take.ended, true);
  assert.equal(take.aborted, false);
  assert.equal(take.empty, 0);
  assert.match(await app.eval(`return document.getElementById('note').textContent`), /^Recording saved to your chosen file \(\d+\.\d MB\)\.$/);
  const record = await app.eval(`const r = window.__records[0]; return { path: r.path, status: r.status, bytes: r.bytes, mime: r.mime, name: r.name }`);
  assert.equal(record.path, `/tmp/${take.filename}`);
  assert.equal(record.name, take.filename);
  assert.equal(record.status, 'saved');
  assert.equal(record.mime, 'video/webm;codecs=vp8,opus');

  const file = path.join(dir, 'take.webm');
  const bytes = await takeBytes(0);
  assert.equal(bytes.length, record.bytes);
  fs.writeFileSync(file, bytes);
  const out = execFileSync('gst-discoverer-1.0', ['-v', file], { encoding: 'utf8', timeout: 60000 });
  assert.match(out, /video codec: VP8 video/);
  assert.match(out, /audio codec: Opus/);
  // A file written front to back carries no duration in its header; read the packets instead.
  const packets = (pad) => {
    const log = execFileSync('gst-launch-1.0', ['-v', 'filesrc', `location=${file}`, '!', 'matroskademux', 'name=d',
      `d.${pad}`, '!', 'fakesink', 'sync=false', 'silent=false'], { encoding: 'utf8', timeout: 60000, maxBuffer: 64 << 20 });
    const pts = [...log.matchAll(/pts: (\d+):(\d+):(\d+\.\d+)/g)].map((m) => Number(m[1]) * 3600 + Number(m[2]) * 60 + Number(m[3]));
    const sorted = [...pts].sort((a, b) => a - b);
    const widestGap = sorted.slice(1).reduce((w, t, i) => Math.max(w, t - sorted[i]), 0);
    return { count: pts.length, last: Math.max(...pts), widestGap };
  };
  const video = packets('video_0');
  const audio = packets('audio_0');
  assert.ok(video.last >= 9 && audio.last >= 9, `video ${JSON.stringify(video)}, audio ${JSON.stringify(audio)}`);
  // Picture and sound end together: within half a second, or within the widest gap between
  // frames (and a tenth) where a busy machine spaced them further apart than that.
  const endsWithin = Math.max(0.5, video.widestGap + 0.1);
  assert.ok(Math.abs(video.last - audio.last) < endsWithin,
    `video ${video.last} s, audio ${audio.last} s, widest gap between frames ${video.widestGap.toFixed(3)} s`);
  // Under load frames are dropped rather than queued, but the picture keeps moving.
  assert.ok(video.count >= 20, `video frames ${video.count}`);
});

test('the session teardown stops a running take and waits until it is saved', async () => {
  await rec(`recording.startRecording(); return true;`);
  await app.waitFor(() => rec(`return recording.phase === 'recording'`));
  await app.waitFor(() => app.eval(`return window.__takes[1] && window.__takes[1].chunks.length >= 2`), { timeout: 20000 });
  const result = await app.eval(`const { signOutSteps } = await import('./js/shell/sign-out.js'); return await signOutSteps.teardown(30000);`);
  assert.deepEqual(result, { recordingSaved: true, recordingError: '' });
  assert.equal(await rec(`return recording.phase`), 'idle');
  assert.equal(await app.eval(`return window.__takes[1].ended`), true);
  // Once the take is saved the camera is stopped too.
  assert.equal(await rec(`return recording.camStream`), null);
});

test('the overlay window shows the camera picture itself; the workspace camera stays live', async () => {
  await app.eval(`const t = await import('/js/reader/transport-view.js');
    if (!(await import('/js/reader/window-view.js')).popupAlive()) t.openReaderFor({ id: 'rec-test', name: 'Café take: one', text: 'one two three' });
    return true;`);
  assert.equal(await rec(`return recording.startCamera('')`), true);
  // Popped out during a take: the overlay window shows the picture and the recording dot.
  await rec(`recording.startRecording(); return true;`);
  await app.waitFor(() => rec(`return recording.phase === 'recording'`));
  await app.eval(`document.getElementById('reopenBtn').click(); return true;`);
  await app.waitFor(async () => (await app.window('overlay')).visible);
  await app.waitFor(() => app.eval(`
    const v = document.getElementById('camFeed');
    const c = document.body.classList;
    return v.videoWidth > 0 && !c.contains('kv-nocam') && c.contains('cam') && c.contains('recording');`, 'overlay'), { timeout: 20000 });
  assert.equal(await rec(`return recording.camStream.getVideoTracks()[0].readyState`), 'live');
  await rec(`recording.stopRecording(); return true;`);
  await app.waitFor(() => rec(`return recording.phase === 'idle'`), { timeout: 20000 });
  assert.equal(await rec('return recording.failure'), '');
  // The camera stopped in the workspace leaves the overlay window without a picture.
  await rec(`recording.stopCamera(); return true;`);
  await app.waitFor(() => app.eval(`return document.body.classList.contains('kv-nocam')`, 'overlay'));
});

test('closing the workspace during a take stops it, holds the window until it is saved, then quits', async () => {
  assert.equal(await rec(`return recording.startCamera('')`), true);
  await app.eval(`
    window.__endGate = new Promise((r) => { window.__releaseEnd = r; });
    const end = window.KV_STREAM_SAVE.end;
    window.KV_STREAM_SAVE.end = async () => { await window.__endGate; return end(); };
    return true;`);
  await rec(`recording.startRecording(); return true;`);
  await app.waitFor(() => rec(`return recording.phase === 'recording'`));
  const n = await app.eval('return window.__takes.length - 1');
  await app.waitFor(() => app.eval(`return window.__takes[${n}].chunks.length >= 2`), { timeout: 20000 });
  await app.close('main');
  await app.waitFor(() => rec(`return recording.phase === 'saving'`));
  assert.equal(await app.eval(`return document.getElementById('note').textContent`), 'Saving your recording before Orlavoce closes…');
  assert.equal(app.child.exitCode, null, 'the program waits for the take');
  await app.eval(`window.__releaseEnd(); return true;`);
  const exit = await app.exited;
  assert.deepEqual(exit, { code: 0, signal: null });
});

// Real key presses through the X server, to whichever window has the focus.
const press = (keys) => execFileSync('xdotool', ['key', '--clearmodifiers', keys]);

test('Ctrl+Q during a take stops it, waits until it is saved to the chosen file, then quits', async () => {
  const home = tempFolder('ov-recording-quit-');
  const folder = dataFolder(home);
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, 'media-access.json'), JSON.stringify({ audio: 'authorized', video: 'authorized' }));
  const other = await launchApp({ home, env: { OV_TEST_MOCK_CAPTURE: '1' } });
  try {
    await other.ready('main');
    const videos = path.join(home, 'Videos');
    fs.mkdirSync(videos);
    const target = path.join(videos, 'quit take.webm');
    await other.request('save-dialog', { answer: target });
    const otherRec = (js) => other.eval(`const { recording } = await import('/js/recording/recording-section-view.js'); ${js}`);
    // The native save's end is held until the test lets it go, so the wait can be seen.
    await other.eval(`
      window.__endGate = new Promise((r) => { window.__releaseEnd = r; });
      const end = window.KV_STREAM_SAVE.end;
      window.KV_STREAM_SAVE.end = async () => { await window.__endGate; return end(); };
      document.getElementById('recordDestination').value = 'file';
      const t = await import('/js/reader/transport-view.js');
      return t.openReaderFor({ id: 'quit-test', name: 'quit take', text: Array.from({ length: 80 }, (_, i) => 'word' + i).join(' ') });`);
    assert.equal(await otherRec(`return recording.startCamera('')`), true);
    await otherRec(`recording.startRecording(); return true;`);
    await other.waitFor(() => otherRec(`return recording.phase === 'recording'`));
    await other.waitFor(() => fs.readdirSync(videos).some((n) => n.endsWith('.part') && fs.statSync(path.join(videos, n)).size > 0), { timeout: 30000 });
    await other.waitFor(async () => (await other.window('main')).focused || (await other.window('overlay')).focused);
    press('ctrl+q');
    await other.waitFor(() => otherRec(`return recording.phase === 'saving'`));
    assert.equal(await other.eval(`return document.getElementById('note').textContent`), 'Saving your recording before Orlavoce closes…');
    assert.equal(other.child.exitCode, null, 'the program waits for the take');
    assert.equal(fs.existsSync(target), false);
    await other.eval(`window.__releaseEnd(); return true;`);
    const { code, signal } = await other.exited;
    assert.deepEqual({ code, signal }, { code: 0, signal: null });
    assert.deepEqual(fs.readdirSync(videos), ['quit take.webm']);
    const out = execFileSync('gst-discoverer-1.0', ['-v', target], { encoding: 'utf8', timeout: 60000 });
    assert.match(out, /video codec: VP8 video/);
  } finally {
    await other.quit();
  }
});
