// Editor typing cost in headless Chromium after a paste of 1k and 10k words: the
// main-thread time of one typed character up to the next frame, with the page's
// debounced count, and the cost of one count of the area (the page's text-node
// walk, with the layout-bound innerText count as the baseline measured in the
// same run). Prints figures and the 10k/1k ratios. Never fails on figures.
//
//   node bench/editor/run.js

import { launchBrowser } from '../../tests/browser/lib/browser.mjs';
import { startStaticServer } from '../../tests/browser/lib/server.mjs';
import { distinctWords } from '../../tests/browser/reader/helpers.mjs';

const KEYS = 60;

async function drive({ text, keys }) {
  const view = await import('/js/editor/editor-view.js');
  const area = document.getElementById('edArea');
  const dt = new DataTransfer();
  dt.setData('text/plain', text);
  area.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
  await new Promise((r) => setTimeout(r, 800));
  const nextFrameDone = () => new Promise((resolve) => {
    requestAnimationFrame(() => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => resolve();
      ch.port2.postMessage(0);
    });
  });
  const typing = [];
  for (let i = 0; i < keys; i++) {
    const t = performance.now();
    document.execCommand('insertText', false, i % 6 === 5 ? ' ' : 'x');
    await nextFrameDone();
    typing.push(performance.now() - t);
  }
  const walk = [];
  const inner = [];
  for (let i = 0; i < 20; i++) {
    let t = performance.now();
    view.countAreaWords(area);
    walk.push(performance.now() - t);
    document.execCommand('insertText', false, 'y');
    t = performance.now();
    if (!(area.innerText.match(/\S+/g) || []).length) break;
    inner.push(performance.now() - t);
    document.execCommand('insertText', false, 'y');
  }
  return { typing, walk, inner };
}

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const f = (x, d = 2) => (Number.isFinite(x) ? x.toFixed(d) : '—');

async function measure(browser, server, n) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.goto(server.url + '/index.html');
  await page.click('#newBtn');
  await page.click('#edArea');
  const words = distinctWords(n);
  const text = words.map((w, i) => (i % 100 === 99 ? w + '\n\n' : w + ' ')).join('');
  const r = await page.evaluate(drive, { text, keys: KEYS });
  await context.close();
  return { n, ...r };
}

const browser = await launchBrowser();
const server = await startStaticServer({ api: (req, res) => res.writeHead(401).end('{}') });
try {
  const rows = [];
  for (const n of [1000, 10000]) rows.push(await measure(browser, server, n));
  console.log('editor typing after a paste (headless Chromium, main-thread ms)');
  console.log('words   key median  key p95  count walk median  innerText median');
  for (const r of rows) {
    console.log([
      String(r.n).padEnd(7), f(pct(r.typing, 50)).padEnd(11), f(pct(r.typing, 95)).padEnd(8),
      f(pct(r.walk, 50)).padEnd(18), f(pct(r.inner, 50)),
    ].join(' '));
  }
  console.log(`key median ratio 10k / 1k: ${f(pct(rows[1].typing, 50) / pct(rows[0].typing, 50))}`);
  console.log(`count at 10k, walk / innerText: ${f(pct(rows[1].walk, 50) / pct(rows[1].inner, 50))}`);
} finally {
  await browser.close();
  await server.close();
}
