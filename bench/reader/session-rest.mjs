// The workspace at rest and over a long session, in the real program (test build, WebKitGTK,
// signed in):
// the CPU the web processes spend while nothing happens (in the library, with the prompter open
// inline, and popped out into the overlay window, and listening with nothing heard), and over a session of reads and rests
// (auto-scroll reads, inline and popped out in turn) their CPU at each rest and their lowest
// resident memory then, whose rise over the session is what is kept. The library at rest is
// the baseline. Never fails on figures.
//
//   scripts/with-desktop node bench/reader/session-rest.mjs [--minutes N] [--rest-seconds S]
//     [--read-seconds S] [--rest-after-read-seconds S]
//
// OV_TEST_BINARY picks another build's binary (a before/after pair).
import fs from 'node:fs';
import os from 'node:os';
import { launchSignedIn } from './signed-in.mjs';
import { webProcesses } from '../../tests/desktop/lib/web-processes.mjs';
import { distinctWords } from '../../tests/browser/reader/helpers.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i >= 0 ? Number(process.argv[i + 1]) : fallback;
};
const MINUTES = arg('--minutes', 30);
const REST_MS = arg('--rest-seconds', 15) * 1000;
const READ_MS = arg('--read-seconds', 60) * 1000;
const REST_CYCLE_MS = Math.max(10000, arg('--rest-after-read-seconds', 60) * 1000);
const TICK = 100; // USER_HZ
const PAGE = 4096;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const f = (x, d = 1) => (Number.isFinite(x) ? x.toFixed(d) : '—');

// CPU ms (user + system) and resident MB of one process.
function usage(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const f2 = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const cpu = ((Number(f2[11]) + Number(f2[12])) * 1000) / TICK;
    const rss = (Number(fs.readFileSync(`/proc/${pid}/statm`, 'utf8').split(' ')[1]) * PAGE) / 2 ** 20;
    return { cpu, rss };
  } catch {
    return { cpu: NaN, rss: NaN };
  }
}

// Share of one core each web process spends over `ms` of rest.
async function restShare(pids, ms) {
  const before = pids.map(usage);
  const t0 = performance.now();
  await sleep(ms);
  const wall = performance.now() - t0;
  return pids.map((p, k) => ({ pid: p, share: (100 * (usage(p).cpu - before[k].cpu)) / wall, rss: usage(p).rss }));
}

const show = (label, rows) =>
  console.log(`${label.padEnd(28)} ` + rows.map((r) => `pid ${r.pid}: ${f(r.share)} % of a core, ${f(r.rss, 0)} MB`).join('; '));

const click = (app, selector) =>
  app.eval(`const b = document.querySelector(${JSON.stringify(selector)}); if (!b) return false; b.click(); return true;`);

const script = distinctWords(1200).map((w, i) => (i % 60 === 59 ? w + '.\n\n' : w + ' ')).join('');

const { app, stop } = await launchSignedIn({ env: { WEBKIT_DISABLE_COMPOSITING_MODE: '0' } });
try {
  await app.waitFor(() => webProcesses(app.child.pid).length > 0);
  await sleep(3000);
  const pids = () => webProcesses(app.child.pid);
  show('library at rest', await restShare(pids(), REST_MS));

  await app.eval(`const t = await import('/js/reader/transport-view.js');
    return t.openReaderFor({ id: 'rest-bench', name: 'Rest bench', text: ${JSON.stringify(script)} });`);
  await sleep(3000);
  show('prompter open inline, rest', await restShare(pids(), REST_MS));

  // Listening with nothing heard: a voice run whose start goes straight to listening, as the
  // speech engine's does once it is connected (no engine here: what the page itself spends).
  await app.eval(`const t = await import('/js/reader/transport-view.js');
    const cd = await import('/js/reader/countdown-view.js');
    const { control: voiceControl } = (await import('/js/main.js')).voice;
    Object.assign(voiceControl, { start: () => cd.withCue(() => t.beginRun('listening')), connecting: () => false, stop: () => {} });
    return true;`);
  const listening = async (label) => {
    await click(app, '#goBtn');
    await sleep(8000);
    show(label, await restShare(pids(), REST_MS));
    await click(app, '#goBtn');
    await sleep(2000);
  };
  await listening('listening inline, silence');

  await click(app, '#reopenBtn');
  await app.waitFor(async () => (await app.window('overlay')).visible);
  await sleep(3000);
  show('overlay window open, rest', await restShare(pids(), REST_MS));
  await listening('listening popped out, silence');
  await click(app, '#reopenBtn');
  await sleep(3000);

  // The session: reads and rests. Each read is an auto-scroll from the top for READ_MS, then a
  // pause and a rest of REST_MS with the prompter open (every other one popped out into the
  // overlay window); at each rest the web processes' CPU and their lowest resident size
  // (what is kept between collections) are printed.
  console.log(`session of ${MINUTES} min: auto-scroll reads of ${READ_MS / 1000} s, each followed by ${REST_CYCLE_MS / 1000} s at rest; ` +
    'per rest the CPU share and the lowest resident size of each web process:');
  await click(app, '#modeSeg button[data-mode="auto"]');
  const lows = [];
  const t0 = Date.now();
  let cycle = 0;
  while (Date.now() - t0 < MINUTES * 60000) {
    const popped = cycle % 2 === 1;
    const isPopped = await app.eval(`return document.getElementById('controlView').classList.contains('popped-out');`);
    if (popped !== isPopped) {
      await click(app, '#reopenBtn');
      await sleep(2000);
    }
    await app.eval(`const t = await import('/js/reader/transport-view.js'); t.restart(); return true;`);
    await click(app, '#goBtn');
    await sleep(READ_MS);
    await app.eval(`const b = document.getElementById('goBtn'); if (b && b.textContent === 'Pause') b.click(); return true;`);
    // The first seconds after a read are its own glide and collections; the rest is measured after.
    await sleep(5000);
    const ps = pids();
    const low = ps.map(() => Infinity);
    const before = ps.map(usage);
    const r0 = performance.now();
    while (performance.now() - r0 < REST_CYCLE_MS - 5000) {
      ps.forEach((p, k) => { low[k] = Math.min(low[k], usage(p).rss); });
      await sleep(2000);
    }
    const wall = performance.now() - r0;
    const share = ps.map((p, k) => (100 * (usage(p).cpu - before[k].cpu)) / wall);
    lows.push({ min: (Date.now() - t0) / 60000, low });
    console.log(`  ${f((Date.now() - t0) / 60000).padStart(5)} min, after a read ${popped ? 'popped out' : 'inline    '}: ` +
      ps.map((p, k) => `pid ${p}: ${f(share[k])} % of a core at rest, low ${f(low[k], 0)} MB`).join('; '));
    cycle += 1;
  }
  if (lows.length >= 4) {
    const half = lows.slice(Math.floor(lows.length / 2));
    const a = half[0];
    const b = half[half.length - 1];
    console.log(`lows over the session's second half: ${a.low.map((x, k) => `${f((b.low[k] - x) / Math.max(1e-9, b.min - a.min), 2)} MB/min`).join(', ')}; ` +
      `first to last: ${lows[0].low.map((x, k) => `${f(x, 0)} → ${f(lows[lows.length - 1].low[k], 0)} MB`).join(', ')}`);
  }
} finally {
  await stop();
}
console.log(`load average at the end: ${os.loadavg().map((x) => x.toFixed(2)).join(' ')} on ${os.cpus().length} cores`);
