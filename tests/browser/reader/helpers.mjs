// Opening the workspace with the developer hook and a paused clock, and a reader on a script.
import { openPage } from '../lib/browser.mjs';
import { DEADLINE_MS } from '../../lib/wait.mjs';

export const T0 = new Date('2026-03-02T09:00:00Z');

// Distinct made-up words, so a heard phrase fits one place in the script only.
export function distinctWords(n) {
  const c = ['b', 'd', 'f', 'g', 'k', 'l', 'm', 'n', 'p', 'r', 's', 't', 'v', 'z'];
  const v = ['a', 'e', 'i', 'o', 'u'];
  const out = [];
  for (let i = 0; out.length < n; i++) {
    const a = c[i % c.length] + v[Math.floor(i / c.length) % v.length];
    const b = c[Math.floor(i / (c.length * v.length)) % c.length] + v[(i * 7) % v.length];
    const d = c[(i * 3 + 5) % c.length] + 'o' + c[Math.floor(i / 70) % c.length];
    out.push(a + b + d);
  }
  return out;
}

// `clock: false` leaves the page its real clock; `contextOptions` add to the context's.
export async function openWorkspace(browser, server, { settings, init, query = '', clock = true, contextOptions = {} } = {}) {
  const seed = settings ? `localStorage.setItem('kv_settings', ${JSON.stringify(JSON.stringify(settings))});` : '';
  const opened = await openPage(browser, null, {
    init: `(() => { try { if (!sessionStorage.getItem('seeded')) { sessionStorage.setItem('seeded', '1'); ${seed} } } catch {} ${init || ''} })();`,
    contextOptions: { viewport: { width: 1180, height: 860 }, ...contextOptions },
  });
  // The clock runs from its install until the pause; installing a minute early keeps the pause
  // ahead of it on a busy machine, and no page is loaded yet to see the difference.
  if (clock) {
    await opened.page.clock.install({ time: T0.getTime() - 60_000 });
    await opened.page.clock.pauseAt(new Date(T0.getTime() + 1000));
  }
  await opened.page.goto(server.url + '/index.html?kv_dev=1' + query);
  await opened.page.waitForFunction(() => Boolean(window.__KV_TEST__ && window.__KV_TEST__.openReader));
  return opened;
}

export async function openReader(page, item) {
  const ok = await page.evaluate((it) => window.__KV_TEST__.openReader(it), item);
  if (!ok) throw new Error('reader did not open');
  await page.clock.runFor(100);
}

export const motion = (page, idx) => page.evaluate((i) => {
  const m = window.__KV_TEST__.motion();
  const at = i === undefined ? m.currentIdx : i;
  return { top: m.top, currentIdx: m.currentIdx, followReadPos: m.followReadPos, eyeY: m.eyeY, wordTop: m.wordTop(at), running: m.running, mode: m.mode };
}, idx);

export const currentWord = (page) => page.evaluate(() => {
  const doc = window.__KV_TEST__.readerDoc;
  const r = doc.querySelector('#scriptText .w.current');
  const p = document.querySelector('#previewText .w.current');
  return { reader: r ? r.dataset.i : null, preview: p ? p.dataset.i : null, text: r ? r.textContent : null };
});

// Voice runs without a speech engine: Go starts the session as the engine would once it listens.
export const stubVoiceStart = (page) => page.evaluate(async () => {
  const t = await import('/js/reader/transport-view.js');
  const cd = await import('/js/reader/countdown-view.js');
  const voiceControl = (await import('/js/main.js')).voice.control;
  Object.assign(voiceControl, { start: () => cd.withCue(() => t.beginRun('listening')), connecting: () => false, stop: () => {} });
});

// The browser's own smooth scrolling runs on real time: wait until the reader stops moving
// (four polls alike), for as long as a busy machine may take to draw the scroll (15 s).
export async function scrollSettled(page, { ms = DEADLINE_MS } = {}) {
  const end = Date.now() + ms;
  let last = null;
  let still = 0;
  while (still < 4 && Date.now() < end) {
    const top = await page.evaluate(() => window.__KV_TEST__.motion().top);
    still = top === last ? still + 1 : 0;
    last = top;
    await new Promise((r) => setTimeout(r, 40));
  }
  return last;
}

// A nudge is a smooth scroll, which the browser runs on real time: on a busy machine it may not
// have begun, or may stall for a while midway. So a test that knows where the scroll should end
// waits for the reader's top to get there (or for 15 s), and then asserts on what it reached.
export async function scrollReaches(page, target, { within = 2, ms = DEADLINE_MS } = {}) {
  const end = Date.now() + ms;
  for (;;) {
    const top = await page.evaluate(() => window.__KV_TEST__.motion().top);
    if (Math.abs(top - target) <= within || Date.now() > end) return top;
    await new Promise((r) => setTimeout(r, 20));
  }
}

// The transport's state as the page shows it: the named parts, read in the page.
export const readUi = (page, parts) => page.evaluate((names) => {
  const $ = (id) => document.getElementById(id);
  const read = {
    go: () => $('goBtn').textContent,
    label: () => $('micLabel').textContent,
    mic: () => $('micLabel').textContent,
    note: () => $('note').textContent,
    bad: () => $('note').classList.contains('bad'),
    badge: () => $('engineBadge').textContent,
    listening: () => $('micState').classList.contains('listening'),
    current: () => window.__KV_TEST__.state().currentIdx,
    running: () => window.__KV_TEST__.motion().running,
    instances: () => (window.__sr || []).length,
    cd: () => { const cd = window.__KV_TEST__.readerDoc?.getElementById('cd'); return cd ? [cd.style.display, cd.textContent] : null; },
    stats: () => [...document.querySelectorAll('#stats .ro-seg')].map((s) => s.textContent),
  };
  return Object.fromEntries(names.map((n) => [n, read[n]()]));
}, parts);
