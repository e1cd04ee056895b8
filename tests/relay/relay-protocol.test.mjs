// The relay's side of the voice protocol, with the scripted recogniser stand-in of test builds:
// it hears the next of a few fixed words for every 100 ms of sound.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { startRelay, connect, mintToken, silence, sendPcm } from './lib/relay.mjs';

const WORDS = 'alpha bravo charlie delta echo';

// A loud square wave: sound with no words, which only the stand-in can hear.
function tone(seconds) {
  const pcm = Buffer.alloc(Math.round(seconds * 16000) * 2);
  for (let i = 0; i < pcm.length / 2; i++) pcm.writeInt16LE((i >> 4) & 1 ? 8000 : -8000, i * 2);
  return pcm;
}

let relay;
before(async () => { relay = await startRelay({ args: ['--scripted-words', WORDS, '--max-unread-bytes', '65536'] }); });
after(async () => { await relay?.stop(); });

async function admitted(query = '') {
  const c = connect(relay.url, relay.mint(), { query });
  await c.until(() => c.ofType('kv_status').length === 1, 'kv_status');
  return c;
}

describe('subprotocols', () => {
  test('the version protocol is answered and the token never comes back', async () => {
    const c = await admitted();
    assert.equal(c.ws.protocol, 'orlavoce.v1');
    c.ws.close();
  });

  test('a client without the version protocol is not upgraded', async () => {
    const c = connect(relay.url, undefined, { protocols: [`ov-token.${relay.mint()}`] });
    await c.until(() => c.closed, 'refusal');
    assert.equal(c.opened, false);
  });

  test('another path is not the relay', async () => {
    const c = connect(relay.url.replace('/listen', '/other'), relay.mint());
    await c.until(() => c.closed, 'refusal');
    assert.equal(c.opened, false);
  });
});

describe('voice tokens', () => {
  const now = () => Math.floor(Date.now() / 1000);
  const cases = [
    { name: 'expired', token: () => relay.mint({ exp: now() - 5 }), reason: /expired/i },
    { name: 'forged with another key', token: () => mintToken(randomBytes(32)), reason: /not valid/ },
    { name: 'missing', token: () => undefined, reason: /no voice token/ },
    { name: 'not a token', token: () => 'hello', reason: /not valid/ },
  ];
  for (const c of cases) {
    test(`${c.name}: kv_denied with the reason, then close 4001`, async () => {
      const conn = connect(relay.url, c.token());
      await conn.until(() => conn.closed, 'close');
      const denied = conn.ofType('kv_denied');
      assert.equal(denied.length, 1);
      assert.equal(denied[0].code, 4001);
      assert.match(denied[0].reason, c.reason);
      assert.equal(typeof denied[0].retryAfterMs, 'number');
      assert.equal(conn.closed.code, 4001);
      assert.equal(conn.closed.reason, denied[0].reason);
      assert.equal(conn.ofType('kv_status').length, 0);
      if (c.name !== 'expired') assert.doesNotMatch(denied[0].reason, /expired/i, 'a permanent refusal');
    });
  }

  test('a token admits one connection; its replay is refused for good', async () => {
    const token = relay.mint();
    const first = connect(relay.url, token);
    await first.until(() => first.ofType('kv_status').length === 1, 'admission');
    const replay = connect(relay.url, token);
    await replay.until(() => replay.closed, 'close');
    assert.equal(replay.closed.code, 4001);
    assert.match(replay.ofType('kv_denied')[0].reason, /already used/);
    assert.doesNotMatch(replay.ofType('kv_denied')[0].reason, /expired/i);
    first.ws.close();
  });
});

