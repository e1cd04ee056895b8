// The workspace at rest and over a long session, in the real program (test build, WebKitGTK):
// the CPU the web processes spend while nothing happens (in the library, with the prompter open
// inline, and popped out into the overlay window), and their resident memory over a session of
// repeated auto-scroll reads with the prompter open, sampled every 30 s. The library at rest is
// the baseline. Never fails on figures.
//
//   scripts/with-desktop node bench/reader/session-rest.mjs [--minutes N] [--rest-seconds S]
//
// OV_TEST_BINARY picks another build's binary (a before/after pair).
import fs from 'node:fs';
import os from 'node:os';
import { launchApp } from '../../tests/desktop/lib/app.mjs';
import { webProcesses } from '../../tests/desktop/lib/web-processes.mjs';
import { distinctWords } from '../../tests/browser/reader/helpers.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i >= 0 ? Number(process.argv[i + 1]) : fallback;
};
const MINUTES = arg('--minutes', 30);
const REST_MS = arg('--rest-seconds', 15) * 1000;
const SAMPLE_MS = 30000;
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

const app = await launchApp({ env: { WEBKIT_DISABLE_COMPOSITING_MODE: '0' } });
try {
  await app.ready('main');
  await app.waitFor(() => webProcesses(app.child.pid).length > 0);
  await sleep(3000);
  const pids = () => webProcesses(app.child.pid);
  show('library at rest', await restShare(pids(), REST_MS));

  await app.eval(`const t = await import('/js/reader/transport-view.js');
    return t.openReaderFor({ id: 'rest-bench', name: 'Rest bench', text: ${JSON.stringify(script)} });`);
  await sleep(3000);
  show('prompter open inline, rest', await restShare(pids(), REST_MS));

  await click(app, '#reopenBtn');
  await app.waitFor(async () => (await app.window('overlay')).visible);
  await sleep(3000);
  show('overlay window open, rest', await restShare(pids(), REST_MS));
  await click(app, '#reopenBtn');
  await sleep(3000);

  // The session: auto-scroll reads with the prompter open inline, each read a minute long and
  // then paused and sent back to the top.
  console.log(`session of ${MINUTES} min, auto-scroll reads of a minute each; resident MB every ${SAMPLE_MS / 1000} s:`);
  await click(app, '#modeSeg button[data-mode="auto"]');
  const series = [];
  const t0 = Date.now();
  let nextRead = 0;
  while (Date.now() - t0 < MINUTES * 60000) {
    const elapsed = Date.now() - t0;
    if (elapsed >= nextRead) {
      // Go pauses a running read and starts one otherwise.
      await app.eval(`const b = document.getElementById('goBtn'); if (b && b.textContent === 'Pause') b.click(); return true;`);
      await app.eval(`const t = await import('/js/reader/transport-view.js'); t.restart(); return true;`);
      await click(app, '#goBtn');
      nextRead += 60000;
    }
    const row = pids().map((p) => usage(p));
    series.push({ min: elapsed / 60000, rss: row.map((r) => r.rss) });
    const top = await app.eval(`const w = await import('/js/reader/window-view.js'); const el = w.readerScroller(); return el ? Math.round(el.scrollTop) : -1;`);
    console.log(`  ${f(elapsed / 60000)} min: ` + row.map((r) => `${f(r.rss, 0)} MB`).join(', ') + ` (reader at ${top} px)`);
    await sleep(SAMPLE_MS);
  }
  await app.eval(`const b = document.getElementById('goBtn'); if (b && b.textContent === 'Pause') b.click(); return true;`);
  if (series.length >= 4) {
    const half = series.slice(Math.floor(series.length / 2));
    const slope = half[0].rss.map((_, k) => {
      const a = half[0];
      const b = half[half.length - 1];
      return (b.rss[k] - a.rss[k]) / Math.max(1e-9, b.min - a.min);
    });
    console.log(`growth over the session's second half: ${slope.map((s) => `${f(s, 2)} MB/min`).join(', ')}; ` +
      `first to last: ${series[0].rss.map((r, k) => `${f(r, 0)} → ${f(series[series.length - 1].rss[k], 0)} MB`).join(', ')}`);
  }
} finally {
  await app.quit();
}
console.log(`load average at the end: ${os.loadavg().map((x) => x.toFixed(2)).join(' ')} on ${os.cpus().length} cores`);
