// The overlay window's page on its own, with a stand-in framework global: what it paints for
// the workspace's messages, and that it does nothing without the framework.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openPage } from './lib/browser.mjs';
import { startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';
import { pauseAhead } from './lib/pause-clock.mjs';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
let server, browser;
before(async () => {
  ({ browser, server } = await startBrowserAndServer({ root: REPO }));
});
after(() => stopBrowserAndServer(browser, server));

const init = () => {
  window.__sent = [];
  window.__listeners = {};
  window.__deliver = (event, payload) => { for (const h of window.__listeners[event] || []) h({ event, payload, source: 'main' }); };
  window.__OVHOST__ = {
    core: { invoke: async () => ({ x: 0, y: 0, width: 800, height: 600, inner_width: 800, inner_height: 570, visible: true, decorated: true, focused: false }) },
    event: {
      emitTo: async (target, event, payload) => { window.__sent.push([target, event, payload]); },
      listen: async (event, h) => { (window.__listeners[event] ||= []).push(h); return () => {}; },
    },
  };
};

async function overlayPage() {
  const { page, context, errors } = await openPage(browser, null, { init });
  await page.clock.install({ time: 1_000_000 });
  await page.goto(`${server.url}/app/overlay.html`);
  await pauseAhead(page, { atLeast: 1_005_000 });
  return { page, context, errors, deliver: (e, p) => page.evaluate(([e, p]) => window.__deliver(e, p), [e, p]) };
}

test('without the framework global the page only shows its idle message', async () => {
  const { page, context, errors } = await openPage(browser, `${server.url}/app/overlay.html`);
  await page.waitForLoadState('load');
  assert.equal(await page.textContent('#kv-idle'), 'Waiting for script…');
  assert.equal(await page.title(), 'Orlavoce — On Air');
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('scriptText')).fontWeight), '500');
  assert.deepEqual(errors, []);
  await context.close();
});

test('at load it asks for the camera and reports its own viewport; it stays quiet until a script arrives', async () => {
  const { page, context } = await overlayPage();
  const sent = await page.evaluate(() => window.__sent.map(([t, e]) => `${t} ${e}`));
  assert.ok(sent.includes('main kv:cam-need'));
  assert.ok(!sent.includes('main kv:overlay-tick'));
  const geom = await page.evaluate(() => window.__sent.find(([, e]) => e === 'kv:overlay-geom')[2]);
  assert.equal(geom.inner_width, await page.evaluate(() => innerWidth));
  assert.equal(geom.width, 800);
  await context.close();
});

test('frames paint the n-th word span, a document resets the shown word, styles keep the page\'s classes', async () => {
  const { page, context, deliver, errors } = await overlayPage();
  // A frame before any document paints nothing.
  await deliver('kv:frame', { top: 0, idx: 2 });
  // A stand-alone dash between words is not a word span: the third span is word 2.
  const html = '<p><span class="w" data-i="0">one </span><span class="w" data-i="1">two </span>— <span class="w" data-i="2">three </span><span class="w" data-i="3">four</span></p>';
  await deliver('kv:doc', { html });
  await deliver('kv:style', { rootCss: '--fs: 70px;', bodyClass: 'cam mirror', scriptClass: 'caps dp', eyeCol: '#ff0000', camId: '' });
  await deliver('kv:frame', { top: 0, idx: 2 });
  const marks = () => page.evaluate(() => [...document.querySelectorAll('#scriptText .w')].map((s) => s.className.replace('w', '').trim() || '-'));
  assert.deepEqual(await marks(), ['spoken', 'spoken', 'current', '-']);
  await deliver('kv:frame', { top: 0, idx: 3 });
  assert.deepEqual(await marks(), ['spoken', 'spoken', 'spoken', 'current']);
  const state = await page.evaluate(() => ({
    body: document.body.className,
    script: document.getElementById('scriptText').className,
    fs: document.documentElement.style.getPropertyValue('--fs').trim(),
    eye: document.getElementById('eyeline').style.getPropertyValue('--eyecol'),
    feed: getComputedStyle(document.getElementById('camFeed')).display,
    idle: getComputedStyle(document.getElementById('kv-idle')).display,
  }));
  // "cam" before any camera frame plays leaves the feed hidden.
  assert.deepEqual(state, { body: 'cam mirror kv-live kv-nocam', script: 'caps dp', fs: '70px', eye: '#ff0000', feed: 'none', idle: 'none' });
  // A new document starts over: the first paint covers every span.
  await deliver('kv:doc', { html: html.replaceAll('spoken', '') });
  await page.evaluate(() => document.querySelectorAll('#scriptText .w')[3].classList.add('current'));
  await deliver('kv:frame', { top: 0, idx: 0 });
  assert.deepEqual(await marks(), ['current', '-', '-', '-']);
  // Ticks are sent on every frame while the workspace asks for them, and stop a second after
  // its last ask: a script shown at rest sends none.
  const ticks = () => page.evaluate(() => window.__sent.filter(([, e]) => e === 'kv:overlay-tick').length);
  await page.clock.runFor(1500);
  const atRest = await ticks();
  await page.clock.runFor(500);
  assert.equal(await ticks(), atRest);
  await deliver('kv:ticks-wanted', {});
  await page.clock.runFor(50);
  assert.ok((await ticks()) >= atRest + 2);
  await page.clock.runFor(1100);
  const held = await ticks();
  await page.clock.runFor(500);
  assert.equal(await ticks(), held);
  await deliver('kv:cd', { show: true, text: '3' });
  assert.deepEqual(await page.evaluate(() => [document.getElementById('cd').style.display, document.getElementById('cd').textContent]), ['flex', '3']);
  await deliver('kv:cd', { show: false });
  assert.deepEqual(await page.evaluate(() => [document.getElementById('cd').style.display, document.getElementById('cd').textContent]), ['none', '']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a window given few frames eases by the time between them: one frame 200 ms on is about where 60 Hz frames would be', async () => {
  const { page, context, deliver, errors } = await overlayPage();
  const html = `<p>${Array.from({ length: 400 }, (_, i) => `<span class="w" data-i="${i}">word${i} </span>`).join('')}</p>`;
  await deliver('kv:doc', { html });
  await deliver('kv:style', { rootCss: '--fs: 52px;', bodyClass: '', scriptClass: '', eyeCol: '', camId: '' });
  await deliver('kv:frame', { top: 0, idx: 0 });
  await page.clock.runFor(500);
  const top = () => page.evaluate(() => document.getElementById('scrollArea').scrollTop);
  // From here the compositor gives this window a frame every 200 ms, as a loaded machine did.
  await page.evaluate(() => { window.requestAnimationFrame = (cb) => setTimeout(() => cb(performance.now()), 200); });
  await deliver('kv:frame', { top: 200, idx: 10 });
  await page.clock.runFor(200);
  const first = await top();
  // Twelve frames at 60 Hz leave under 1 % of the way; one frame taking 35 % of it fell behind.
  assert.ok(first >= 197 && first <= 200, `one frame 200 ms on: ${first}`);
  await page.clock.runFor(400);
  assert.equal(await top(), 200);
  assert.deepEqual(errors, []);
  await context.close();
});
