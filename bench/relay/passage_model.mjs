// What the script model costs the voice relay at stream start: a stream opens with a passage of
// 1,280 reader words (the most the page sends) and the relay's kv_ready reports the time it took
// to build the model, in wall-clock and in CPU time of the building thread; then the same for the
// largest passage the relay takes, 2,000 words of the model joined in pairs by hyphens, with the
// relay's resident memory at its ready. Never fails on a figure.
//
//   node bench/relay/passage_model.mjs [build-dir] [streams]
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const buildDir = path.resolve(ROOT, process.argv[2] || 'build-test');
const STREAMS = Number(process.argv[3] || 5);
process.env.OV_RELAY_BIN = path.join(buildDir, 'orlavoce-relay');
const { startRelay, connect } = await import('../../tests/relay/lib/relay.mjs');

// Plain English prose that every Debian system has, cut to the page's largest passage.
const prose = readFileSync('/usr/share/common-licenses/GPL-3', 'utf8').split(/\s+/).filter(Boolean);
const passage = prose.slice(200, 200 + 1280).join(' ');

const relay = await startRelay();
const rows = [];
for (let i = 0; i < STREAMS + 1; i++) {
  for (const withPassage of [false, true]) {
    const c = connect(relay.url, relay.mint({ sub: `reader-${i}-${withPassage}` }));
    await c.until(() => c.ofType('kv_status').length === 1, 'admission');
    c.ws.send(JSON.stringify({ type: 'kv_config', keyterms: [], ...(withPassage ? { passage } : {}) }));
    await c.until(() => c.ofType('kv_ready').length === 1, 'kv_ready', 120_000);
    const r = c.ofType('kv_ready')[0];
    c.ws.close();
    if (i > 0) rows.push({ withPassage, ...r });  // the first pair warms the file cache
  }
}
// The largest passage taken: the model's words counted, not the blanks.
const { residentBytes } = await import('../../tests/relay/lib/raw-socket.mjs');
const pairs = prose.slice(2000, 6000).filter((w) => /^[A-Za-z]+$/.test(w));
const joined = Array.from({ length: 1000 }, (_, i) => `${pairs[(2 * i) % pairs.length]}-${pairs[(2 * i + 1) % pairs.length]}`).join(' ');
const limitRows = [];
for (let i = 0; i < STREAMS; i++) {
  const c = connect(relay.url, relay.mint({ sub: `limit-${i}` }));
  await c.until(() => c.ofType('kv_status').length === 1, 'admission');
  c.ws.send(JSON.stringify({ type: 'kv_config', keyterms: [], passage: joined }));
  await c.until(() => c.ofType('kv_ready').length === 1 || c.closed, 'kv_ready', 120_000);
  limitRows.push({ ...c.ofType('kv_ready')[0], rssMB: Math.round(residentBytes(relay.child.pid) / 1048576) });
  c.ws.close();
  await c.until(() => c.closed, 'close');
}
await relay.stop();
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const of = (w, key) => median(rows.filter((r) => r.withPassage === w).map((r) => r[key]));
const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
console.log(`script model of ${rows.find((r) => r.withPassage).passageWords} words, median of ${STREAMS} streams (load average ${load}):`);
console.log(`  build ${of(true, 'passageModelMs')} ms wall, ${of(true, 'passageModelCpuMs')} ms CPU`);
console.log(`  recogniser start ${of(true, 'recogniserStartMs')} ms with the passage, ${of(false, 'recogniserStartMs')} ms without; kv_ready after ${of(true, 'handshakeMs')} / ${of(false, 'handshakeMs')} ms`);
console.log('goal: build <= 150 ms');
const lm = (key) => median(limitRows.map((r) => r[key] ?? 0));
console.log(`at the limit, ${limitRows[0]?.passageWords} words joined by hyphens: build ${lm('passageModelMs')} ms wall, ${lm('passageModelCpuMs')} ms CPU, relay resident ${Math.max(...limitRows.map((r) => r.rssMB))} MB at most`);
