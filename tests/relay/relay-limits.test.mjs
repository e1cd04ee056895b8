// What one client, or many, may take from the relay: a message of any number of frames is
// limited as a whole, a refused client is not read from, streams are limited per account and
// in all, and a request that does not become a WebSocket in time is hung up.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { readdirSync } from 'node:fs';
import { startRelay, connect } from './lib/relay.mjs';
import { rawConnection, clientFrame, residentBytes } from './lib/raw-socket.mjs';

let relay;
before(async () => { relay = await startRelay({ args: ['--scripted-words', 'alpha bravo'] }); });
after(async () => { await relay?.stop(); });

const MB = 1024 * 1024;

// Sends a text message that never ends: a first frame, then continuation frames without FIN,
// until the relay hangs up or `limit` bytes went out. Answers the bytes sent and the relay's
// largest growth in memory meanwhile.
async function endlessMessage(conn, limit) {
  const base = residentBytes(relay.child.pid);
  let peak = base;
  const watch = setInterval(() => { peak = Math.max(peak, residentBytes(relay.child.pid)); }, 20);
  conn.socket.write(clientFrame(1, 'A'.repeat(1000), { fin: false }));
  const sent = await conn.flood(clientFrame(0, Buffer.alloc(64 * 1024, 65), { fin: false }), limit);
  await Promise.race([conn.ended, new Promise((r) => setTimeout(r, 10_000))]);
  clearInterval(watch);
  peak = Math.max(peak, residentBytes(relay.child.pid));
  return { sent, growth: peak - base };
}

describe('message size', () => {
  test('a message of endless continuation frames is closed with 1009 once it passes the limit', async () => {
    const c = rawConnection(relay.url, { protocols: ['orlavoce.v1', `ov-token.${relay.mint()}`] });
    assert.equal(await c.upgrade(), 101);
    const { growth } = await endlessMessage(c, 96 * MB);
    assert.deepEqual(c.texts().map((m) => m.type), ['kv_status']);
    const close = c.closeFrame();
    assert.equal(close?.code, 1009, JSON.stringify(close));
    assert.match(close.reason, /larger than the voice relay accepts/);
    assert.ok(growth < 16 * MB, `the relay grew by ${(growth / MB).toFixed(1)} MB`);
    c.socket.destroy();
  });

  test('without a token nothing past the handshake is read: the refusal comes, then the hang-up', async () => {
    const c = rawConnection(relay.url);
    assert.equal(await c.upgrade(), 101);
    const { sent, growth } = await endlessMessage(c, 96 * MB);
    const denied = c.texts();
    assert.equal(denied.length, 1);
    assert.equal(denied[0].type, 'kv_denied');
    assert.match(denied[0].reason, /no voice token/);
    assert.equal(c.closeFrame()?.code, 4001);
    assert.ok(c.socket.destroyed || c.socket.readableEnded, 'the relay hung up');
    // What the kernel's buffers hold on both ends, and little more.
    assert.ok(sent < 24 * MB, `${(sent / MB).toFixed(1)} MB were taken before the hang-up`);
    assert.ok(growth < 8 * MB, `the relay grew by ${(growth / MB).toFixed(1)} MB`);
  });

  test('a message that is whole and within the limit still reaches the stream', async () => {
    const c = rawConnection(relay.url, { protocols: ['orlavoce.v1', `ov-token.${relay.mint()}`] });
    assert.equal(await c.upgrade(), 101);
    // The configuration in three frames, a ping between two of them.
    const config = JSON.stringify({ type: 'kv_config', keyterms: ['Kelvara'] });
    c.socket.write(clientFrame(1, config.slice(0, 10), { fin: false }));
    c.socket.write(clientFrame(9, 'p'));
    c.socket.write(clientFrame(0, config.slice(10, 20), { fin: false }));
    c.socket.write(clientFrame(0, config.slice(20)));
    const start = Date.now();
    while (!c.texts().some((m) => m.type === 'kv_ready') && Date.now() - start < 10_000) await new Promise((r) => setTimeout(r, 20));
    assert.ok(c.texts().some((m) => m.type === 'kv_ready'), JSON.stringify(c.texts()));
    assert.ok(c.frames.some((f) => f.opcode === 10), 'the ping was answered');
    assert.equal(c.closeFrame(), undefined);
    c.socket.destroy();
  });
});

