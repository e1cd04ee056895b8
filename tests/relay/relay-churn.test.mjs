// Clients that connect, configure and drop at once: a stream keeps its place among the relay's
// streams until its recogniser is gone, not only until its socket is, so however many drop, no
// more recognisers load or run than the limit allows. The stand-in recogniser takes a while to
// load, as the real model does.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { startRelay, connect } from './lib/relay.mjs';
import { poll } from '../lib/wait.mjs';

let relay;
before(async () => { relay = await startRelay({ args: ['--scripted-words', 'alpha bravo', '--scripted-load-ms', '3000'] }); });
after(async () => { await relay?.stop(); });

const threads = () => readdirSync(`/proc/${relay.child.pid}/task`).length;
const CONFIG = JSON.stringify({ type: 'kv_config', keyterms: [] });

// Connects with an account of its own, sends the configuration the moment it is admitted and
// closes right after; answers once the socket is closed, with whether it was admitted.
function connectAndDrop(sub) {
  const c = connect(relay.url, relay.mint({ sub }));
  c.ws.on('message', () => {
    if (c.ofType('kv_status').length === 1 && c.ws.readyState === 1) {
      c.ws.send(CONFIG);
      c.ws.close();
    }
  });
  return c.until(() => c.closed, 'close').then(() => ({ admitted: c.ofType('kv_status').length === 1, denied: c.ofType('kv_denied')[0] }));
}

async function answer(sub) {
  const c = connect(relay.url, relay.mint({ sub }));
  await c.until(() => c.ofType('kv_status').length === 1 || c.closed, 'an answer');
  c.ws.close();
  await c.until(() => c.closed, 'close');
  return { admitted: c.ofType('kv_status').length === 1, denied: c.ofType('kv_denied')[0] };
}

const until = (test, label, ms = 20_000) => poll(test, { what: label, ms, every: 20 });

test('streams closed while their recognisers load keep their places until the recognisers are gone', async () => {
  const idle = threads();
  const dropped = await Promise.all(Array.from({ length: 8 }, (_, i) => connectAndDrop(`drop-${i}`)));
  assert.ok(dropped.every((d) => d.admitted), JSON.stringify(dropped));

  const ninth = await answer('late');
  assert.equal(ninth.admitted, false, 'admitted while eight recognisers were still loading');
  assert.equal(ninth.denied?.reason,
    'Voice tracking is busy: the voice relay already runs 8 voice streams. Stop one, then press Listen again.');

  // Once they are gone, their places are free again and nothing of them is left running.
  await until(() => threads() <= idle, 'the recognisers to end');
  let again;
  for (let tries = 0; tries < 200 && !again?.admitted; tries++) {
    again = await answer('late');
    if (!again.admitted) await new Promise((r) => setTimeout(r, 50));
  }
  assert.equal(again.admitted, true, 'admitted once the places were given back');
});

test('two hundred clients that connect and drop at once never run more than eight recognisers', async () => {
  const idle = threads();
  let peak = idle;
  const watch = setInterval(() => { peak = Math.max(peak, threads()); }, 5);
  try {
    const results = await Promise.all(Array.from({ length: 200 }, (_, i) => connectAndDrop(`churn-${i}`)));
    const admitted = results.filter((r) => r.admitted).length;
    assert.ok(admitted >= 8, `${admitted} admitted`);
    await until(() => threads() <= idle, 'the relay back to idle');
  } finally {
    clearInterval(watch);
  }
  assert.ok(peak - idle <= 8, `${peak - idle} recogniser threads at once`);
  assert.equal(relay.child.exitCode, null);
});
