// The relay's memory with eight recognisers running and after they closed, twice over:
// node bench/relay/stream-memory.mjs (OV_RELAY_BIN picks the relay; the real model is used).
import { startRelay, connect, silence, sendPcm } from '../../tests/relay/lib/relay.mjs';
import { residentBytes } from '../../tests/relay/lib/raw-socket.mjs';
const relay = await startRelay();
const pid = relay.child.pid;
const MB = (b) => (b / 1048576).toFixed(0);
const base = residentBytes(pid);
for (let round = 0; round < 2; round++) {
  const cs = [];
  for (let i = 0; i < 8; i++) cs.push(connect(relay.url, relay.mint({ sub: 'u' + i })));
  for (const c of cs) { await c.until(() => c.ofType('kv_status').length || c.closed, 'st'); c.ws.send(JSON.stringify({ type: 'kv_config', keyterms: [] })); }
  for (const c of cs) await c.until(() => c.ofType('kv_ready').length || c.closed, 'ready', 120000);
  for (const c of cs) sendPcm(c.ws, silence(2));
  await new Promise((r) => setTimeout(r, 2000));
  const peak = residentBytes(pid);
  for (const c of cs) c.ws.close();
  await new Promise((r) => setTimeout(r, 4000));
  console.log({ round, baseMB: MB(base), peakMB: MB(peak), afterCloseMB: MB(residentBytes(pid)), ready: cs.filter((c) => c.ofType('kv_ready').length).length });
}
await relay.stop();
