// Seeded fault-injection run of the library outbox against the account double on 127.0.0.1.
//
// Two simulated devices of one account edit, rename, move, create and delete the same scripts
// while the double answers with 5xx, 401, 409, retry_after, delays, hangs, dropped requests,
// dropped replies (the write lands, the answer is lost) and 2xx bodies that are not the
// service's, and the devices are reloaded (state rebuilt from their storage) at random points.
// Both devices share one virtual clock, so back-offs and deadlines pass at once; the requests
// themselves are real HTTP.
//
// At the end the faults stop and both devices sync until they settle. A sequence is "lost"
// when any of these fails:
//   - both devices and the service hold the same set of scripts (name, words, folder), with
//     nothing waiting in either outbox;
//   - every version a user saved (name and words) is still there, as itself or as a kept
//     "(this device)" copy, unless a user on some device saw it and then changed or deleted it.
//
//   node bench/sync/fault-run.mjs [--sequences 1000] [--seed 1] [--ops 30] [--verbose]
import { pathToFileURL } from 'node:url';
import { startAccountService } from '../../tests/doubles/account-service/index.js';
import { installDomParser } from '../../tests/page/library/helpers.js';
import { memoryStorage } from '../../tests/page/lib/memory-storage.mjs';
import { fakeClock } from '../../tests/page/library/sync-fixture.js';
import { createStore } from '../../app/js/shell/store.js';
import { createLibrary } from '../../app/js/library/library-store.js';
import { createLibraryDeletes } from '../../app/js/library/library-delete.js';
import { createLibSync } from '../../app/js/library/library-sync.js';
import { contentOfRow, THIS_DEVICE } from '../../app/js/library/sync-rows.js';

const EMAIL = 'runner@example.org';
const USER = { accountKey: 'acct_runner_01', email: EMAIL };
const KEY = USER.accountKey;
const FOLDERS = ['', 'Talks', 'Talks/2026', 'Drafts'];
const IO_WAIT_MS = 40;

// mulberry32: small, seeded, good enough to pick operations.
function rng(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    int: (lo, hi) => lo + Math.floor(next() * (hi - lo + 1)),
    pick: (list) => list[Math.floor(next() * list.length)],
    chance: (p) => next() < p,
  };
}

// A kept copy carries its name with " (this device)" added, once per conflict.
const baseName = (name) => {
  let n = name;
  while (n.endsWith(THIS_DEVICE)) n = n.slice(0, -THIS_DEVICE.length);
  return n;
};
const versionKey = (name, text) => `${baseName(name)}\u0000${text ?? ''}`;

function createWorld(svc, key) {
  const clock = fakeClock(Date.now());
  let inFlight = 0;
  const turn = () => new Promise((r) => setImmediate(r));

  async function deviceFetch(path, init) {
    inFlight++;
    try {
      const res = await fetch(svc.url + path, { ...init, headers: { ...init.headers, authorization: `Bearer ${key}` } });
      const text = await res.text();
      return { status: res.status, text: async () => text };
    } finally {
      inFlight--;
    }
  }

  // Lets real I/O run; when it stops progressing (a hang), time moves on instead.
  async function drainIo() {
    const start = Date.now();
    for (let i = 0; i < 3; i++) await turn();
    while (inFlight > 0 && Date.now() - start < IO_WAIT_MS) await turn();
    for (let i = 0; i < 3; i++) await turn();
  }

  async function pump(virtualMs) {
    const end = clock.now() + virtualMs;
    for (let guard = 0; guard < 5000; guard++) {
      await drainIo();
      const next = clock.pending()[0];
      if (next === undefined || clock.now() + next > end) break;
      clock.step(next);
    }
    const left = end - clock.now();
    if (left > 0) clock.step(left);
    await drainIo();
  }

  return { clock, deviceFetch, pump, get inFlight() { return inFlight; } };
}

