// The desktop layer in an ordinary browser does nothing; with a framework global it sets up
// its handle, logging and control styling.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { openPage } from './lib/browser.mjs';
import { startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';

let server, browser;
before(async () => {
  ({ browser, server } = await startBrowserAndServer());
});
after(() => stopBrowserAndServer(browser, server));

test('in a plain browser the desktop layer leaves the page alone', async () => {
  const { page, context } = await openPage(browser, `${server.url}/index.html`);
  const seen = await page.evaluate(() => ({
    handle: typeof window.__KV_DESKTOP__,
    style: !!document.getElementById('kv-desktop-controls'),
    audio: window.AudioContext.name,
  }));
  assert.deepEqual(seen, { handle: 'undefined', style: false, audio: 'AudioContext' });
  await context.close();
});

test('with the framework global: handle, native log lines and the audio-context wrapper', async () => {
  const init = () => {
    window.__calls = [];
    const invoke = async (cmd, args) => {
      window.__calls.push([cmd, args]);
      if (cmd === 'api_base_url') return 'https://accounts.example';
      return null;
    };
    window.__OVHOST_INTERNALS__ = { postMessage: async () => ({ ok: true, value: null }) };
    window.__OVHOST__ = { core: { invoke }, event: { emitTo: async () => {}, listen: async () => () => {} } };
  };
  const { page, context } = await openPage(browser, null, { init });
  await page.goto(`${server.url}/index.html`);
  await page.waitForFunction(() => window.__KV_DESKTOP__ && window.__KV_DESKTOP__.baseUrl);
  const state = await page.evaluate(async () => {
    const D = window.__KV_DESKTOP__;
    D.log({ a: 1 }, 'text');           // not sent: no debug flag
    window.KV_DESKTOP_DEBUG = true;
    D.log({ a: 1 }, 'text');
    const diag = [];
    D.diag = (kind, fields) => diag.push([kind, fields]);
    const ctx = new AudioContext({ sampleRate: 16000 });
    const rate = ctx.sampleRate;
    await new Promise((r) => setTimeout(r, 100));
    ctx.close();
    return {
      baseUrl: D.baseUrl, signedIn: D.signedIn, user: D.user, keyless: !('deviceKey' in D),
      logs: window.__calls.filter((c) => c[0] === 'kv_log').map((c) => c[1]),
      rate, instance: ctx instanceof AudioContext, diag: diag.map((d) => d[0]),
      style: !!document.getElementById('kv-desktop-controls'),
    };
  });
  assert.equal(state.baseUrl, 'https://accounts.example');
  assert.equal(state.signedIn, false);
  assert.equal(state.user, null);
  assert.ok(state.keyless);
  assert.deepEqual(state.logs, [{ level: 'info', msg: '{"a":1} text' }]);
  assert.equal(state.rate, 16000);
  assert.ok(state.instance);
  assert.equal(state.diag[0], 'audio.context');
  assert.ok(state.style);
  await context.close();
});

test('page errors and unhandled rejections go to the native log at level error', async () => {
  const init = () => {
    window.__calls = [];
    window.__OVHOST_INTERNALS__ = { postMessage: async () => ({ ok: true, value: null }) };
    window.__OVHOST__ = { core: { invoke: async (cmd, args) => { window.__calls.push([cmd, args]); return null; } }, event: {} };
  };
  const { page, context } = await openPage(browser, null, { init });
  await page.goto(`${server.url}/index.html`);
  await page.evaluate(() => {
    setTimeout(() => { undefinedName(); }, 0); // eslint-disable-line no-undef
    Promise.reject(new Error('went wrong'));
  });
  await page.waitForFunction(() => window.__calls.filter((c) => c[0] === 'kv_log' && c[1].level === 'error').length >= 2);
  const lines = await page.evaluate(() => window.__calls.filter((c) => c[0] === 'kv_log').map((c) => c[1].msg));
  assert.ok(lines.some((l) => /undefinedName is not defined @ .+:\d+$/.test(l)), lines.join('\n'));
  assert.ok(lines.some((l) => l.startsWith('unhandled rejection: Error: went wrong')), lines.join('\n'));
  await context.close();
});

const APP = JSON.parse(fs.readFileSync(new URL('../../config/app.json', import.meta.url), 'utf8'));
// The names a self-test, a developer or a tool looks for, with the members the page's files add.
const HANDLE_MEMBERS = ['invoke', 'signedIn', 'user', 'baseUrl', 'diag', 'notice', 'signOut', 'reloadAccount',
  'showAccount', 'startOnboarding', 'onboarding', 'launchArgs'];

test('the published doors: the handle with its members, the version, the teardown and the sign-out hooks', async () => {
  const init = () => {
    window.__OVHOST_INTERNALS__ = { postMessage: async () => ({ ok: true, value: null }) };
    window.__OVHOST__ = { core: { invoke: async (cmd) => (cmd === 'launch_args' ? ['--x'] : null) }, event: {} };
  };
  const doors = () => ({
    version: window.KV_VERSION,
    channel: window.KV_CHANNEL,
    teardown: typeof window.OV_TEARDOWN,
    hooks: Array.isArray(window.OV_SIGNOUT_HOOKS) ? window.OV_SIGNOUT_HOOKS.length : null,
    saves: [typeof window.KV_STREAM_SAVE, typeof window.KV_NATIVE_SAVE],
    testHook: typeof window.__KV_TEST__,
  });
  const plain = await openPage(browser, `${server.url}/index.html`);
  await plain.page.waitForFunction(() => typeof window.OV_TEARDOWN === 'function');
  assert.deepEqual(await plain.page.evaluate(doors),
    { version: APP.version, channel: APP.channel, teardown: 'function', hooks: 2, saves: ['undefined', 'undefined'], testHook: 'undefined' });
  await plain.context.close();

  const { page, context } = await openPage(browser, null, { init });
  await page.goto(`${server.url}/index.html`);
  await page.waitForFunction((names) => names.every((n) => window.__KV_DESKTOP__ && n in window.__KV_DESKTOP__), HANDLE_MEMBERS);
  const seen = await page.evaluate(doors);
  assert.deepEqual(seen.saves, ['object', 'function']);
  assert.equal(seen.teardown, 'function');
  const result = await page.evaluate(() => window.OV_TEARDOWN(1000));
  assert.deepEqual(Object.keys(result).sort(), ['recordingError', 'recordingSaved']);
  await context.close();
});
