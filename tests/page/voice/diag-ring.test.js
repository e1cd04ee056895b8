import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { createStore } from '../../../app/js/shell/store.js';
import { memoryStorage } from '../lib/memory-storage.mjs';
import { createDiagRing, DIAG_KEY } from '../../../app/js/voice/diag-ring.js';
import { PRODUCT_NAME, VERSION } from '../../lib/app-facts.mjs';

const T0 = Date.UTC(2026, 11, 15, 9, 30, 0);

function setup({ initial, engines = () => ({ label: 'standby' }), failWrites = false } = {}) {
  mock.timers.enable({ apis: ['setTimeout', 'setInterval', 'Date'], now: T0 });
  const storage = memoryStorage(initial ? { [DIAG_KEY]: JSON.stringify(initial) } : {});
  const writes = [];
  const orig = storage.setItem.bind(storage);
  storage.setItem = (k, v) => { if (k === DIAG_KEY) writes.push(JSON.parse(v)); return orig(k, v); };
  storage.failWrites = failWrites;
  const ring = createDiagRing({ store: createStore(storage), engines, version: () => VERSION });
  return { ring, writes };
}

test('the ring keeps the newest 400; a burst is written once, 500 ms after its last event', (t) => {
  t.after(() => mock.timers.reset());
  const { ring, writes } = setup();
  for (let i = 0; i < 10; i++) {
    ring.diagEvent('sr-error', `e${i}`);
    mock.timers.tick(10);
  }
  assert.equal(writes.length, 0);
  mock.timers.tick(489); // the last event came at 90 ms
  assert.equal(writes.length, 0);
  mock.timers.tick(1);
  assert.equal(writes.length, 1);
  assert.equal(writes[0].length, 10);
  assert.deepEqual(writes[0][0], { t: T0, kind: 'sr-error', d: 'e0' });
  ring.diagEvent('sr-start');
  assert.equal('d' in ring.diagLog.at(-1), false, 'no detail, no d');
  for (let i = 0; i < 400; i++) ring.diagEvent('n', i);
  assert.equal(ring.diagLog.length, 400);
  assert.equal(ring.diagLog[0].d, 0);
  mock.timers.tick(500);
  assert.equal(writes.at(-1).length, 400);
  assert.deepEqual(writes.at(-1).map((e) => e.d), Array.from({ length: 400 }, (_, i) => i));
});

test('a stored ring is loaded; anything but an array starts empty', (t) => {
  t.after(() => mock.timers.reset());
  assert.equal(setup({ initial: [{ t: 1, kind: 'x' }] }).ring.diagLog.length, 1);
  mock.timers.reset();
  assert.equal(setup({ initial: { kind: 'x' } }).ring.diagLog.length, 0);
});

test('sessions: start kind by engine, 30 s snapshots, end written at once', (t) => {
  t.after(() => mock.timers.reset());
  const view = { label: 'on air', graph: false, cloudLive: false, recognition: true, running: true,
    srStats: { results: 4, ends: 2, restarts: 1, watchdogFired: 0, networkRun: 0 } };
  const { ring, writes } = setup({ engines: () => view });
  ring.sessionStart();
  assert.deepEqual(ring.diagLog.at(-1), { t: T0, kind: 'session-start', d: 'basic' });
  mock.timers.tick(30000);
  assert.deepEqual(ring.diagLog.at(-1).d, { label: 'on air', sr: { r: 4, e: 2, rs: 1, wd: 0, nr: 0 }, pro: null });
  mock.timers.tick(30000);
  assert.equal(ring.diagLog.filter((e) => e.kind === 'snapshot').length, 2);
  const before = writes.length;
  ring.sessionEnd();
  assert.equal(writes.length, before + 1, 'written without waiting');
  assert.deepEqual(writes.at(-1).at(-1), { t: T0 + 60000, kind: 'session-end', d: 'on air' });
  mock.timers.tick(120000);
  assert.equal(ring.diagLog.filter((e) => e.kind === 'snapshot').length, 2, 'no snapshots after the end');
  for (const [graph, cloudLive, kind] of [[true, true, 'pro'], [true, false, 'other']]) {
    Object.assign(view, { graph, cloudLive });
    ring.sessionStart();
    assert.equal(ring.diagLog.at(-1).d, kind);
  }
  ring.sessionEnd();
});

