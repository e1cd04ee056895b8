// The recording-save section outside the web view: the raw-byte commands it sends, their
// order, and what the page is answered when the native side fails.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadSections, settle } from './fake-host.mjs';

// A framework whose invoke records (command, args, options) and answers through `answer`;
// an answer may be a promise, and a thrown value rejects.
function bridge(answer) {
  const sent = [];
  const invoke = (cmd, args, options) => {
    sent.push({ cmd, args, options });
    try {
      return Promise.resolve(answer(cmd, args, options));
    } catch (err) {
      return Promise.reject(err);
    }
  };
  const { win } = loadSections(['handle', 'recording-save'], { host: { core: { invoke }, event: {} } });
  const saves = () => sent.filter((s) => s.cmd !== 'api_base_url' && s.cmd !== 'kv_log');
  return { win, sent, saves };
}

const blob = (text, type = '') => new Blob([text], { type });
const text = (bytes) => Buffer.from(bytes).toString();

test('without the framework there are no save facades', () => {
  const { win } = loadSections(['handle', 'recording-save'], { framework: false });
  assert.equal(win.KV_STREAM_SAVE, undefined);
  assert.equal(win.KV_NATIVE_SAVE, undefined);
  assert.equal(win.OV_SAVE_EXPORT, undefined);
});

test('a streamed take: begin, chunks one after another as raw bytes, end answers the path', async () => {
  let release;
  const held = new Promise((r) => { release = r; });
  const { win, saves } = bridge((cmd) => {
    if (cmd === 'save_stream_begin') return '/videos/take.mp4';
    if (cmd === 'save_stream_chunk' && !release.done) { release.done = true; return held; }
    if (cmd === 'save_stream_end') return '/videos/take.mp4';
    return null;
  });
  const S = win.KV_STREAM_SAVE;
  assert.equal(await S.begin('Télé-2026.mp4'), '/videos/take.mp4');
  const first = S.chunk(blob('one'));
  const second = S.chunk(blob('two'));
  await settle();
  await settle();
  // The second chunk waits until the first has been written.
  assert.deepEqual(saves().map((s) => s.cmd), ['save_stream_begin', 'save_stream_chunk']);
  release();
  await first;
  await second;
  assert.equal(await S.end(), '/videos/take.mp4');
  const sent = saves();
  assert.deepEqual(sent.map((s) => s.cmd), ['save_stream_begin', 'save_stream_chunk', 'save_stream_chunk', 'save_stream_end']);
  assert.deepEqual(sent[0].args, { filename: 'Télé-2026.mp4' });
  assert.ok(sent[1].args instanceof ArrayBuffer, 'a chunk travels as raw bytes');
  assert.deepEqual([text(sent[1].args), text(sent[2].args)], ['one', 'two']);
});

test('a cancelled dialog answers null', async () => {
  const { win } = bridge(() => null);
  assert.equal(await win.KV_STREAM_SAVE.begin('t.webm'), null);
});

test('after a failed chunk no later chunk is sent, and end still closes the file and rejects with that failure', async () => {
  const { win, saves } = bridge((cmd) => {
    if (cmd === 'save_stream_begin') return '/v/t.webm';
    if (cmd === 'save_stream_chunk') throw 'cannot write /v/t.webm: No space left on device';
    if (cmd === 'save_stream_end') return '/v/t.webm';
    return null;
  });
  const S = win.KV_STREAM_SAVE;
  await S.begin('t.webm');
  await assert.rejects(S.chunk(blob('a')), { message: 'cannot write /v/t.webm: No space left on device' });
  await assert.rejects(S.chunk(blob('b')), { message: 'cannot write /v/t.webm: No space left on device' });
  await assert.rejects(S.end(), { message: 'cannot write /v/t.webm: No space left on device' });
  assert.deepEqual(saves().map((s) => s.cmd), ['save_stream_begin', 'save_stream_chunk', 'save_stream_end']);
});

test('a failed end rejects with its own failure; a new begin starts a fresh queue', async () => {
  let fail = true;
  const { win } = bridge((cmd) => {
    if (cmd === 'save_stream_chunk' && fail) throw 'disk gone';
    if (cmd === 'save_stream_end') {
      if (fail) throw 'no video data arrived, so no file was saved';
      return '/v/b.webm';
    }
    return '/v/x.webm';
  });
  const S = win.KV_STREAM_SAVE;
  await S.begin('a.webm');
  await assert.rejects(S.end(), { message: 'no video data arrived, so no file was saved' });
  await S.begin('a.webm');
  await assert.rejects(S.chunk(blob('x')), { message: 'disk gone' });
  fail = false;
  await S.begin('b.webm');
  await S.chunk(blob('y'));
  assert.equal(await S.end(), '/v/b.webm');
});

test('abort waits for the queue, ignores its failure and asks the native side to remove the file', async () => {
  const { win, saves } = bridge((cmd) => {
    if (cmd === 'save_stream_chunk') throw 'broken';
    return null;
  });
  const S = win.KV_STREAM_SAVE;
  await S.begin('t.webm');
  S.chunk(blob('a')).catch(() => {});
  await S.abort();
  assert.deepEqual(saves().map((s) => s.cmd), ['save_stream_begin', 'save_stream_chunk', 'save_stream_abort']);
});

test('whole saves send the bytes raw with the name percent-encoded and the real type, and say what happened', async () => {
  const table = [
    { label: 'saved', answer: () => '/v/Télé.mp4', expect: { saved: '/v/Télé.mp4' } },
    { label: 'cancelled', answer: () => null, expect: { cancelled: true } },
    { label: 'failed', answer: () => { throw 'cannot write /v: No space left on device'; }, expect: false },
  ];
  for (const [facade, command] of [['KV_NATIVE_SAVE', 'save_recording'], ['OV_SAVE_EXPORT', 'save_export']]) {
    for (const row of table) {
      const { win, saves } = bridge((cmd) => (cmd === command ? row.answer() : null));
      assert.deepEqual(await win[facade](blob('video', 'video/mp4'), 'Télé — take.mp4'), row.expect, `${facade} ${row.label}`);
      const [sent] = saves();
      assert.equal(sent.cmd, command);
      assert.equal(text(sent.args), 'video');
      assert.deepEqual(sent.options, { headers: { 'x-filename': 'T%C3%A9l%C3%A9%20%E2%80%94%20take.mp4', 'content-type': 'video/mp4' } });
    }
  }
});