function openDevice(name, storage, world) {
  const store = createStore(storage);
  const lib = createLibrary({
    store, now: world.clock.now, setTimeout: world.clock.setTimeout, clearTimeout: world.clock.clearTimeout,
  });
  const deletes = createLibraryDeletes(lib);
  const messages = [];
  const sync = createLibSync({
    lib,
    fetch: world.deviceFetch,
    now: world.clock.now,
    setTimeout: world.clock.setTimeout,
    clearTimeout: world.clock.clearTimeout,
    isHeld: (t) => deletes.heldTombs.has(t),
    say: (text) => messages.push(text),
    // The app bar's re-check: the same user is still signed in.
    refreshAppBar: () => lib.libAccount.signedIn(USER),
  });
  lib.connect({ sync });
  lib.load();
  lib.show(KEY, 'account');
  return { name, storage, lib, deletes, sync, messages, held: [] };
}

function chooseFault(r) {
  const kinds = [
    () => ({ status: r.pick([500, 502, 503, 504]), times: r.int(1, 3) }),
    () => ({ status: r.pick([429, 503]), retryAfter: r.int(1, 120) }),
    () => ({ status: 401 }),
    () => ({ delayMs: r.int(1, 25) }),
    () => ({ hang: true }),
    () => ({ drop: true }),
    () => ({ dropReply: true, method: r.pick(['POST', 'DELETE']) }),
    () => ({ status: 200, body: '<html><body>Please sign in to the network</body></html>' }),
    () => ({ status: 200, body: {}, method: r.pick(['GET', 'POST']) }),
    // A write or delete answered "changed elsewhere" with what the service holds at that moment.
    () => ({ conflict: true, method: r.pick(['POST', 'DELETE']) }),
  ];
  const spec = r.pick(kinds)();
  const method = spec.method ?? (r.chance(0.5) ? r.pick(['GET', 'POST', 'DELETE']) : undefined);
  return { path: '/api/scripts', ...spec, ...(method ? { method } : {}) };
}

