// Reader frame cost in headless Chromium: a script of 10k words (and, as the
// baseline measured in the same run, 1k words) followed through scripted
// advances: steady bursts, a 20-word skip, a jump back. Prints main-thread time
// per animation frame (median, p99), frames over 16.7 ms, lag in words behind
// the current word and settle time, and the 10k/1k ratio, with a trace of the
// slowest frames (which step of the plan each fell in). Then the time from
// opening a 1k (baseline), 10k and 100k-word script to its first painted frame,
// until the whole script is in, and the longest task meanwhile (what typing in
// the editor would wait for), with the CPU time the page's processes spent from the open until
// the whole script is in (every thread: layout, paint, raster). Never fails on figures.
//
//   node bench/reader/run.js [--quick] [--open-only]

import { launchBrowser } from '../../tests/browser/lib/browser.mjs';
import { startStaticServer } from '../../tests/browser/lib/server.mjs';
import { distinctWords } from '../../tests/browser/reader/helpers.mjs';

const QUICK = process.argv.includes('--quick');
const OPEN_ONLY = process.argv.includes('--open-only');

// Runs inside the page: drives the follower and records every frame.
async function drive({ words, plan }) {
  const T = window.__KV_TEST__;
  const m = await import('/js/reader/motion-view.js');
  const ps = await import('/js/settings/live-settings.js');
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
  let stepNo = -1;
  let stepAt = 0;
  const trace = [];
  ch.port1.onmessage = () => {
    const d = performance.now() - t0;
    frames.push(d);
    trace.push({ d, step: stepNo, sinceStep: t0 - stepAt });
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
    stepNo += 1;
    stepAt = performance.now();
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
  trace.sort((a, b) => b.d - a.d);
  return { frames, lags, settles, at: m.motionState().currentIdx, slowest: trace.slice(0, 5) };
}

// Runs inside the page: opens the reader on a script and times its first painted frame
// (the first animation frame after the open, until a task posted from it runs: after its
// style, layout and paint), the moment every word is in both twins, and the longest task.
async function openTimed(text) {
  const T = window.__KV_TEST__;
  const longest = { ms: 0, after: 0 };
  let paintedAt = Infinity;
  let obs = null;
  try {
    obs = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) {
        longest.ms = Math.max(longest.ms, e.duration);
        if (e.startTime >= paintedAt) longest.after = Math.max(longest.after, e.duration);
      }
    });
    obs.observe({ type: 'longtask' });
  } catch { /* no long-task timing */ }
  // The open runs in a task of its own, so the observer sees it.
  await new Promise((r) => setTimeout(r, 0));
  // The frame callback is asked for before the open, so it runs first in the first frame after
  // it, and its task is the first to run once that frame is painted.
  let t = 0;
  const painted = new Promise((resolve) => {
    requestAnimationFrame(() => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => {
        paintedAt = performance.now();
        resolve(paintedAt - t);
      };
      ch.port2.postMessage(0);
    });
  });
  t = performance.now();
  T.openReader({ name: 'Bench', text });
  const opened = performance.now() - t;
  const firstFrame = await painted;
  const n = text.split(/\s+/).filter(Boolean).length;
  const full = () => T.readerDoc.querySelectorAll('#scriptText span.w').length >= n &&
    document.querySelectorAll('#previewText span.w').length >= n;
  while (!full()) await new Promise((r) => setTimeout(r, 20));
  const complete = performance.now() - t;
  await new Promise((r) => setTimeout(r, 100));
  if (obs) obs.disconnect();
  return { opened, painted: firstFrame, complete, longTask: longest.ms, longAfter: longest.after };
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

// The same words in paragraphs of 60, as a real script has them.
const inParagraphs = (words) => words.map((w, i) => (i % 60 === 59 ? w + '\n\n' : w + ' ')).join('');

async function measure(browser, server, n, paragraphs = false) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.goto(server.url + '/index.html?kv_dev=1');
  await page.waitForFunction(() => Boolean(window.__KV_TEST__ && window.__KV_TEST__.openReader));
  const words = distinctWords(n);
  const built = await page.evaluate((text) => {
    const t = performance.now();
    window.__KV_TEST__.openReader({ name: 'Bench', text });
    return performance.now() - t;
  }, paragraphs ? inParagraphs(words) : words.join(' '));
  await page.waitForTimeout(500);
  const r = await page.evaluate(drive, { words, plan: plan(QUICK) });
  await context.close();
  return { n: paragraphs ? `${n} ¶60` : String(n), built, ...r };
}

// CPU seconds spent so far by every renderer and the GPU process (a closed context's renderer
// drops out, so only differences taken within one open count).
async function pageCpu(cdp) {
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  return processInfo.filter((p) => p.type !== 'browser').reduce((a, p) => a + p.cpuTime, 0);
}

