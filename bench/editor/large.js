// The editor with the largest script it takes (350k words, about 2 MB, under the paste and
// text-import cap), in headless Chromium: a paste into a new script and the opening of such a
// script. For each: the time until the whole text is in the area, the longest task meanwhile
// (the long-task timing), and the longest wait of a 10 ms interval timer started before (what a
// keystroke or a paint would have waited for). A 1,000-word paste is the baseline measured in
// the same run. Never fails on figures.
//
//   node bench/editor/large.js [words]

import { launchBrowser } from '../../tests/browser/lib/browser.mjs';
import { startStaticServer } from '../../tests/browser/lib/server.mjs';
import { scriptText } from './script-text.mjs';

const LARGE = Number(process.argv[2]) || 350000;
const SMALL = 1000;
// How long one run may take before it is given up (the page still blocked).
const RUN_DEADLINE_MS = 600_000;

// Runs inside the page: pastes or opens the text and waits until it is all in the area.
async function timed({ text, how, deadline }) {
  const M = await import('/js/main.js');
  const rich = await import('/js/library/rich-text.js');
  const area = document.getElementById('edArea');
  const longest = { task: 0, gap: 0 };
  const obs = new PerformanceObserver((list) => {
    for (const e of list.getEntries()) longest.task = Math.max(longest.task, e.duration);
  });
  obs.observe({ type: 'longtask' });
  await new Promise((r) => setTimeout(r, 50));
  let last = performance.now();
  const tick = setInterval(() => {
    const now = performance.now();
    longest.gap = Math.max(longest.gap, now - last);
    last = now;
  }, 10);
  await new Promise((r) => setTimeout(r, 50));
  const t0 = performance.now();
  if (how === 'open') {
    M.editor.openEditor({ name: 'Long', rich: rich.textToHtml(text) });
  } else {
    const dt = new DataTransfer();
    dt.setData('text/plain', text);
    area.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
  }
  const call = performance.now() - t0;
  while (area.getAttribute('aria-busy') === 'true' && performance.now() - t0 < deadline) {
    await new Promise((r) => setTimeout(r, 5));
  }
  const built = performance.now() - t0;
  // A frame after the build, so its layout is in the figures.
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 100)));
  clearInterval(tick);
  obs.disconnect();
  const words = (await import('/js/editor/editor-view.js')).countAreaWords(area);
  return { call, built, task: longest.task, gap: longest.gap, words };
}

async function measure(browser, server, n, how) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.goto(server.url + '/index.html');
  if (how === 'paste') {
    await page.click('#newBtn');
    await page.click('#edArea');
  }
  const r = await page.evaluate(timed, { text: scriptText(n), how, deadline: RUN_DEADLINE_MS });
  await context.close();
  return { n, how, bytes: Buffer.byteLength(scriptText(n)), ...r };
}

const f = (x) => (Number.isFinite(x) ? Math.round(x).toString() : '—');

const browser = await launchBrowser();
const server = await startStaticServer({ api: (req, res) => res.writeHead(401).end('{}') });
try {
  const rows = [];
  for (const [n, how] of [[SMALL, 'paste'], [LARGE, 'paste'], [LARGE, 'open']]) rows.push(await measure(browser, server, n, how));
  console.log('editor: a large paste and open (headless Chromium, ms)');
  console.log('words    bytes      how    call   all in   longest task  longest timer wait  words in area');
  for (const r of rows) {
    console.log([
      String(r.n).padEnd(8), String(r.bytes).padEnd(10), r.how.padEnd(6), f(r.call).padEnd(6), f(r.built).padEnd(8),
      f(r.task).padEnd(13), f(r.gap).padEnd(19), r.words,
    ].join(' '));
  }
  console.log(`longest task, ${LARGE} / ${SMALL} words pasted: ${(rows[1].task / Math.max(1, rows[0].task)).toFixed(1)}`);
} finally {
  await browser.close();
  await server.close();
}