describe('a stream', () => {
  test('config first, then audio: kv_ready, interims while speaking and a final at the pause', async () => {
    const c = await admitted();
    c.ws.send(JSON.stringify({ type: 'kv_config', keyterms: ['Kelvara', 'Ana Dunmore'] }));
    sendPcm(c.ws, Buffer.concat([silence(0.5), tone(0.6), silence(1)]));
    await c.until(() => c.ofType('Results').some((r) => r.is_final), 'final');
    assert.equal(c.ofType('kv_ready').length, 1);
    assert.ok(c.messages.indexOf(c.ofType('kv_ready')[0]) < c.messages.indexOf(c.ofType('Results')[0]));
    const results = c.ofType('Results');
    const final = results.find((r) => r.is_final);
    assert.ok(results.indexOf(final) > 0, 'interim results came before the final');
    const alt = final.channel.alternatives[0];
    assert.equal(alt.transcript, alt.words.map((w) => w.punctuated_word).join(' '));
    assert.deepEqual(alt.words.slice(0, 3).map((w) => w.word), ['alpha', 'bravo', 'charlie']);
    for (const w of alt.words) assert.ok(w.end > w.start && w.start >= final.start - 1e-9);
    assert.ok(Math.abs(final.start - 0.5) < 0.3, `utterance starts near the sound: ${final.start}`);
    assert.deepEqual(results.map((r) => r._kv_latency.result), results.map((_, i) => i + 1));
    assert.ok(results.every((r) => r._kv_latency.generation === 1));
    assert.equal(c.ofType('kv_lat').length, 0, 'no telemetry unless asked for');
    c.ws.close();
  });

  test('lat=1 adds a kv_lat after each result', async () => {
    const c = await admitted('?lat=1');
    c.ws.send(JSON.stringify({ type: 'kv_config', keyterms: [] }));
    sendPcm(c.ws, Buffer.concat([tone(0.4), silence(0.8)]));
    await c.until(() => c.ofType('Results').some((r) => r.is_final), 'final');
    await c.until(() => c.ofType('kv_lat').length === c.ofType('Results').length, 'telemetry');
    for (const lat of c.ofType('kv_lat')) {
      assert.equal(lat.generation, 1);
      assert.ok(Number.isInteger(lat.result) && lat.result > 0);
      assert.equal(typeof lat.final, 'boolean');
      assert.ok(lat.workerLagMs >= 0);
    }
    c.ws.close();
  });

  test('garbage frames are ignored and the stream goes on', async () => {
    const c = await admitted();
    c.ws.send(JSON.stringify({ type: 'kv_config', keyterms: [] }));
    c.ws.send(Buffer.from([1, 2, 3]), { binary: true });
    for (const junk of ['!!not base64!!', Buffer.from([1, 2, 3]).toString('base64'), '{"type":"kv_config"}', '', '====']) c.ws.send(junk);
    sendPcm(c.ws, Buffer.concat([tone(0.4), silence(0.8)]));
    await c.until(() => c.ofType('Results').some((r) => r.is_final), 'final');
    assert.equal(c.closed, null);
    c.ws.close();
  });

  test('an oversized frame closes that socket with a reason; a huge one just closes it', async () => {
    const c = await admitted();
    c.ws.send(JSON.stringify({ type: 'kv_config', keyterms: [] }));
    c.ws.send('A'.repeat(100_000));
    await c.until(() => c.closed, 'close');
    assert.equal(c.closed.code, 1009);
    assert.match(c.closed.reason, /larger than/);

    const huge = await admitted();
    huge.ws.send('A'.repeat(4 * 1024 * 1024));
    await huge.until(() => huge.closed, 'close');
    const next = await admitted();
    next.ws.close();
    assert.equal(relay.child.exitCode, null);
  });

  test('a client that stops reading is closed; others keep being served', async () => {
    const slow = await admitted();
    slow.ws.send(JSON.stringify({ type: 'kv_config', keyterms: [] }));
    await slow.until(() => slow.ofType('kv_ready').length === 1, 'ready');
    slow.ws._socket.pause();
    const before = slow.messages.length;
    // Long speech grows every interim; far more than the allowed unread bytes.
    sendPcm(slow.ws, tone(40));

    const other = await admitted();
    other.ws.send(JSON.stringify({ type: 'kv_config', keyterms: [] }));
    sendPcm(other.ws, Buffer.concat([tone(0.4), silence(0.8)]));
    await other.until(() => other.ofType('Results').some((r) => r.is_final), 'final on the other stream');
    other.ws.close();

    slow.ws._socket.resume();
    await slow.until(() => slow.closed, 'close of the slow client', 60_000);
    assert.equal(slow.closed.code, 1008);
    assert.match(slow.closed.reason, /stopped reading/);
    const received = slow.messages.slice(before).reduce((n, m) => n + JSON.stringify(m).length, 0);
    assert.ok(received < 4 * 1024 * 1024, `sent ${received} bytes before giving up`);
    assert.equal(relay.child.exitCode, null);
  });

  test('a passage the relay cannot take is refused with its reason before any recognition', async () => {
    const cases = [
      { name: 'not text', config: { passage: 42 }, reason: /not text/ },
      { name: 'a control character', config: { passage: 'one\u0007two' }, reason: /control character/ },
      { name: 'too many words', config: { passage: Array(2001).fill('w').join(' ') }, reason: /more than 2,000 words/ },
      { name: 'too long', config: { passage: 'a'.repeat(32 * 1024 + 1) }, reason: /longer than 32 KiB/ },
      // The model's words are what counts: the pieces between hyphens, dashes and slashes.
      { name: 'words joined by hyphens', config: { passage: Array(1001).fill('well-known').join(' ') }, reason: /more than 2,000 words/ },
      { name: 'words joined by slashes', config: { passage: Array(501).fill('a/b/c/d').join(' ') }, reason: /more than 2,000 words/ },
      { name: 'words joined by dashes', config: { passage: Array(2001).fill('w').join('\u2014') }, reason: /more than 2,000 words/ },
    ];
    for (const c of cases) {
      const conn = await admitted();
      conn.ws.send(JSON.stringify({ type: 'kv_config', keyterms: [], ...c.config }));
      await conn.until(() => conn.closed, `close for ${c.name}`);
      const denied = conn.ofType('kv_denied');
      assert.equal(denied.length, 1, c.name);
      assert.match(denied[0].reason, c.reason, c.name);
      assert.doesNotMatch(denied[0].reason, /expired/i, `${c.name}: a permanent refusal`);
      assert.equal(conn.closed.code, 1008, c.name);
      assert.equal(conn.ofType('kv_ready').length, 0, c.name);
    }
    const good = await admitted();
    good.ws.send(JSON.stringify({ type: 'kv_config', keyterms: [], passage: 'Good evening and welcome.' }));
    await good.until(() => good.ofType('kv_ready').length === 1, 'ready with a good passage');
    good.ws.close();
    // Two thousand words of the model, however they are joined, and what it cannot spell is not counted.
    const full = await admitted();
    full.ws.send(JSON.stringify({ type: 'kv_config', keyterms: [], passage: Array(1000).fill('well-known').join(' ') + ' 1-2-3 4/5' }));
    await full.until(() => full.ofType('kv_ready').length === 1 || full.closed, 'ready with a passage at the limit');
    assert.equal(full.ofType('kv_denied').length, 0, JSON.stringify(full.ofType('kv_denied')));
    full.ws.close();
  });

  test('interims come every 100 ms of audio and never repeat the one before', async () => {
    const c = await admitted();
    c.ws.send(JSON.stringify({ type: 'kv_config', keyterms: [] }));
    sendPcm(c.ws, Buffer.concat([silence(0.5), tone(1.5), silence(1)]));
    await c.until(() => c.ofType('Results').some((r) => r.is_final), 'final');
    const interims = c.ofType('Results').filter((r) => !r.is_final);
    assert.ok(interims.length >= 5, `${interims.length} interims`);
    for (let i = 1; i < interims.length; i++) {
      assert.ok(Math.abs(interims[i].duration - interims[i - 1].duration - 0.1) < 1e-6, `interim ${i} follows 100 ms after the one before`);
      assert.notEqual(interims[i].channel.alternatives[0].transcript, interims[i - 1].channel.alternatives[0].transcript);
    }
    c.ws.close();
  });

  test('audio without a config message is taken as a stream with no keyterms', async () => {
    const c = await admitted();
    sendPcm(c.ws, Buffer.concat([tone(0.4), silence(0.8)]));
    await c.until(() => c.ofType('Results').some((r) => r.is_final), 'final');
    c.ws.close();
  });
});
