// Reader frame cost in headless Chromium: a script of 10k words (and, as the
// baseline measured in the same run, 1k words) followed through scripted
// advances: steady bursts, a 20-word skip, a jump back. Prints main-thread time
// per animation frame (median, p99), frames over 16.7 ms, lag in words behind
// the current word and settle time, and the 10k/1k ratio. Never fails on figures.
//
//   node bench/reader/run.js [--quick]

import { launchBrowser } from '../../tests/browser/lib/browser.mjs';
import { startStaticServer } from '../../tests/browser/lib/server.mjs';
import { distinctWords } from '../../tests/browser/reader/helpers.mjs';

const QUICK = process.argv.includes('--quick');

// Runs inside the page: drives the follower and records every frame.
async function drive({ words, plan }) {
  const T = window.__KV_TEST__;
  const m = await import('/js/reader/motion-view.js');
  const ps = await import('/js/page-state.js');
  const doc = T.readerDoc;
  const win = doc.defaultView;
  const frames = [];
  const lags = [];
  const settles = [];
  let pendingSettle = null;
  let running = true;
  // Main-thread time of a frame: from its first animation callback until a task
  // posted from it runs, which is after the frame's style, layout and paint.
  const ch = new MessageChannel();
  let t0 = 0;
  ch.port1.onmessage = () => {
    frames.push(performance.now() - t0);
  };
  const frame = () => {
    if (!running) return;
    t0 = performance.now();
    ch.port2.postMessage(0);
    const mo = T.motion();
    const shown = Math.max(0, mo.followReadPos - (ps.settings.lead ?? 3));
    lags.push(mo.currentIdx - shown);
    if (pendingSettle !== null && Math.abs(mo.wordTop(mo.currentIdx) - mo.eyeY) < 1) {
      settles.push(performance.now() - pendingSettle);
      pendingSettle = null;
    }
    win.requestAnimationFrame(frame);
  };
  // Registered before the follower's own frame callback on the next tick.
  win.requestAnimationFrame(frame);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  for (const step of plan) {
    if (step.kind === 'read') T.advance(words.slice(step.from, step.to));
    else if (step.kind === 'jump') {
      m.setCurrent(step.to);
      m.jumpToCurrent(false);
    }
    pendingSettle = performance.now();
    await sleep(step.wait);
  }
  running = false;
  await sleep(50);
  return { frames, lags, settles, at: m.motionState().currentIdx };
}

function plan(quick) {
  const steps = [];
  let i = 0;
  const bursts = quick ? 12 : 40;
  for (let b = 0; b < bursts; b++) {
    const n = 3 + (b % 4);
    steps.push({ kind: 'read', from: i, to: i + n, wait: 900 + (b % 3) * 250 });
    i += n;
  }
  // A 20-word skip, read on.
  i += 20;
  for (let b = 0; b < 3; b++) {
    steps.push({ kind: 'read', from: i, to: i + 6, wait: 1000 });
    i += 6;
  }
  // A jump back 40 words, then reading on from there.
  i -= 40;
  steps.push({ kind: 'jump', to: i, wait: 1500 });
  for (let b = 0; b < 6; b++) {
    steps.push({ kind: 'read', from: i, to: i + 4, wait: 1000 });
    i += 4;
  }
  steps.push({ kind: 'read', from: i, to: i, wait: 2500 });
  return steps;
}

const pct = (xs, p) => {
  if (!xs.length) return NaN;
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const f = (x, d = 2) => (Number.isFinite(x) ? x.toFixed(d) : '—');

async function measure(browser, server, n) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.goto(server.url + '/index.html?kv_dev=1');
  await page.waitForFunction(() => Boolean(window.__KV_TEST__ && window.__KV_TEST__.openReader));
  const words = distinctWords(n);
  const built = await page.evaluate((text) => {
    const t = performance.now();
    window.__KV_TEST__.openReader({ name: 'Bench', text });
    return performance.now() - t;
  }, words.join(' '));
  await page.waitForTimeout(500);
  const r = await page.evaluate(drive, { words, plan: plan(QUICK) });
  await context.close();
  return { n, built, ...r };
}

const browser = await launchBrowser();
const server = await startStaticServer({ api: (req, res) => res.writeHead(401).end('{}') });
try {
  const rows = [];
  for (const n of [1000, 10000]) rows.push(await measure(browser, server, n));
  console.log('reader frame cost (headless Chromium, main-thread ms per animation frame)');
  console.log('words   build ms  frames  median  p99     >16.7ms  lag mean  lag p95  settle median ms  settle p95 ms  end word');
  for (const r of rows) {
    const lagMean = r.lags.reduce((a, b) => a + b, 0) / Math.max(1, r.lags.length);
    console.log([
      String(r.n).padEnd(7), f(r.built, 0).padEnd(9), String(r.frames.length).padEnd(7),
      f(pct(r.frames, 50)).padEnd(7), f(pct(r.frames, 99)).padEnd(7), String(r.frames.filter((x) => x > 16.7).length).padEnd(8),
      f(lagMean).padEnd(9), f(pct(r.lags, 95)).padEnd(8), f(pct(r.settles, 50), 0).padEnd(17), f(pct(r.settles, 95), 0).padEnd(14), r.at,
    ].join(' '));
  }
  const ratio = pct(rows[1].frames, 50) / pct(rows[0].frames, 50);
  console.log(`median frame ratio 10k / 1k words: ${f(ratio)} (goal: about 1, and under 2 ms median at 10k)`);
} finally {
  await browser.close();
  await server.close();
}