async function runSequence(seed, { svc, ops }) {
  const r = rng(seed);
  svc.control.reset();
  svc.control.addUser({ email: EMAIL, password: 'pw' });
  const key = svc.control.issueKey(EMAIL);
  const world = createWorld(svc, key);
  const storages = [memoryStorage(), memoryStorage()];
  const devices = [openDevice('A', storages[0], world), openDevice('B', storages[1], world)];
  let uid = 0;
  const saved = new Map(); // version key -> what was saved
  const superseded = new Set();
  const stats = { operations: 0, faults: 0 };

  const save = (name, text) => saved.set(versionKey(name, text), { name, text });
  const see = (item) => superseded.add(versionKey(item.name, item.text));

  // A few scripts to share.
  for (let i = 0; i < 3; i++) {
    const n = `Script ${seed}-${i}`;
    const t = `words ${seed} ${i}`;
    devices[0].lib.addToLibrary({ name: n, text: t });
    save(n, t);
  }
  await world.pump(1000);
  devices[1].sync.wake();
  await world.pump(1000);

  for (let step = 0; step < ops; step++) {
    const d = r.pick(devices);
    const scripts = d.lib.acct.scripts;
    const target = scripts.length ? r.pick(scripts) : null;
    const roll = r.next();
    if (roll < 0.2) {
      svc.control.fault(chooseFault(r));
      stats.faults++;
    } else if (roll < 0.25) {
      // A reload: the page ends (its requests with it) and starts again from storage.
      const at = devices.indexOf(d);
      d.sync.stop();
      devices[at] = openDevice(d.name, d.storage, world);
      stats.operations++;
    } else if (roll < 0.3) {
      r.chance(0.5) ? d.sync.wake() : d.sync.pullSoon();
      stats.operations++;
    } else if (roll < 0.38 || !target) {
      const n = `New ${seed}-${++uid}`;
      const t = `fresh ${seed} ${uid}`;
      if (d.lib.addToLibrary({ name: n, text: t })) save(n, t);
      stats.operations++;
    } else if (roll < 0.6) {
      see(target);
      const t = `edit ${seed} ${++uid} on ${d.name}`;
      if (d.lib.libEdit(target, { text: t })) save(target.name, t);
      stats.operations++;
    } else if (roll < 0.72) {
      see(target);
      const n = `Renamed ${seed}-${++uid}`;
      if (d.lib.libEdit(target, { name: n })) save(n, target.text);
      stats.operations++;
    } else if (roll < 0.84) {
      d.lib.libSetMeta([target], () => ({ folder: r.pick(FOLDERS), pinned: r.chance(0.2) }));
      stats.operations++;
    } else {
      // A delete, sometimes held by the undo bar, then released or undone.
      see(target);
      const hold = r.chance(0.4);
      const record = d.deletes.libDeleteMany([target], { hold });
      if (record && hold) d.held.push(record);
      stats.operations++;
    }
    for (const dev of devices) {
      if (dev.held.length && r.chance(0.4)) {
        const record = dev.held.shift();
        if (r.chance(0.3)) dev.deletes.libRestore(record);
        dev.deletes.libReleaseHold(record);
      }
    }
    await world.pump(r.pick([0, 100, 400, 1000, 3000, 15000]));
  }

  // The faults stop; both devices sync until they agree.
  svc.control.clearFaults();
  svc.control.release();
  for (const dev of devices) while (dev.held.length) dev.deletes.libReleaseHold(dev.held.shift());
  let settled = false;
  for (let round = 0; round < 8 && !settled; round++) {
    for (const dev of devices) {
      dev.sync.wake();
      await world.pump(400_000);
    }
    settled = devices.every((dev) => !dev.lib.pendingSyncCount() && !dev.sync.running);
    if (settled) {
      for (const dev of devices) {
        dev.sync.wake();
        await world.pump(400_000);
      }
      settled = devices.every((dev) => !dev.lib.pendingSyncCount());
    }
  }

  const setOf = (items) => items.map((i) => JSON.stringify([i.name, i.text ?? null, i.folder || ''])).sort();
  const server = svc.control.scripts(EMAIL).filter((x) => !x.deleted).map(contentOfRow);
  const sets = [...devices.map((dev) => setOf(dev.lib.acct.scripts)), setOf(server)];
  const same = sets.every((s) => JSON.stringify(s) === JSON.stringify(sets[0]));
  const finals = devices[0].lib.acct.scripts;
  const missing = [];
  for (const [k, v] of saved) {
    if (superseded.has(k)) continue;
    const there = finals.some((i) => (i.text ?? '') === (v.text ?? '') && baseName(i.name) === baseName(v.name));
    if (!there) missing.push(v);
  }
  const errors = devices.flatMap((dev) => dev.lib.acct.scripts.filter((s) => s.syncError).map((s) => s.syncError));
  const lost = !settled || !same || missing.length > 0 || errors.length > 0;
  return { ...stats, lost, detail: lost ? { settled, same, missing, errors, sets } : null };
}

export async function runFaultSequences({ sequences = 1000, seed = 1, ops = 30, verbose = false, log = console.log } = {}) {
  installDomParser();
  const svc = await startAccountService();
  const totals = { sequences: 0, operations: 0, faults: 0, lost: 0, failures: [] };
  try {
    for (let i = 0; i < sequences; i++) {
      const s = seed + i;
      const out = await runSequence(s, { svc, ops });
      totals.sequences++;
      totals.operations += out.operations;
      totals.faults += out.faults;
      if (out.lost) {
        totals.lost++;
        totals.failures.push({ seed: s, ...out.detail });
        if (verbose) log(`seed ${s}: ${JSON.stringify(out.detail)}`);
      }
    }
  } finally {
    await svc.close();
  }
  return totals;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const arg = (name, dflt) => {
    const i = process.argv.indexOf(`--${name}`);
    return i > 0 ? Number(process.argv[i + 1]) : dflt;
  };
  const started = Date.now();
  const totals = await runFaultSequences({
    sequences: arg('sequences', 1000), seed: arg('seed', 1), ops: arg('ops', 30), verbose: process.argv.includes('--verbose'),
  });
  console.log(`sequences ${totals.sequences}  operations ${totals.operations}  faults ${totals.faults}  lost ${totals.lost}  (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  if (totals.lost) console.log(`seeds that lost something: ${totals.failures.map((f) => f.seed).join(', ')}`);
  process.exitCode = totals.lost ? 1 : 0;
}