async function measureOpen(browser, server, n, paragraphs = false) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.goto(server.url + '/index.html?kv_dev=1');
  await page.waitForFunction(() => Boolean(window.__KV_TEST__ && window.__KV_TEST__.openReader));
  const words = distinctWords(n);
  const cdp = await browser.newBrowserCDPSession();
  const cpu0 = await pageCpu(cdp);
  const r = await page.evaluate(openTimed, paragraphs ? inParagraphs(words) : words.join(' '));
  r.cpuMs = (await pageCpu(cdp) - cpu0) * 1000;
  await cdp.detach();
  await context.close();
  return r;
}

const median = (xs) => pct(xs, 50);

async function frameFigures(browser, server) {
  const rows = [];
  for (const [n, paras] of [[1000, false], [10000, false], [10000, true]]) rows.push(await measure(browser, server, n, paras));
  console.log('reader frame cost (headless Chromium, main-thread ms per animation frame)');
  console.log('(¶60: the script in paragraphs of 60 words; otherwise one paragraph)');
  console.log('words       build ms  frames  median  p99     >16.7ms  lag mean  lag p95  settle median ms  settle p95 ms  end word');
  for (const r of rows) {
    const lagMean = r.lags.reduce((a, b) => a + b, 0) / Math.max(1, r.lags.length);
    console.log([
      String(r.n).padEnd(11), f(r.built, 0).padEnd(9), String(r.frames.length).padEnd(7),
      f(pct(r.frames, 50)).padEnd(7), f(pct(r.frames, 99)).padEnd(7), String(r.frames.filter((x) => x > 16.7).length).padEnd(8),
      f(lagMean).padEnd(9), f(pct(r.lags, 95)).padEnd(8), f(pct(r.settles, 50), 0).padEnd(17), f(pct(r.settles, 95), 0).padEnd(14), r.at,
    ].join(' '));
  }
  const steps = plan(QUICK);
  for (const r of rows) {
    console.log(`slowest frames at ${r.n} words: ` + r.slowest.map((x) =>
      `${f(x.d, 1)} ms (step ${x.step} ${x.step >= 0 ? steps[x.step].kind : 'before'}, +${f(x.sinceStep, 0)} ms)`).join('; '));
  }
  const ratio = pct(rows[1].frames, 50) / pct(rows[0].frames, 50);
  console.log(`median frame ratio 10k / 1k words: ${f(ratio)} (goal: about 1, and under 2 ms median at 10k)`);
  for (const big of rows.slice(1)) {
    const over = big.frames.filter((x) => x > 16.7).length;
    const p99 = pct(big.frames, 99);
    console.log(`goal at ${big.n} words: no frame over 16.7 ms (${over}: ${over === 0 ? 'met' : 'not met'}), ` +
      `p99 under 8 ms (${f(p99)}: ${p99 < 8 ? 'met' : 'not met'}); the 1k-word baseline has ${rows[0].frames.filter((x) => x > 16.7).length} over and p99 ${f(pct(rows[0].frames, 99))}`);
  }

}

const os = await import('node:os');
const browser = await launchBrowser();
const server = await startStaticServer({ api: (req, res) => res.writeHead(401).end('{}') });
try {
  if (!OPEN_ONLY) await frameFigures(browser, server);

  // Opening: alternated sizes, medians; 1k words is the baseline.
  const SIZES = [['1000', 1000, false], ['10000', 10000, false], ['100000', 100000, false], ['100000 ¶60', 100000, true]];
  const opens = Object.fromEntries(SIZES.map(([k]) => [k, []]));
  const rounds = QUICK ? 1 : 3;
  for (let i = 0; i < rounds; i++) for (const [k, n, paras] of SIZES) opens[k].push(await measureOpen(browser, server, n, paras));
  console.log(`opening a script, median of ${rounds} (ms from the open to ...; ¶60: in paragraphs of 60 words, else one paragraph)`);
  console.log('words        open task  first frame  all words in  longest task  longest after the first frame  CPU ms until all in');
  for (const [k, rs] of Object.entries(opens)) {
    console.log([k.padEnd(12), f(median(rs.map((x) => x.opened)), 0).padEnd(10), f(median(rs.map((x) => x.painted)), 0).padEnd(12),
      f(median(rs.map((x) => x.complete)), 0).padEnd(13), f(median(rs.map((x) => x.longTask)), 0).padEnd(13),
      f(median(rs.map((x) => x.longAfter)), 0).padEnd(30), f(median(rs.map((x) => x.cpuMs)), 0)].join(' '));
  }
  const p10 = median(opens['10000'].map((x) => x.painted));
  const p100 = median(opens['100000'].map((x) => x.painted));
  const base = median(opens['1000'].map((x) => x.painted));
  console.log(`goal: first frame of 10k words under 300 ms (${f(p10, 0)}: ${p10 < 300 ? 'met' : 'not met'}), ` +
    `of 100k words under 2000 ms (${f(p100, 0)}: ${p100 < 2000 ? 'met' : 'not met'}); 1k-word baseline ${f(base, 0)} ms, ` +
    `ratios ${f(p10 / base)}x and ${f(p100 / base)}x`);
  console.log(`load average at the end: ${os.loadavg().map((x) => x.toFixed(2)).join(' ')} on ${os.cpus().length} cores`);
} finally {
  await browser.close();
  await server.close();
}