describe('streams', () => {
  const admitted = async (sub) => {
    const c = connect(relay.url, relay.mint({ sub }));
    await c.until(() => c.ofType('kv_status').length === 1 || c.closed, 'an answer');
    return c;
  };

  test('each account may run four streams and the relay eight; past that a clear refusal', async () => {
    const open = [];
    for (let i = 0; i < 4; i++) open.push(await admitted('user-a'));
    assert.ok(open.every((c) => c.ofType('kv_status').length === 1));

    const fifth = await admitted('user-a');
    await fifth.until(() => fifth.closed, 'close');
    const refusal = fifth.ofType('kv_denied')[0];
    assert.equal(refusal?.code, 4001);
    assert.equal(refusal.reason, 'Voice tracking is busy: this account already has 4 voice streams open. Stop one, then press Listen again.');
    assert.doesNotMatch(refusal.reason, /expired/i, 'a refusal the page does not retry in a loop');
    assert.equal(fifth.closed.code, 4001);

    for (let i = 0; i < 4; i++) open.push(await admitted(`user-${i}`));
    assert.ok(open.every((c) => c.ofType('kv_status').length === 1));
    const ninth = await admitted('user-z');
    await ninth.until(() => ninth.closed, 'close');
    assert.equal(ninth.ofType('kv_denied')[0]?.reason,
      'Voice tracking is busy: the voice relay already runs 8 voice streams. Stop one, then press Listen again.');

    // A stream that ends gives its place back.
    open.shift().ws.close();
    let again;
    for (let tries = 0; tries < 100; tries++) {
      again = await admitted('user-a');
      if (again.ofType('kv_status').length === 1) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.equal(again.ofType('kv_status').length, 1, 'admitted once a place was free');
    open.push(again);
    for (const c of open) c.ws.close();
    await Promise.all(open.map((c) => c.until(() => c.closed, 'close')));
  });
});

describe('upgrades', () => {
  test('requests that never finish are hung up; a page still gets in while they wait', async () => {
    const u = new URL(relay.url);
    const stalled = [];
    for (let i = 0; i < 200; i++) {
      const s = net.connect(Number(u.port), u.hostname);
      s.on('error', () => {});
      const closed = new Promise((r) => s.on('close', r));
      // Half of them say nothing; the others start a request and never end it.
      if (i % 2) s.on('connect', () => s.write('GET /listen HTTP/1.1\r\nHost: x\r\n'));
      stalled.push({ s, closed });
    }
    await Promise.all(stalled.map(({ s }) => new Promise((r) => (s.connecting ? s.once('connect', r) : r()))));

    const page = connect(relay.url, relay.mint());
    await page.until(() => page.ofType('kv_status').length === 1, 'admission beside the stalled requests', 10_000);
    page.ws.close();

    const all = Promise.all(stalled.map(({ closed }) => closed));
    const hungUp = await Promise.race([all.then(() => true), new Promise((r) => setTimeout(() => r(false), 20_000))]);
    const open = stalled.filter(({ s }) => !s.destroyed).length;
    for (const { s } of stalled) s.destroy();
    assert.ok(hungUp, `${open} of 200 stalled requests still open`);
    assert.equal(relay.child.exitCode, null);
  });
});

describe('answers that are not an upgrade', () => {
  // Sends `request` on a bare socket and collects what comes back until the relay hangs up.
  // The relay gives a request 5 s to become a WebSocket; a connection that got its answer is
  // closed at once, well before that.
  async function answeredThenClosed(request) {
    const u = new URL(relay.url);
    const s = net.connect(Number(u.port), u.hostname);
    s.on('error', () => {});
    let reply = '';
    s.on('data', (d) => { reply += d.toString('latin1'); });
    const closed = new Promise((r) => s.on('close', () => r(true)));
    await new Promise((r) => s.once('connect', r));
    const started = Date.now();
    s.write(request);
    const byRelay = await Promise.race([closed, new Promise((r) => setTimeout(() => r(false), 3_000))]);
    const waited = Date.now() - started;
    s.destroy();
    return { reply, byRelay, waited };
  }

  const host = 'Host: 127.0.0.1\r\n';
  const cases = [
    { name: 'a plain request for another path', request: `GET / HTTP/1.1\r\n${host}\r\n`, status: 404 },
    { name: 'a plain request that asks to keep the connection', request: `GET /x HTTP/1.1\r\n${host}Connection: keep-alive\r\n\r\n`, status: 404 },
    { name: 'an HTTP/1.0 keep-alive request', request: `GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n`, status: 404 },
    { name: 'a plain request on the relay path', request: `GET /listen HTTP/1.1\r\n${host}\r\n`, status: 400 },
    { name: 'a POST with a body', request: `POST / HTTP/1.1\r\n${host}Content-Length: 5\r\n\r\nhello`, status: 404 },
    { name: 'two requests sent together', request: `GET /a HTTP/1.1\r\n${host}\r\nGET /b HTTP/1.1\r\n${host}\r\n`, status: 404, answers: 1 },
  ];
  for (const c of cases) {
    test(`${c.name}: one answer ${c.status}, then the relay closes the connection`, async () => {
      const { reply, byRelay, waited } = await answeredThenClosed(c.request);
      assert.match(reply, new RegExp(`^HTTP/1\\.[01] ${c.status} `), reply);
      assert.equal(reply.match(/HTTP\/1\.[01] \d{3} /g).length, c.answers ?? 1, reply);
      assert.ok(byRelay, `the connection was still open ${waited} ms after the answer`);
    });
  }

  test('answered connections do not count against the upgrades waiting: a slow page still gets in', async () => {
    // The relay lets 64 connections wait for their upgrade and hangs up the oldest past that.
    const slow = rawConnection(relay.url, { protocols: ['orlavoce.v1', `ov-token.${relay.mint()}`] });
    await slow.connected;
    // Eighty in all, sixteen at a time: a connection not yet answered rightly waits, so the
    // batches stay well under the limit while their sum passes it.
    for (let batch = 0; batch < 5; batch++) {
      const answered = await Promise.all(Array.from({ length: 16 }, () => answeredThenClosed(`GET / HTTP/1.1\r\n${host}\r\n`)));
      assert.ok(answered.every((r) => r.byRelay));
    }
    assert.equal(await slow.upgrade(), 101, 'the waiting page was hung up to make room for connections already answered');
    slow.socket.destroy();
  });

  test('many answered connections leave no descriptor behind', async () => {
    const fds = () => readdirSync(`/proc/${relay.child.pid}/fd`).length;
    const before = fds();
    for (let round = 0; round < 4; round++) {
      const all = await Promise.all(Array.from({ length: 50 }, () => answeredThenClosed(`GET / HTTP/1.1\r\n${host}\r\n`)));
      assert.ok(all.every((r) => r.byRelay), `${all.filter((r) => !r.byRelay).length} of 50 left open`);
    }
    assert.ok(fds() <= before + 2, `${fds() - before} more descriptors than before`);
    const page = connect(relay.url, relay.mint());
    await page.until(() => page.ofType('kv_status').length === 1, 'admission after the answered requests', 10_000);
    page.ws.close();
  });
});
