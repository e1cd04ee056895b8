// The session teardown on the workspace page in Chromium, on Playwright's clock: the order of
// its steps, its bound while a take is still saving, and how it is published.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openPage } from './lib/browser.mjs';
import { signedOutApi, startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

let server;
let browser;

before(async () => {
  ({ browser, server } = await startBrowserAndServer({ root: REPO, api: signedOutApi }));
});

after(() => stopBrowserAndServer(browser, server));

async function teardownPage() {
  const opened = await openPage(browser, null);
  await opened.page.clock.install();
  await opened.page.goto(server.url + '/app/index.html');
  await opened.page.waitForFunction(async () => Boolean((await import('/app/js/shell/sign-out.js')).signOutSteps.installed()));
  // From here the page's time moves only when the test moves it.
  const now = await opened.page.evaluate(() => Date.now());
  await opened.page.clock.pauseAt(now + 1000);
  return opened;
}

// Registers stand-ins for every piece; `take` describes the recording: its phase at the start,
// how long its save takes and how it ends.
function stage(page, take) {
  return page.evaluate(async (t) => {
    const { setTeardownPart } = await import('/app/js/shell/teardown-parts.js');
    const { mic, ring, control: voiceControl } = (await import('/app/js/main.js')).voice;
    window.__ring = ring;
    const log = (window.__log = []);
    let phase = t ? t.phase : 'idle';
    setTeardownPart('import', { cancel: () => log.push('import') });
    setTeardownPart('pairing', {
      end: () => {
        log.push('pairing begins');
        return new Promise((resolve) => setTimeout(() => { log.push('pairing ended'); resolve(); }, t && t.pairingMs != null ? t.pairingMs : 10));
      },
    });
    setTeardownPart('studio', { close: () => log.push('studio') });
    Object.assign(voiceControl, { stop: () => log.push('transport') });
    setTeardownPart('recorder', {
      phase: () => phase,
      failure: () => (t && t.fails) || '',
      stop: () => {
        log.push(`recorder stop (${phase})`);
        phase = 'saving';
        setTimeout(() => { phase = 'idle'; log.push('saved'); }, t.saveMs);
      },
    });
    if (t && t.phase === 'saving') setTimeout(() => { phase = 'idle'; log.push('saved'); }, t.saveMs);
    setTeardownPart('camera', { stop: () => log.push('camera') });
    mic.releaseMic = () => log.push('mic');
    setTeardownPart('bridgePreview', { end: () => { log.push('bridge'); return Promise.reject(new Error('bridge gone')); } });
  }, take || null);
}

function start(page, bound) {
  return page.evaluate(async (b) => {
    const { signOutSteps } = await import('/app/js/shell/sign-out.js');
    window.__result = null;
    const t0 = Date.now();
    const run = signOutSteps.teardown(b);
    run.then((r) => { window.__result = { ...r, after: Date.now() - t0 }; });
  }, bound);
}

const result = (page) => page.evaluate(() => window.__result);
const logOf = (page) => page.evaluate(() => window.__log);
const lastDiag = (page) => page.evaluate(() => window.__ring.diagLog.filter((e) => e.kind === 'session-teardown').at(-1)?.d);

test('nothing running: one pass, no waiting', async () => {
  const { context, page, errors } = await teardownPage();
  await page.evaluate(async () => {
    const { mic } = (await import('/app/js/main.js')).voice;
    window.__released = 0;
    mic.releaseMic = () => { window.__released++; };
  });
  await start(page);
  await page.waitForFunction(() => window.__result);
  assert.deepEqual(await result(page), { recordingSaved: true, recordingError: '', after: 0 });
  assert.equal(await page.evaluate(() => window.__released), 1);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a take is stopped the proper way and waited for; the camera stops only after the save', async () => {
  const cases = [
    { name: 'recording, saved after 2 s', take: { phase: 'recording', saveMs: 2000 }, bound: undefined, done: 2000, want: { recordingSaved: true, recordingError: '' }, stopped: true, camera: true },
    { name: 'starting is stopped like recording', take: { phase: 'starting', saveMs: 500 }, bound: 30000, done: 500, want: { recordingSaved: true, recordingError: '' }, stopped: true, camera: true },
    { name: 'a failed save', take: { phase: 'recording', saveMs: 1200, fails: 'The disk is full.' }, bound: 30000, done: 1200, want: { recordingSaved: true, recordingError: 'The disk is full.' }, stopped: true, camera: true },
    { name: 'already saving: waited for, not stopped again', take: { phase: 'saving', saveMs: 700 }, bound: 30000, done: 700, want: { recordingSaved: true, recordingError: '' }, stopped: false, camera: true },
    { name: 'bound 4.5 s, save needs 10 s', take: { phase: 'recording', saveMs: 10000 }, bound: 4500, done: 4500, want: { recordingSaved: false, recordingError: '' }, stopped: true, camera: false },
  ];
  for (const c of cases) {
    const { context, page, errors } = await teardownPage();
    await stage(page, c.take);
    await start(page, c.bound);
    await page.clock.runFor(c.done - 100);
    assert.equal(await result(page), null, `${c.name}: not before ${c.done} ms`);
    await page.clock.runFor(200);
    await page.waitForFunction(() => window.__result);
    const r = await result(page);
    assert.deepEqual({ recordingSaved: r.recordingSaved, recordingError: r.recordingError }, c.want, c.name);
    assert.equal(Math.abs(r.after - c.done) <= 100, true, `${c.name}: answered after ${r.after} ms`);
    const saved = c.want.recordingSaved;
    const expected = [
      'import', 'pairing begins', 'studio', 'transport',
      ...(c.stopped ? [`recorder stop (${c.take.phase})`] : []),
      ...(saved ? ['saved'] : []),
      ...(c.camera ? ['camera'] : []),
      'mic', 'bridge',
    ];
    const log = await logOf(page);
    // The pairing end runs alongside; it is awaited before the answer.
    assert.deepEqual(log.filter((e) => e !== 'pairing ended'), expected, c.name);
    assert.equal(log.includes('pairing ended'), true, c.name);
    assert.deepEqual(await lastDiag(page), { recordingSaved: saved, recordingFailed: c.want.recordingError !== '' }, c.name);
    // A take still saving keeps the camera; once the save ends a second run stops it.
    if (!saved) {
      await page.clock.runFor(6000);
      await start(page, 4500);
      await page.clock.runFor(100);
      await page.waitForFunction(() => window.__result);
      assert.equal((await result(page)).recordingSaved, true, c.name);
      assert.equal((await logOf(page)).includes('camera'), true, c.name);
    }
    assert.deepEqual(errors, [], c.name);
    await context.close();
  }
});

test('a pairing end that never finishes does not hold the teardown', async () => {
  const { context, page } = await teardownPage();
  await stage(page, { phase: 'idle', pairingMs: 10 * 60 * 1000 });
  await start(page, 30000);
  await page.clock.runFor(2900);
  assert.equal(await result(page), null);
  await page.clock.runFor(200);
  await page.waitForFunction(() => window.__result);
  assert.deepEqual(await result(page), { recordingSaved: true, recordingError: '', after: 3000 });
  await context.close();
});

test('the sign-out\'s first step, a 4.5 s hook after the library\'s, and the kv-teardown event', async () => {
  const { context, page } = await teardownPage();
  await stage(page, { phase: 'recording', saveMs: 60000 });
  const hooks = await page.evaluate(async () => (await import('/app/js/shell/sign-out.js')).signOutSteps.hooks().length);
  assert.equal(hooks, 2);
  // The second hook is the teardown with 4.5 s: it answers recordingSaved false then.
  await page.evaluate(async () => {
    const { signOutSteps } = await import('/app/js/shell/sign-out.js');
    window.__hook = null;
    signOutSteps.hooks()[1]().then((r) => { window.__hook = r; });
  });
  await page.clock.runFor(4400);
  assert.equal(await page.evaluate(() => window.__hook), null);
  await page.clock.runFor(200);
  await page.waitForFunction(() => window.__hook);
  assert.deepEqual(await page.evaluate(() => window.__hook), { recordingSaved: false, recordingError: '' });

  await page.evaluate(() => { window.__log.length = 0; window.dispatchEvent(new Event('kv-teardown')); });
  await page.waitForFunction(() => window.__log.includes('transport'));
  await context.close();
});
