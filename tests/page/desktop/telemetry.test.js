// The telemetry sections outside the web view: diag and probe, the observed WebSocket, the
// frame summary on a mock clock, and the page's records at load.
import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { loadSections, settle } from './fake-host.mjs';

class FakeSocket {
  constructor(...args) {
    this.args = args;
    this.sentData = [];
    this.listeners = {};
    FakeSocket.made.push(this);
  }
  addEventListener(type, fn) { (this.listeners[type] ||= []).push(fn); }
  fire(type, ev = {}) { for (const fn of this.listeners[type] || []) fn(ev); }
  send(data) { this.sentData.push(data); }
}
FakeSocket.made = [];
FakeSocket.prototype.marker = 'native';

function telemetryHost(extra = {}) {
  const timers = [];
  const host = loadSections(['handle', 'telemetry', ...(extra.sections || [])], {
    win: { WebSocket: FakeSocket, ...extra.win },
    doc: extra.doc,
    nav: extra.nav,
    answer: extra.answer,
    globals: {
      setInterval: (fn, ms) => { timers.push({ fn, ms }); return timers.length; },
      clearInterval: () => {},
      setTimeout: (fn, ms) => { timers.push({ fn, ms, once: true }); return timers.length; },
      URL,
      ...extra.globals,
    },
  });
  const events = () => host.calls.filter((c) => c[0] === 'diag_event').map((c) => [c[1].event, c[1].fields]);
  return { ...host, timers, events };
}

test('diag sends the event and its fields (an empty object when none) and never raises', async () => {
  const { D, calls } = telemetryHost({ answer: (cmd) => { if (cmd === 'diag_event') throw new Error('refused'); } });
  D.diag('page');
  D.diag('page', { phase: 'ready' });
  await settle();
  assert.deepEqual(calls.filter((c) => c[0] === 'diag_event').map((c) => c[1]), [
    { event: 'page', fields: {} },
    { event: 'page', fields: { phase: 'ready' } },
  ]);
});

test('probe lines reach kv_diag only after a self-test armed them', async () => {
  const { answers, calls } = telemetryHost();
  const { probe, armProbe } = answers.telemetry;
  probe('before');
  armProbe();
  probe('after');
  await settle();
  assert.deepEqual(calls.filter((c) => c[0] === 'kv_diag').map((c) => c[1].msg), ['after']);
});

test('a socket is recorded by host only: no path, query, message body or close reason', async () => {
  FakeSocket.made = [];
  const { win, events } = telemetryHost();
  const url = 'wss://relay.example:8443/listen?token=secret&keyterms=quarterly%20budget';
  const ws = new win.WebSocket(url, ['ov.v1']);
  assert.ok(ws instanceof win.WebSocket, 'instance checks keep working');
  assert.equal(ws.marker, 'native');
  assert.deepEqual(FakeSocket.made[0].args, [url, ['ov.v1']]);
  assert.deepEqual([win.WebSocket.CONNECTING, win.WebSocket.OPEN, win.WebSocket.CLOSING, win.WebSocket.CLOSED], [0, 1, 2, 3]);
  new win.WebSocket('ws://127.0.0.1:47811/listen');
  assert.deepEqual(FakeSocket.made[1].args, ['ws://127.0.0.1:47811/listen'], 'no protocol list when none was given');
  ws.fire('open');
  ws.send('{"type":"config","transcript":"good evening everyone"}');
  ws.fire('message', { data: '{"transcript":"good evening everyone"}' });
  ws.fire('error');
  ws.fire('close', { code: 1006, reason: 'token expired for ana@example.com' });
  assert.deepEqual(FakeSocket.made[0].sentData, ['{"type":"config","transcript":"good evening everyone"}']);
  assert.deepEqual(events(), [
    ['voice.socket', { phase: 'opening', host: 'relay.example:8443' }],
    ['voice.socket', { phase: 'opening', host: '127.0.0.1:47811' }],
    ['voice.socket', { phase: 'open', host: 'relay.example:8443' }],
    ['voice.socket', { phase: 'error', host: 'relay.example:8443' }],
    ['voice.socket', { phase: 'closed', host: 'relay.example:8443', code: 1006 }],
  ]);
  const text = JSON.stringify(events());
  for (const leak of ['secret', 'budget', 'evening', 'listen', 'ana@', 'expired']) assert.ok(!text.includes(leak), leak);
});

test('hosts: an address that cannot be read is "invalid", a long one is cut to 64', () => {
  const { win, events } = telemetryHost();
  new win.WebSocket('not a url');
  const long = 'a'.repeat(80) + '.example';
  new win.WebSocket(`wss://${long}/x`);
  assert.deepEqual(events().map((e) => e[1].host), ['invalid', long.slice(0, 64)]);
});

test('the frame summary: nothing without traffic, once per change, not repeated after a session', () => {
  const { win, timers, events } = telemetryHost();
  const tick = timers.find((t) => t.ms === 4000 && !t.once).fn;
  const frames = () => events().filter((e) => e[0] === 'voice.frames').map((e) => e[1]);
  tick();
  assert.deepEqual(frames(), []);
  const ws = new win.WebSocket('wss://relay.example/listen');
  ws.send('x'.repeat(1000));
  ws.send(new Uint8Array(2000));
  ws.fire('message', {});
  tick();
  tick();
  assert.deepEqual(frames(), [{ sent: 2, kb: 3, recv: 1, ok: true }]);
  ws.fire('message', {});
  ws.fire('error');
  tick();
  tick();
  tick();
  assert.deepEqual(frames(), [{ sent: 2, kb: 3, recv: 1, ok: true }, { sent: 2, kb: 3, recv: 2, ok: false }]);
});

test('at load: speech support, origin, security context; policy refusals by directive, ten at most', () => {
  const { doc, answers, timers, events } = telemetryHost({
    sections: ['page-diag'],
    win: { location: { origin: 'ovapp://localhost' }, isSecureContext: true, webkitSpeechRecognition: function () {}, OV_OPEN_CAMERA_SETTINGS: () => {} },
    nav: { mediaDevices: {} },
  });
  assert.deepEqual(events(), [
    ['speech.api', { speech: false, webkitSpeech: true }],
    ['page', { origin: 'ovapp://localhost', secure: true, media: true }],
  ]);
  doc.fire('securitypolicyviolation', { effectiveDirective: 'script-src-elem', blockedURI: 'https://evil.example/x.js?q=script' });
  doc.fire('securitypolicyviolation', { violatedDirective: 'connect-src' });
  doc.fire('securitypolicyviolation', {});
  for (let i = 0; i < 9; i++) doc.fire('securitypolicyviolation', { effectiveDirective: 'img-src' });
  const csp = events().filter((e) => e[0] === 'csp.violation');
  assert.equal(csp.length, 10);
  assert.deepEqual(csp.slice(0, 3).map((e) => e[1]), [{ kind: 'script-src-elem' }, { kind: 'connect-src' }, { kind: 'unknown' }]);
  assert.ok(!JSON.stringify(events()).includes('evil'));
  const ready = timers.find((t) => t.once && t.ms === 1000);
  ready.fn();
  assert.deepEqual(events().at(-1), ['page', { phase: 'ready', ok: true, count: 12 }]);
  assert.equal(answers['page-diag'].violationCount(), 12);
});
