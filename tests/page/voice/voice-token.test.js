import { test, mock } from 'node:test';
import assert from 'node:assert/strict';

import { TOKEN_MSG, mintVoiceAuth, subprotocolSafe } from '../../../app/js/voice/cloud/voice-token.js';
import { relayTarget, relayUrl, openRelaySocket } from '../../../app/js/voice/cloud/relay-socket.js';
import { FakeSocket, flush, tokenFetch } from './relay-fakes.js';

test('token answers', async () => {
  for (const [answer, want] of [
    [{ status: 200, body: { token: 'eyJhIjoxfQ.c2ln' } }, { token: 'eyJhIjoxfQ.c2ln' }],
    [401, { fatal: true, message: TOKEN_MSG.unauthorised }],
    [403, { fatal: true, message: TOKEN_MSG.unconfirmed }],
    [429, { fatal: true, rateLimited: true, message: TOKEN_MSG.rateLimited }],
    [500, { fatal: true, transient: true, message: TOKEN_MSG.unreachable }],
    [{ status: 200, body: {} }, { fatal: true, transient: true, message: TOKEN_MSG.unreachable }],
    [{ status: 200, body: { token: 'has space' } }, { fatal: true, transient: true, message: TOKEN_MSG.unreachable }],
    [{ status: 200, body: { token: 'a/b=' } }, { fatal: true, transient: true, message: TOKEN_MSG.unreachable }],
    ['network', { fatal: true, transient: true, message: TOKEN_MSG.unreachable }],
  ]) {
    const { fetch, calls } = tokenFetch([answer]);
    assert.deepEqual(await mintVoiceAuth({ fetch }), want, JSON.stringify(answer));
    assert.deepEqual([calls[0].url, calls[0].init.method, calls[0].init.credentials], ['/api/voice-token', 'POST', 'same-origin']);
  }
});

test('the token request has a 10 s deadline of its own', async (t) => {
  mock.timers.enable({ apis: ['setTimeout'] });
  t.after(() => mock.timers.reset());
  const { fetch } = tokenFetch(['hang']);
  const p = mintVoiceAuth({ fetch });
  mock.timers.tick(9999);
  let done = false;
  p.then(() => { done = true; });
  await flush();
  assert.equal(done, false);
  mock.timers.tick(1);
  assert.equal((await p).transient, true);
});

test('subprotocol-safe tokens', () => {
  for (const [token, ok] of [['eyJ1IjoxfQ.QUJD-_x', true], ['vt_abc123', true], ['', false], ['a b', false], ['a,b', false], ['a=', false], ['é', false], [null, false]]) {
    assert.equal(subprotocolSafe(token), ok, String(token));
  }
});

test('relay target: credentials and vocabulary never in the URL; token raw in the second subprotocol', () => {
  assert.equal(relayUrl('ws://127.0.0.1:47811/listen?t=x&key=y&keyterm=z&v=2', 'http://app/'), 'ws://127.0.0.1:47811/listen?v=2');
  assert.equal(relayUrl('/listen', 'https://app.example/x'), null, 'only WebSocket URLs');
  assert.equal(relayUrl('wss://r.example/l', 'http://app/', true), 'wss://r.example/l?lat=1');
  assert.equal(relayUrl('  ', 'http://app/'), null);
  const tgt = relayTarget({ endpoint: 'ws://r/l', base: 'http://app/', token: 'AAA.BBB', keyterms: ['Ada'] });
  assert.deepEqual(tgt, { url: 'ws://r/l', protocols: ['orlavoce.v1', 'ov-token.AAA.BBB'], config: { type: 'kv_config', keyterms: ['Ada'] } });
  assert.equal(relayTarget({ endpoint: 'ws://r/l', base: 'http://app/', token: 't=AAA%3D', keyterms: [] }), null, 'an encoded parameter is no token');
});

test('the script passage goes only to a relay on this computer', () => {
  const target = (endpoint, base = 'http://app/') => relayTarget({ endpoint, base, token: 'A.B', keyterms: ['Ada'], passage: 'meet Ada here' });
  for (const [endpoint, sent] of [
    ['ws://127.0.0.1:47811/listen', true],
    ['ws://localhost:47811/listen', true],
    ['ws://LOCALHOST:9/listen', true],
    ['ws://[::1]:47811/listen', true],
    ['wss://relay.example.org/listen', false],
    ['ws://127.0.0.1.example.org/listen', false],
    ['ws://localhost.example.org/listen', false],
    ['ws://127.0.0.2:47811/listen', false],
    ['ws://10.0.0.5:47811/listen', false],
    ['ws://user@relay.example.org/127.0.0.1', false],
  ]) {
    const t = target(endpoint);
    assert.ok(t, endpoint);
    assert.equal('passage' in t.config, sent, endpoint);
    if (sent) assert.equal(t.config.passage, 'meet Ada here');
  }
  assert.equal('passage' in target('/listen', 'ws://127.0.0.1:5/').config, true, 'a relative address resolved against a local page');
  assert.equal('passage' in target('/listen', 'wss://app.example.org/').config, false);
  const empty = relayTarget({ endpoint: 'ws://127.0.0.1:1/l', base: 'http://app/', token: 'A.B', keyterms: [], passage: '' });
  assert.deepEqual(empty.config, { type: 'kv_config', keyterms: [] }, 'no passage, no field');
});

test('opening: config first; early messages and an early close are kept; time-out and constructor errors answer null', async (t) => {
  mock.timers.enable({ apis: ['setTimeout'] });
  t.after(() => { mock.timers.reset(); FakeSocket.reset(); });
  const target = { url: 'ws://r/l', protocols: ['orlavoce.v1', 'ov-token.A'], config: { type: 'kv_config', keyterms: [] } };
  let p = openRelaySocket(target, 5000, { WebSocket: FakeSocket });
  const s = FakeSocket.last();
  assert.equal(s.binaryType, 'arraybuffer');
  s.open();
  const link = await p;
  assert.deepEqual(s.sent, ['{"type":"kv_config","keyterms":[]}']);
  s.msg({ type: 'kv_denied', code: 4001, reason: 'no' });
  s.drop(4001, 'no');
  assert.equal(link.early.length, 1);
  assert.deepEqual(link.closedEarly, { code: 4001, reason: 'no', wasClean: false });

  p = openRelaySocket(target, 5000, { WebSocket: FakeSocket });
  mock.timers.tick(5000);
  assert.equal(await p, null);
  assert.ok(FakeSocket.last().closedWith, 'closed at the deadline');

  FakeSocket.throwOnNew = Error;
  assert.equal(await openRelaySocket(target, 5000, { WebSocket: FakeSocket }), null);
});
