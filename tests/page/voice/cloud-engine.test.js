import { test, mock } from 'node:test';
import assert from 'node:assert/strict';

import { CLOUD_MSG, LABEL, createCloudEngine, exhaustedMessage } from '../../../app/js/voice/cloud/engine.js';
import { createLatencyStore, LAT_LIST_MAX, recordViewportMovesIn, viewportMoved } from '../../../app/js/voice/cloud/latency-store.js';
import { FakeSocket, flush, tokenFetch } from './relay-fakes.js';

function harness({ answers = [], capture = async () => true, position = () => 0, lat = false, endpoint = 'ws://127.0.0.1:47811/listen' } = {}) {
  mock.timers.enable({ apis: ['setTimeout', 'Date'], now: 1_000_000 });
  FakeSocket.reset();
  const tokens = tokenFetch(answers);
  const ui = { label: 'standby', note: '', bad: false, listening: false, reconnecting: false, badge: '', go: 'Listen' };
  const log = [];
  const results = [];
  const fallbacks = [];
  const session = { running: false, gen: 1, sender: null };
  const latency = createLatencyStore({ on: lat });
  const engine = createCloudEngine({
    WebSocket: FakeSocket,
    fetch: tokens.fetch,
    endpoint: () => endpoint,
    base: () => 'http://app.test/',
    latency,
    currentGen: () => session.gen,
    session: { running: () => session.running, voice: () => true, setRunning: (on) => { session.running = on; }, setStartedAt: () => {} },
    noticeAccepted: () => true,
    noticeRefused: () => {},
    mic: {
      hasStream: () => true,
      acquire: async () => {},
      startCapture: async (send) => { session.sender = send; return capture(); },
      stopCapture: () => { session.sender = null; },
      hasGraph: () => !!session.sender,
    },
    keyterms: { build: () => ['Ada'], passage: () => `passage at ${position()}`, position },
    intake: { handleResult: (m) => { results.push(m); engine.refreshCheck(); } },
    mode: () => 'thinking',
    ui: {
      setLabel: (t) => { ui.label = t; }, say: (t, bad) => { ui.note = t; ui.bad = !!bad; }, note: () => ui.note,
      setListening: (on) => { ui.listening = on; }, setReconnecting: (on) => { ui.reconnecting = on; },
      setBadge: (b) => { ui.badge = b; }, setGo: (t) => { ui.go = t; },
    },
    diagEvent: (kind, d) => log.push(d === undefined ? [kind] : [kind, d]),
    sessionStarted: () => log.push(['kv-session-start']),
    sessionEnded: () => log.push(['kv-session-end']),
    fallback: (reason, gen) => { fallbacks.push(reason); engine.stopWhisper(); session.running = false; },
    warn: () => {},
  });
  // Opens the newest socket once it exists.
  const openNext = async () => {
    await flush();
    const s = FakeSocket.last();
    s.open();
    await flush();
    return s;
  };
  return { engine, tokens, ui, log, results, fallbacks, session, latency, openNext };
}

async function onAir(h) {
  const p = h.engine.startDeepgram(1);
  const s = await h.openNext();
  assert.deepEqual(await p, { ok: true });
  return s;
}

test('start: raw token in the subprotocol, config first, then on air; results reach the intake', async (t) => {
  t.after(() => mock.timers.reset());
  const h = harness();
  const s = await onAir(h);
  assert.deepEqual(s.protocols, ['orlavoce.v1', 'ov-token.tok1.sig']);
  assert.equal(s.url, 'ws://127.0.0.1:47811/listen');
  assert.deepEqual(JSON.parse(s.sent[0]), { type: 'kv_config', keyterms: ['Ada'], passage: 'passage at 0' });
  assert.deepEqual([h.ui.label, h.ui.badge, h.ui.go, h.ui.listening, h.engine.dgLive], [LABEL.onAirLocal, 'whisper', 'Pause', true, true]);
  h.session.sender(new Float32Array(2048).fill(0.5), 2048 / 48, 48000);
  const pcm = Buffer.from(s.sent[1], 'base64');
  assert.equal(pcm.length, 682 * 2, '48 kHz frames go out at 16 kHz');
  assert.equal(pcm.readInt16LE(0), 16383);
  s.msg({ type: 'Results', is_final: false, channel: { alternatives: [{ transcript: 'hi' }] } });
  s.msg('not json');
  s.msg({ type: 'kv_ready', handshakeMs: 5, prerollMs: 1, droppedMs: 0 });
  assert.equal(h.results.length, 1);
  assert.deepEqual(h.log.find((e) => e[0] === 'pro-ready'), ['pro-ready', { handshakeMs: 5, prerollMs: 1, droppedMs: 0, colo: null }]);
});