test('a store that refuses the ring keeps it in memory', (t) => {
  t.after(() => mock.timers.reset());
  const { ring } = setup({ failWrites: true });
  ring.diagEvent('a');
  ring.sessionEnd();
  mock.timers.tick(1000);
  assert.deepEqual(ring.diagLog.map((e) => e.kind), ['a', 'session-end']);
});

test('the report: header, engine line, Basic and cloud engine counters, last 80 log entries', (t) => {
  t.after(() => mock.timers.reset());
  const view = {
    label: 'on air', running: true, graph: true, cloudLive: true, recognition: false,
    srStats: { startedAt: T0 - 61400, results: 3, ends: 2, autoRestarts: 1, restarts: 1, lastRestart: 'watchdog',
      watchdogFired: 1, onAirWhileDead: 0, dead: 0, errors: { network: 2 }, unknown: ['weird', 'odd'] },
    proStats: { engine: 'deepgram', startedAt: T0 - 10000, opens: 1, rotations: 0, relayReconnecting: 0,
      relayReconnected: 0, reconnectAttempts: 2, reconnected: 1, results: 9, confirmedUpdates: 5, heldUpdates: 1,
      correctedRetries: 0, lastResultAt: T0 - 2000, lastProgressAt: 0,
      closes: [{ at: T0 - 5000, code: 1006, reason: '', clean: false, live: true },
        { at: T0 - 4000, code: 1000, reason: 'bye', clean: true, live: false }],
      denied: [{ at: T0 - 3000, code: 4001, reason: 'no' }] },
  };
  const { ring } = setup({ engines: () => view });
  for (let i = 0; i < 100; i++) ring.diagEvent(i % 2 ? 'pro-ready' : 'sr-error', i % 2 ? { i } : 'network');
  const lines = ring.diagReport().split('\n');
  assert.equal(lines[0], `${PRODUCT_NAME} ${VERSION} diagnostics · 2026-12-15T09:30:00.000Z`);
  assert.equal(lines[1], 'engine sorrindel-pro · running true · label "on air"');
  assert.equal(lines[2], 'BASIC: up 61s · results 3 · ends 2 · auto-restarts 1 · forced restarts 1 (last: watchdog)' +
    ' · watchdog 1 · on-air-while-dead 0 · dead no · errors {"network":2} · unknown weird,odd');
  assert.equal(lines[3], 'PRO (deepgram): up 10s · opens 1 · closes 2 · rotations 0 · relay-reconnecting 0' +
    ' · relay-reconnected 0 · reconnect attempts 2 · reconnected 1 · denied 1 · transcripts 9 · confirmed updates 5' +
    ' · held updates 1 · corrected retries 0 · last transcript 2s · last progress none');
  assert.equal(lines[4], '  close 09:29:55 code 1006 LIVE');
  assert.equal(lines[5], '  close 09:29:56 code 1000 "bye" clean (stopped/rotated)');
  assert.equal(lines[6], '  denied 09:29:57 code 4001 "no"');
  assert.equal(lines[7], 'LOG (last 80 of 100):');
  assert.equal(lines.length, 8 + 80);
  assert.equal(lines[8], '  09:30:00 sr-error network');
  assert.equal(lines[9], '  09:30:00 pro-ready {"i":21}');

  Object.assign(view, { graph: false, recognition: false, running: false, srStats: null, proStats: null, label: 'standby' });
  mock.timers.reset();
  const bare = setup({ engines: () => view });
  const quiet = bare.ring.diagReport().split('\n');
  assert.equal(quiet[1], 'engine none · running false · label "standby"');
  assert.equal(quiet[2], 'LOG (last 80 of 0):');
});
