// The desktop layer in an ordinary browser does nothing; with a framework global it sets up
// its handle, logging and control styling.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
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
    handle: typeof window.OV_DESKTOP,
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
  await page.waitForFunction(() => window.OV_DESKTOP && window.OV_DESKTOP.baseUrl);
  const state = await page.evaluate(async () => {
    const D = window.OV_DESKTOP;
    D.log({ a: 1 }, 'text');           // not sent: no debug flag
    window.OV_DESKTOP_DEBUG = true;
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