test('a refusal sent and closed before wiring shows its reason, bounded, as text', async (t) => {
  t.after(() => mock.timers.reset());
  const h = harness();
  const p = h.engine.startDeepgram(1);
  await flush();
  const s = FakeSocket.last();
  s.open();
  const long = 'Account suspended <b>now</b> ' + 'x'.repeat(1000);
  s.msg({ type: 'kv_denied', code: 4001, reason: long });
  s.drop(4001, long);
  const res = await p;
  assert.equal(res.ok, false);
  assert.ok(res.reason.startsWith('Account suspended <b>now</b>'));
  assert.ok(res.reason.length <= 300);
  assert.deepEqual([h.ui.note, h.ui.label], [res.reason, LABEL.unavailable]);
});

test('a socket that does not open gives its own reason, never the stale status text', async (t) => {
  t.after(() => mock.timers.reset());
  const h = harness();
  h.ui.note = 'Voice tracking skipped audio because the connection is slow.';
  const p = h.engine.startDeepgram(1);
  await flush();
  FakeSocket.last().fail();
  assert.deepEqual(await p, { ok: false, reason: CLOUD_MSG.openFailed });
});

test('reconnects: 6 attempts at 0, 1, 2, 4, 8, 16 s, a fresh token each, then the fallback', async (t) => {
  t.after(() => mock.timers.reset());
  const h = harness();
  const s = await onAir(h);
  s.drop(1006);
  const waits = [];
  for (let i = 0; i < 6; i++) {
    await flush();
    assert.equal(FakeSocket.made.length, 2 + i, `attempt ${i + 1} opened a socket`);
    FakeSocket.last().fail();
    await flush();
    const started = Date.now();
    let ticked = 0;
    while (FakeSocket.made.length === 2 + i && ticked < 40000 && i < 5) {
      mock.timers.tick(500);
      ticked += 500;
      await flush(2);
    }
    if (i < 5) waits.push(Date.now() - started);
  }
  assert.deepEqual(waits, [1000, 2000, 4000, 8000, 16000]);
  mock.timers.tick(32000);
  await flush();
  assert.equal(h.tokens.calls.length, 7, 'one token per connection');
  assert.deepEqual(new Set(FakeSocket.made.map((x) => x.protocols[1])).size, 7);
  assert.deepEqual(h.fallbacks, [exhaustedMessage('')]);
  assert.ok(h.log.some((e) => e[0] === 'pro-reconnect-attempt' && e[1] === 6));
});

test('a reconnect that opens is back on air; an expired refusal waits its retry-after (capped at 60 s)', async (t) => {
  t.after(() => mock.timers.reset());
  for (const [retryAfterMs, wait] of [[30000, 30000], [90000, 60000]]) {
    const h = harness();
    const s = await onAir(h);
    s.msg({ type: 'kv_denied', code: 4001, reason: 'token expired (clock skew)', retryAfterMs });
    assert.deepEqual([h.ui.note, h.ui.label], [CLOUD_MSG.reconnecting, LABEL.reconnecting]);
    s.drop(4001, 'token expired');
    await flush();
    assert.equal(FakeSocket.made.length, 1, 'waits for the retry-after');
    mock.timers.tick(wait - 1);
    await flush();
    assert.equal(FakeSocket.made.length, 1);
    mock.timers.tick(1);
    const again = await h.openNext();
    assert.equal(FakeSocket.made.length, 2);
    assert.deepEqual([h.ui.label, h.ui.note, h.engine.waSocket === again], [LABEL.onAirLocal, '', true]);
    mock.timers.reset();
  }
});

