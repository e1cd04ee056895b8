// Every request body being read shares one memory budget, signed in or not: bodies held in
// flight by signed-in clients make further bodies wait for a 503 with Retry-After, and the
// budget comes back as soon as they end.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { call, start, tempFolder, until } from './lib.js';

const MiB = 1024 * 1024;
const HELD = 2 * MiB;

// A signed-in script write declaring HELD bytes that sends half of them and holds the rest.
function heldWrite(port, key) {
  const s = net.connect({ host: '127.0.0.1', port });
  s.on('error', () => {});
  s.write(`POST /api/scripts HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nAuthorization: Bearer ${key}\r\n`
    + `Content-Type: application/json\r\nContent-Length: ${HELD}\r\n\r\n`);
  s.write(Buffer.alloc(HELD / 2, ' '));
  return s;
}

test('bodies in flight share one budget: past it signed-in and signed-out bodies alike wait, and it comes back when they end', async (t) => {
  const held = [];
  t.after(() => held.forEach((s) => s.destroy())); // before the service closes, which waits for them
  const svc = await start(t, tempFolder(), { bodyBudget: 2 * HELD });
  const port = Number(new URL(svc.url).port);
  const user = { email: 'budget@example.org', password: 'budget password', consent: true };
  await call(svc.url, 'POST', '/api/auth/signup', { body: user });
  const { key } = (await call(svc.url, 'POST', '/api/auth/device-login', { body: user })).json;
  let n = 0;
  const script = () => ({ id: `budget-script-${++n}`, name: 'B', body: JSON.stringify({ text: 'x'.repeat(1000) }), base_revision: 0 });
  const probes = [
    ['a signed-in script write', () => call(svc.url, 'POST', '/api/scripts', { key, body: script() }), 503, 200],
    ['a sign-up', () => call(svc.url, 'POST', '/api/auth/signup', { body: { ...user, email: `new-${++n}@example.org` } }), 503, 200],
    ['a read without a body', () => call(svc.url, 'GET', '/api/auth/me', { key }), 200, 200],
  ];

  held.push(heldWrite(port, key), heldWrite(port, key));
  let busy = null;
  assert.ok(await until(async () => (busy = await probes[0][1]()).status === 503), `the held bodies leave room: ${busy?.status}`);
  assert.equal(busy.json.error, 'busy');
  assert.equal(busy.headers.get('retry-after'), '1');
  for (const [what, send, whileFull] of probes) assert.equal((await send()).status, whileFull, `${what}, while the budget is taken`);

  for (const s of held) s.destroy();
  for (const [what, send, , after] of probes) {
    let r = null;
    assert.ok(await until(async () => (r = await send()).status === after), `${what}, once the held bodies ended: ${r?.status}`);
  }
});
