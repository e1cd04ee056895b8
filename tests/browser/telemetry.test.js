// Page telemetry in Chromium with a stand-in framework global: a voice session over a real
// WebSocket, a refused inline script and an audio context reach the native side only as
// allow-listed events whose fields are counts, states, directive names and host names.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { WebSocketServer } from 'ws';
import { openPage } from './lib/browser.mjs';
import { startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';

const EVENTS = ['launch', 'page', 'speech.api', 'audio.context', 'audio.resume', 'voice.socket', 'voice.frames',
  'onboarding', 'overlay.cam', 'cam.loopback', 'csp.violation'];
const FIELDS = ['phase', 'state', 'rate', 'host', 'code', 'reason', 'sent', 'kb', 'recv', 'speech', 'webkitSpeech',
  'origin', 'secure', 'media', 'step', 'of', 'name', 'action', 'ok', 'errorName', 'width', 'height', 'words', 'total',
  'candidate', 'protocol', 'version', 'microphone', 'camera', 'probe', 'kind', 'count'];
const SECRETS = ['harbour', 'pavilion', 'tk-5521', 'listen', 'keyterms', 'transcript', 'evening', 'expired'];

let server, browser, wss, port;
before(async () => {
  ({ browser, server } = await startBrowserAndServer());
  wss = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  await new Promise((r) => wss.once('listening', r));
  port = wss.address().port;
  wss.on('connection', (sock) => {
    sock.on('message', () => {
      sock.send(JSON.stringify({ type: 'transcript', text: 'good evening harbour pavilion' }));
      sock.close(4001, 'token tk-5521 expired');
    });
  });
});
after(async () => {
  await stopBrowserAndServer(browser, server);
  await new Promise((r) => wss.close(r));
});

test('a voice session, a policy refusal and an audio context: allow-listed events only, no bodies or addresses', async () => {
  const init = () => {
    window.__diag = [];
    const invoke = async (cmd, args) => {
      if (cmd === 'diag_event') window.__diag.push(args);
      return null;
    };
    window.__OVHOST_INTERNALS__ = { postMessage: async () => ({ ok: true, value: null }) };
    window.__OVHOST__ = { core: { invoke }, event: { emitTo: async () => {}, listen: async () => () => {} } };
  };
  const { page, context } = await openPage(browser, null, { init });
  await page.goto(`${server.url}/index.html`);
  await page.waitForFunction(() => window.__diag.some((d) => d.fields.phase === 'ready'));
  await page.evaluate(async (url) => {
    const ws = new WebSocket(url, ['ov.v1']);
    await new Promise((r) => { ws.onopen = r; });
    ws.send(JSON.stringify({ type: 'config', keyterms: ['harbour', 'pavilion'] }));
    ws.send(new Uint8Array(4096));
    await new Promise((r) => { ws.onclose = r; });
    const ctx = new AudioContext();
    await new Promise((r) => setTimeout(r, 50));
    await ctx.close();
    // An inline script the page's policy refuses (the test server sends no policy: one is added).
    const meta = document.createElement('meta');
    meta.httpEquiv = 'Content-Security-Policy';
    meta.content = "script-src 'self'";
    document.head.appendChild(meta);
    const s = document.createElement('script');
    s.textContent = 'window.__ran = 1';
    document.body.appendChild(s);
  }, `ws://127.0.0.1:${port}/listen?token=tk-5521&keyterms=harbour%20pavilion`);
  // The counts are summarised every 4 s, so one summary may fall inside the session; the one
  // after the socket closed holds the whole session.
  await page.waitForFunction(() => {
    const closed = window.__diag.findIndex((d) => d.event === 'voice.socket' && d.fields.phase === 'closed');
    return closed >= 0 && window.__diag.some((d, i) => i > closed && d.event === 'voice.frames');
  });
  const sent = await page.evaluate(() => window.__diag);
  await context.close();

  for (const { event, fields } of sent) {
    assert.ok(EVENTS.includes(event), event);
    assert.ok(Object.keys(fields).length <= 12, event);
    for (const [name, value] of Object.entries(fields)) {
      assert.ok(FIELDS.includes(name), `${event}.${name}`);
      assert.ok(value === null || ['boolean', 'number', 'string'].includes(typeof value), `${event}.${name}`);
      if (typeof value === 'string') assert.ok(value.length <= 64 && !/[\s@?#]/.test(value), `${event}.${name}=${value}`);
    }
  }
  const text = JSON.stringify(sent);
  for (const secret of SECRETS) assert.ok(!text.includes(secret), `${secret} in ${text}`);

  const socket = sent.filter((d) => d.event === 'voice.socket').map((d) => d.fields);
  const host = `127.0.0.1:${port}`;
  assert.deepEqual(socket, [{ phase: 'opening', host }, { phase: 'open', host }, { phase: 'closed', host, code: 4001 }]);
  assert.deepEqual(sent.filter((d) => d.event === 'voice.frames').at(-1).fields, { sent: 2, kb: 4, recv: 1, ok: true });
  assert.ok(sent.some((d) => d.event === 'csp.violation' && /^script-src/.test(d.fields.kind)), text);
  assert.ok(sent.some((d) => d.event === 'audio.context' && typeof d.fields.rate === 'number'), text);
  assert.deepEqual(sent.slice(0, 2).map((d) => d.event), ['speech.api', 'page']);
});
