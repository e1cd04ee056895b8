// The developer hook's recording member in Chromium with fake media devices: a whole take
// driven through it into the takes database, with the storage slowed down through the hook.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage } from './lib/browser.mjs';
import { signedOutApi, startStaticServer } from './lib/server.mjs';
import { poll } from '../lib/wait.mjs';

let browser;
let server;
before(async () => {
  browser = await launchBrowser(['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream', '--autoplay-policy=no-user-gesture-required']);
  server = await startStaticServer({ api: signedOutApi });
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const waitFor = (page, fn, arg, what) => poll(() => page.evaluate(fn, arg), { what, ms: 20_000, every: 50 });

test('the hook records a take into the takes database and reads it back', async () => {
  const { page, context, errors } = await openPage(browser, null);
  await page.goto(server.url + '/index.html?kv_dev=1');
  await page.waitForFunction(() => Boolean(window.__KV_TEST__ && window.__KV_TEST__.recording && window.__KV_TEST__.openReader));
  const kinds = await page.evaluate(() => {
    const r = window.__KV_TEST__.recording;
    return ['startCamera', 'start', 'stop', 'phase', 'failure', 'state', 'note', 'teardown', 'slowStorage', 'takes', 'takeBlob']
      .map((k) => `${k}:${typeof r[k]}`);
  });
  assert.deepEqual(kinds, ['startCamera', 'start', 'stop', 'phase', 'failure', 'state', 'note', 'teardown', 'slowStorage', 'takes', 'takeBlob'].map((k) => `${k}:function`));
  await page.evaluate(() => window.__KV_TEST__.openReader({ name: 'Hook take', text: 'one two three four' }));
  assert.equal(await page.evaluate(() => window.__KV_TEST__.recording.startCamera('')), true);
  assert.deepEqual(await page.evaluate(async () => [window.__KV_TEST__.recording.phase(), await window.__KV_TEST__.recording.takes()]), ['idle', []]);
  await page.evaluate(() => window.__KV_TEST__.recording.slowStorage(300, 200));
  const started = Date.now();
  await page.evaluate(() => { window.__KV_TEST__.recording.start(); });
  assert.equal(await page.evaluate(() => window.__KV_TEST__.recording.phase()), 'starting');
  await waitFor(page, () => window.__KV_TEST__.recording.phase() === 'recording', null, 'recording');
  assert.ok(Date.now() - started >= 300, 'the slowed storage held the start for its open delay');
  await waitFor(page, () => window.__KV_TEST__.recording.state().bytes > 0, null, 'bytes');
  const state = await page.evaluate(() => window.__KV_TEST__.recording.state());
  assert.equal(state.part, 1);
  assert.equal(state.rotating, false);
  assert.equal(state.multi, false);
  assert.equal(state.library, true);
  assert.equal(state.cap, null);
  assert.equal(state.recorder, 'recording');
  await page.evaluate(() => window.__KV_TEST__.recording.stop());
  await waitFor(page, () => window.__KV_TEST__.recording.phase() === 'idle', null, 'idle');
  assert.equal(await page.evaluate(() => window.__KV_TEST__.recording.failure()), '');
  assert.match(await page.evaluate(() => window.__KV_TEST__.recording.note()), /^Recording saved to Recordings \(\d+\.\d MB\)\.$/);
  const takes = await page.evaluate(() => window.__KV_TEST__.recording.takes());
  assert.equal(takes.length, 1);
  assert.equal(takes[0].status, 'saved');
  assert.match(takes[0].name, /^Hook-take-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.(webm|mp4)$/);
  const size = await page.evaluate(async () => {
    const [take] = await window.__KV_TEST__.recording.takes();
    return (await window.__KV_TEST__.recording.takeBlob(take)).size;
  });
  assert.equal(size, takes[0].bytes);
  const torn = await page.evaluate(() => window.__KV_TEST__.recording.teardown(5000));
  assert.deepEqual(torn, { recordingSaved: true, recordingError: '' });
  assert.deepEqual(errors, []);
  await context.close();
});
