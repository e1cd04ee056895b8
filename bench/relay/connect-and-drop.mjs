// Clients that connect with tokens of their own, send their configuration and drop at once,
// twenty at a time, each next one the moment one before has gone, against the real recogniser:
// how many recognisers the relay runs at any moment (its threads above idle), its memory at the
// peak and at the end, and how long it takes to be idle again after the last client left.
//   node bench/relay/connect-and-drop.mjs [clients=200] [at-once=20]   (OV_RELAY_BIN picks the relay)
import { readdirSync } from 'node:fs';
import { startRelay, connect } from '../../tests/relay/lib/relay.mjs';
import { residentBytes } from '../../tests/relay/lib/raw-socket.mjs';

const CLIENTS = Number(process.argv[2] || 200);
const AT_ONCE = Number(process.argv[3] || 20);
const IDLE_WAIT_MS = 180_000;
const MB = (b) => Math.round(b / 1048576);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const relay = await startRelay();
const pid = relay.child.pid;
const threads = () => readdirSync(`/proc/${pid}/task`).length;
await sleep(500);
const idleThreads = threads();
const baseRss = residentBytes(pid);
let peakThreads = idleThreads;
let peakRss = baseRss;
const watch = setInterval(() => {
  peakThreads = Math.max(peakThreads, threads());
  peakRss = Math.max(peakRss, residentBytes(pid));
}, 10);

const CONFIG = JSON.stringify({ type: 'kv_config', keyterms: [] });
function connectAndDrop(sub) {
  const c = connect(relay.url, relay.mint({ sub }));
  c.ws.on('message', () => {
    if (c.ofType('kv_status').length === 1 && c.ws.readyState === 1) {
      c.ws.send(CONFIG);
      c.ws.close();
    }
  });
  return c.until(() => c.closed, 'close', 60_000).then(() => c.ofType('kv_status').length === 1);
}

const started = Date.now();
let next = 0;
let admitted = 0;
await Promise.all(Array.from({ length: AT_ONCE }, async () => {
  while (next < CLIENTS) if (await connectAndDrop(`drop-${next++}`)) admitted++;
}));
const allClosed = Date.now();
while (threads() > idleThreads && Date.now() - allClosed < IDLE_WAIT_MS) await sleep(20);
const idleAt = Date.now();
clearInterval(watch);
await sleep(200);
console.log(JSON.stringify({
  clients: CLIENTS,
  admitted,
  recognisersAtOnce: peakThreads - idleThreads,
  baseMB: MB(baseRss),
  peakMB: MB(peakRss),
  endMB: MB(residentBytes(pid)),
  clientsDoneMs: allClosed - started,
  idleAfterLastCloseMs: idleAt - allClosed,
  idle: threads() <= idleThreads,
}));
await relay.stop();
