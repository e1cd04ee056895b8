import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  createDocumentParser, MSG_NO_WORKER, MSG_PARSE_BUSY, MSG_PARSE_TOO_LONG, MSG_PARSE_TOO_MUCH, MSG_PARSE_UNSAFE,
} from '../../../app/js/import/document-parse.js';
import { manualTimers } from '../library/helpers.js';

function fakeWorkers() {
  const made = [];
  class FakeWorker {
    constructor(url) {
      this.url = url;
      this.terminated = false;
      this.posted = [];
      made.push(this);
    }
    postMessage(msg, transfer) { this.posted.push({ msg, transfer }); }
    terminate() { this.terminated = true; }
  }
  return { FakeWorker, made };
}

test('one parse at a time, each in its own worker that is ended however it finishes', async () => {
  const { FakeWorker, made } = fakeWorkers();
  const timers = manualTimers();
  const parser = createDocumentParser({ Worker: FakeWorker, ...timers });
  const buf = new ArrayBuffer(4);

  const ok = parser.parseDocument('docx', buf);
  assert.equal(made[0].url, 'document-import-worker.js');
  assert.deepEqual(made[0].posted[0], { msg: { type: 'docx', buffer: buf }, transfer: [buf] });
  await assert.rejects(parser.parseDocument('pdf', new ArrayBuffer(1)), { message: MSG_PARSE_BUSY });
  made[0].onmessage({ data: { value: '<p>x</p>' } });
  assert.equal(await ok, '<p>x</p>');
  assert.equal(made[0].terminated, true);

  const outcomes = [
    ['an error reply', (w) => w.onmessage({ data: { error: 'Import limit: x' } }), 'Import limit: x'],
    ['too much text', (w) => w.onmessage({ data: { value: 'x'.repeat(2 * 1024 * 1024 + 1) } }), MSG_PARSE_TOO_MUCH],
    ['not text', (w) => w.onmessage({ data: { value: 5 } }), MSG_PARSE_TOO_MUCH],
    ['a worker error', (w) => w.onerror({ preventDefault() {} }), MSG_PARSE_UNSAFE],
    ['the deadline', () => timers.advance(15000), MSG_PARSE_TOO_LONG],
  ];
  for (const [label, finish, message] of outcomes) {
    const p = parser.parseDocument('pdf', new ArrayBuffer(1));
    const w = made.at(-1);
    finish(w);
    await assert.rejects(p, { message }, label);
    assert.equal(w.terminated, true, label);
    assert.equal(timers.pending(), 0, label);
  }

  const controller = new AbortController();
  const cancelled = parser.parseDocument('pdf', new ArrayBuffer(1), controller.signal);
  controller.abort();
  await assert.rejects(cancelled, { name: 'AbortError', message: 'Import cancelled.' });
  assert.equal(made.at(-1).terminated, true);
  await assert.rejects(parser.parseDocument('pdf', new ArrayBuffer(1), controller.signal), { name: 'AbortError' });
  await assert.rejects(createDocumentParser({ Worker: undefined }).parseDocument('pdf', new ArrayBuffer(1)), { message: MSG_NO_WORKER });
});
