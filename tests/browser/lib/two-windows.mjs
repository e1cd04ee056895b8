// The workspace page and the overlay window's page in one browser, joined by a stand-in for the
// framework's page global: invoke answers from a table, emitTo is carried to the other page in
// order, and both pages' events are kept for the tests to read.
import { pauseAhead } from './pause-clock.mjs';
import { DEADLINE_MS, poll } from '../../lib/wait.mjs';

export const FAKE_BOUNDS = { x: 40, y: 30, width: 1000, height: 680, inner_width: 1000, inner_height: 650, visible: true, decorated: true, focused: false };

function hostInit(label) {
  window.__calls = [];
  window.__listeners = {};
  window.__answers = {};
  const invoke = async (cmd, args) => {
    window.__calls.push([cmd, args ?? null]);
    const a = window.__answers[cmd];
    if (a && a.error) throw a.error;
    return a ? a.value : null;
  };
  window.__deliver = (event, payload, source) => {
    for (const h of window.__listeners[event] || []) h({ event, id: 0, payload, source });
  };
  window.__OVHOST_INTERNALS__ = { postMessage: async () => ({ ok: true, value: null }), deliver: window.__deliver };
  window.__OVHOST__ = {
    core: { invoke },
    event: {
      emitTo: async (target, event, payload) => window.__bridgeOut(target, event, payload ?? null),
      listen: async (event, h) => {
        (window.__listeners[event] ||= []).push(h);
        return () => {};
      },
    },
  };
  window.__label = label;
}

const START = 1_000_000;

export async function openTwoWindows(browser, baseUrl, { mainPath, clock = true, bounds = FAKE_BOUNDS } = {}) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  const main = await context.newPage();
  const overlay = await context.newPage();
  await overlay.setViewportSize({ width: 1000, height: 650 });
  const errors = [];
  const sent = { main: [], overlay: [] }; // events delivered to each page, in order
  const pages = { main, overlay };
  const chains = { main: Promise.resolve(), overlay: Promise.resolve() };
  const blocked = new Set(); // event names dropped in transit (e.g. the ticks of a hidden window)
  const label = new Map([[main, 'main'], [overlay, 'overlay']]);
  for (const page of [main, overlay]) {
    page.on('pageerror', (e) => errors.push(`${label.get(page)}: ${e}`));
    await page.exposeBinding('__bridgeOut', ({ page: from }, target, event, payload) => {
      const to = pages[target];
      if (!to || blocked.has(event)) return;
      sent[target].push({ event, payload, source: label.get(from) });
      chains[target] = chains[target].then(() => to.evaluate(([e, p, s]) => window.__deliver(e, p, s), [event, payload, label.get(from)])).catch(() => {});
      return chains[target];
    });
    await page.addInitScript(hostInit, label.get(page));
    await page.addInitScript((b) => {
      window.__answers.overlay_bounds = { value: b };
      window.__answers.overlay_show = { value: b };
    }, bounds);
  }
  if (clock) await context.clock.install({ time: START });
  await overlay.goto(`${baseUrl}/app/overlay.html`);
  await main.goto(`${baseUrl}${mainPath}`);
  await main.waitForFunction(() => window.ready === true);
  // From here on time moves only when a test moves it (one clock for both pages). The clock ran
  // while the pages loaded, which on a busy machine can take past the usual pause point.
  if (clock) await pauseAhead(main, { atLeast: START + 10_000 });
  const settle = async () => {
    for (let i = 0; i < 3; i++) {
      await chains.main;
      await chains.overlay;
      await new Promise((r) => setTimeout(r, 10));
    }
  };
  // An event a page sends reaches this process through the browser on real time, after the
  // delivery chains settle() waits on may already be empty: a test that expects one waits for it.
  const until = async (met, what, { ms = DEADLINE_MS } = {}) => {
    await poll(async () => { await settle(); return met(); }, { what, ms, every: 20 });
    await settle(); // and whatever the last event set off has reached its page
  };
  const events = (target, name) => sent[target].filter((e) => !name || e.event === name);
  const calls = (page, cmd) => page.evaluate((c) => window.__calls.filter(([n]) => !c || n === c), cmd);
    const block = (event, on = true) => (on ? blocked.add(event) : blocked.delete(event));
  return { context, main, overlay, errors, sent, settle, until, events, calls, block, close: () => context.close() };
}
