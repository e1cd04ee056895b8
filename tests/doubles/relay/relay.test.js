import { test } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';

import { startRelay, resultMessage } from './index.js';

function connect(url, protocols) {
  const ws = new WebSocket(url, protocols);
  const got = [];
  ws.on('message', (d) => got.push(JSON.parse(d.toString())));
  const closed = new Promise((resolve) => ws.on('close', (code, reason) => resolve({ code, reason: String(reason) })));
  const opened = new Promise((resolve) => {
    ws.on('open', () => resolve(true));
    ws.on('error', () => resolve(false));
  });
  return { ws, got, closed, opened };
}

test('admits a listed token, records the config and frames, plays results', async (t) => {
  const relay = await startRelay({ tokens: ['AAA.BBB'] });
  t.after(() => relay.close());
  const c = connect(relay.url + '?lat=1', ['orlavoce.v1', 'ov-token.AAA.BBB']);
  assert.equal(await c.opened, true);
  assert.equal(c.ws.protocol, 'orlavoce.v1');
  c.ws.send(JSON.stringify({ type: 'kv_config', keyterms: ['Ada'] }));
  c.ws.send(Buffer.from(new Int16Array([1, 2]).buffer).toString('base64'));
  const seen = await relay.control.waitFor((x) => x.frames === 1);
  assert.deepEqual([seen.token, seen.config, seen.url, seen.admitted], ['AAA.BBB', { type: 'kv_config', keyterms: ['Ada'] }, '/listen?lat=1', true]);
  relay.control.results('last', [{ transcript: 'Hello there', final: true }]);
  await new Promise((r) => setTimeout(r, 50));
  assert.deepEqual(c.got.map((m) => m.type), ['kv_status', 'kv_ready', 'Results']);
  assert.deepEqual(c.got[2].channel.alternatives[0].words.map((w) => [w.word, w.start]), [['hello', 0], ['there', 0.3]]);
  c.ws.close();
});

test('refuses unknown and expired tokens with kv_denied and 4001; scripted denials and drops', async (t) => {
  const relay = await startRelay({ tokens: ['good'] });
  t.after(() => relay.close());
  for (const [token, reason] of [['nope', 'voice token refused'], [null, 'voice token refused']]) {
    const c = connect(relay.url, token ? ['orlavoce.v1', 'ov-token.' + token] : ['orlavoce.v1']);
    assert.deepEqual(await c.closed, { code: 4001, reason });
    assert.equal(c.got[0].type, 'kv_denied');
  }
  relay.control.accept('old');
  relay.control.expire('old');
  const e = connect(relay.url, ['orlavoce.v1', 'ov-token.old']);
  assert.match((await e.closed).reason, /expired/);
  relay.control.denyNext({ code: 4003, reason: 'Plan ended', closeFirst: true });
  const d = connect(relay.url, ['orlavoce.v1', 'ov-token.good']);
  assert.deepEqual([await d.closed, d.got.length], [{ code: 4003, reason: 'Plan ended' }, 0]);
  const ok = connect(relay.url, ['orlavoce.v1', 'ov-token.good']);
  await ok.opened;
  relay.control.drop('last', 1011, 'upstream gone');
  assert.deepEqual(await ok.closed, { code: 1011, reason: 'upstream gone' });
});

test('a connection without the protocol version fails its handshake', async (t) => {
  const relay = await startRelay({ tokens: ['good'] });
  t.after(() => relay.close());
  const c = connect(relay.url, ['ov-token.good']);
  assert.equal(await c.opened, false);
});

test('the HTTP control surface drives the same double', async (t) => {
  const relay = await startRelay({ tokens: ['good'] });
  t.after(() => relay.close());
  const post = (path, body) => fetch(relay.controlUrl + path, { method: 'POST', body: JSON.stringify(body) }).then((r) => r.json());
  const c = connect(relay.url, ['orlavoce.v1', 'ov-token.good']);
  await c.opened;
  c.ws.send(JSON.stringify({ type: 'kv_config', keyterms: [] }));
  await relay.control.waitFor((x) => x.config);
  await post('/results', { id: 'last', results: [{ transcript: 'one two', confidence: 0.5 }] });
  await post('/send', { id: 'last', message: { type: 'kv_reconnecting', attempt: 1, retryInMs: 200, cause: 'test' } });
  const conns = await fetch(relay.controlUrl + '/connections').then((r) => r.json());
  assert.equal(conns[0].sent.length, 4);
  await new Promise((r) => setTimeout(r, 50));
  assert.equal(c.got[2].channel.alternatives[0].confidence, 0.5);
  assert.equal(c.got[3].type, 'kv_reconnecting');
  assert.equal(resultMessage({ transcript: 'a b', start: 1 }).duration.toFixed(2), '0.57');
  c.ws.close();
});