test('a token refused during a reconnect falls back; a network failure retries', async (t) => {
  t.after(() => mock.timers.reset());
  let h = harness({ answers: [200, 429] });
  let s = await onAir(h);
  s.drop(1006);
  await flush();
  assert.deepEqual(h.fallbacks, [h.fallbacks[0]]);
  assert.match(h.fallbacks[0], /^Too many voice sessions/);
  mock.timers.reset();
  h = harness({ answers: [200, 'network'] });
  s = await onAir(h);
  s.drop(1006);
  await flush();
  assert.deepEqual([h.fallbacks.length, h.ui.note], [0, CLOUD_MSG.reconnecting]);
  mock.timers.tick(1000);
  await flush();
  assert.equal(FakeSocket.made.length, 2, 'retried with a new token');
});

test('relay status messages', async (t) => {
  t.after(() => mock.timers.reset());
  const h = harness();
  const s = await onAir(h);
  s.msg({ type: 'kv_reconnecting', attempt: 2, retryInMs: 500, cause: 'upstream 1011' });
  assert.deepEqual([h.ui.label, h.ui.reconnecting], [LABEL.reconnecting, true]);
  s.msg({ type: 'kv_reconnected' });
  assert.deepEqual([h.ui.label, h.ui.reconnecting, h.ui.note], [LABEL.onAirLocal, false, '']);
  assert.deepEqual([h.engine.proStats.relayReconnecting, h.engine.proStats.relayReconnected], [1, 1]);
  s.msg({ type: 'kv_denied', code: 4003, reason: 'Plan ended' });
  assert.deepEqual([h.ui.note, h.ui.label, h.fallbacks], ['Plan ended', LABEL.unavailable, ['Plan ended']]);
});

test('back-pressure: frames over 24,000 buffered characters are dropped; 2 s of it replaces the stream', async (t) => {
  t.after(() => mock.timers.reset());
  const h = harness();
  const s = await onAir(h);
  const frame = new Float32Array(2048);
  s.bufferedAmount = 23000;
  h.session.sender(frame, 2048 / 48, 48000);
  assert.equal(s.sent.length, 1, 'the 1,820-character frame is dropped');
  assert.equal(h.ui.note, CLOUD_MSG.pressure);
  mock.timers.tick(1999);
  h.session.sender(frame, 2048 / 48, 48000);
  assert.equal(s.closedWith, null);
  mock.timers.tick(1);
  h.session.sender(frame, 2048 / 48, 48000);
  assert.deepEqual(s.closedWith, { code: 1000, reason: 'network backlog' });
  assert.equal(h.ui.note, CLOUD_MSG.pressureReconnect);
  assert.equal(h.engine.proStats.backpressureDrops, 3);
  await flush();
  assert.equal(FakeSocket.made.length, 2, 'reconnecting at once');
  assert.deepEqual(h.engine.proStats.closes.at(-1).reason, 'network backlog');
});

test('stop during the capture start closes the socket the start opened', async (t) => {
  t.after(() => mock.timers.reset());
  let release;
  const h = harness({ capture: () => new Promise((r) => { release = r; }) });
  const p = h.engine.startDeepgram(1);
  const s = await h.openNext();
  h.session.gen = 2;
  h.engine.stopWhisper();
  release(true);
  assert.equal((await p).ok, false);
  assert.equal(s.readyState, 3);
  assert.equal(h.engine.waSocket, null);
});

test('keyterm refresh: 800 words on and 30 s later a new stream is admitted; the old one stays 4 s', async (t) => {
  t.after(() => mock.timers.reset());
  let pos = 0;
  const h = harness({ position: () => pos });
  const s = await onAir(h);
  pos = 800;
  mock.timers.tick(30000);
  s.msg({ type: 'Results', is_final: false, channel: { alternatives: [{ transcript: 'x' }] } });
  const fresh = await h.openNext();
  assert.equal(FakeSocket.made.length, 2);
  assert.equal(JSON.parse(fresh.sent[0]).passage, 'passage at 800', 'the replacement carries the passage for here');
  assert.equal(h.engine.waSocket, s, 'the old stream carries audio until admission');
  fresh.msg({ type: 'kv_status' });
  await flush();
  assert.equal(h.engine.waSocket, fresh);
  assert.equal(h.engine.proStats.rotations, 1);
  s.drop(1006);
  await flush();
  assert.equal(FakeSocket.made.length, 2, 'the old stream closing starts no reconnect');
  mock.timers.tick(4000);
  assert.equal(s.readyState, 3);
  assert.equal(h.engine.sideSockets, 0);
});

test('a relay elsewhere gets the keyterms but never the script passage', async (t) => {
  t.after(() => mock.timers.reset());
  const h = harness({ endpoint: 'wss://relay.example.org/listen' });
  const s = await onAir(h);
  assert.deepEqual(JSON.parse(s.sent[0]), { type: 'kv_config', keyterms: ['Ada'] });
  assert.equal(h.ui.label, LABEL.onAirStart, 'only a relay elsewhere is called the cloud');
});

test('keyterm refresh: no admission within 8 s is a failure and the healthy stream keeps the audio', async (t) => {
  t.after(() => mock.timers.reset());
  let pos = 0;
  const h = harness({ position: () => pos });
  const s = await onAir(h);
  pos = 900;
  mock.timers.tick(30000);
  s.msg({ type: 'Results', is_final: false, channel: { alternatives: [{ transcript: 'x' }] } });
  const fresh = await h.openNext();
  mock.timers.tick(8000);
  await flush();
  assert.equal(fresh.readyState, 3);
  assert.equal(h.engine.waSocket, s);
  assert.ok(h.log.some((e) => e[0] === 'pro-rotate-rejected' && e[1] === 'no admission'));
});

test('the latency store keeps its lists bounded', () => {
  const lat = createLatencyStore({ on: true, now: () => 5 });
  const sock = lat.socketState();
  for (let i = 0; i < LAT_LIST_MAX + 50; i++) lat.sent(sock, 42.6, 0, 0);
  assert.equal(lat.stats.sendWait.length, LAT_LIST_MAX);
  assert.equal(lat.stats.frameGaps.length, LAT_LIST_MAX);
});

test('a viewport move is measured once per armed result, and only in the store the page named', () => {
  let t = 100;
  const lat = createLatencyStore({ on: true, now: () => t });
  const sock = lat.socketState();
  viewportMoved();
  recordViewportMovesIn(lat);
  viewportMoved();
  assert.deepEqual(lat.stats.moves, [], 'nothing armed, nothing measured');
  lat.interim(sock, { start: 0, duration: 1 }, { generation: 1, result: 1 });
  t = 340;
  viewportMoved();
  t = 400;
  viewportMoved();
  assert.deepEqual(lat.stats.moves, [240]);
  recordViewportMovesIn(null);
  lat.interim(sock, { start: 0, duration: 2 }, { generation: 1, result: 2 });
  viewportMoved();
  assert.deepEqual(lat.stats.moves, [240]);
});

test('a reconnect refused before it is wired falls back once, with the reason', async (t) => {
  t.after(() => mock.timers.reset());
  const h = harness();
  const s = await onAir(h);
  s.drop(1006);
  await flush();
  const next = FakeSocket.last();
  next.open();
  next.msg({ type: 'kv_denied', code: 4003, reason: 'Plan ended' });
  next.drop(4003, 'Plan ended');
  await flush();
  assert.deepEqual(h.fallbacks, ['Plan ended']);
  assert.equal(h.ui.label, LABEL.unavailable);
});
