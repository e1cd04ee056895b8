// A web view left with a web build's service worker and caches: the workspace removes both as
// it starts, so its next start loads the current files, and it tells the retiring worker it is
// current, so the worker does not reload it (it may be recording).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';

// The old web build's worker: serves a stale file, and when asked to retire, asks each page
// whether it is current and reloads the ones that do not say so within a second.
const OLD_WORKER = `
self.addEventListener('install', (e) => { self.skipWaiting(); e.waitUntil(caches.open('web-v1').then((c) => c.put('/old.txt', new Response('old')))); });
self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));
self.addEventListener('fetch', (e) => {
  if (new URL(e.request.url).pathname === '/probe.txt') e.respondWith(new Response('from the old worker'));
});
self.addEventListener('message', (e) => {
  if (e.data !== 'retire') return;
  e.waitUntil(self.clients.matchAll({ type: 'window' }).then((list) => Promise.all(list.map((client) => new Promise((resolve) => {
    const ch = new MessageChannel();
    const timer = setTimeout(() => { client.navigate(client.url); resolve(); }, 1000);
    ch.port1.onmessage = (m) => { clearTimeout(timer); client.postMessage({ type: 'answered', data: m.data }); resolve(); };
    client.postMessage({ type: 'orlavoce-sw-retire' }, [ch.port2]);
  })))));
});
`;

let browser;
let server;
before(async () => ({ browser, server } = await startBrowserAndServer({
    files: { '/sw.js': OLD_WORKER, '/probe.txt': 'current', '/web-build.html': '<!doctype html><title>web build</title>' },
    api: (req, res) => res.writeHead(401, { 'content-type': 'application/json' }).end('{}'),
  })));
after(() => stopBrowserAndServer(browser, server));

test('the workspace removes a web build\'s worker and caches, and answers the retiring worker', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  // what a web build of the same origin left behind
  await page.goto(server.url + '/web-build.html');
  await page.evaluate(async () => {
    await navigator.serviceWorker.register('/sw.js');
    await navigator.serviceWorker.ready;
  });
  await page.reload();
  assert.equal(await page.evaluate(async () => (await fetch('/probe.txt')).text()), 'from the old worker');

  // the workspace starts under the old worker
  await page.goto(server.url + '/index.html');
  await page.waitForFunction(async () => Boolean((await import('/js/shell/sign-out.js')).signOutSteps.installed()));
  await page.waitForFunction(async () => (await navigator.serviceWorker.getRegistrations()).length === 0 && (await caches.keys()).length === 0);
  assert.equal(await page.evaluate(() => Boolean(navigator.serviceWorker.controller)), true, 'still controlled until it closes');

  // the retiring worker asks; the page says it is current and is not reloaded
  const answer = await page.evaluate(() => new Promise((resolve) => {
    window.__stays = true;
    navigator.serviceWorker.addEventListener('message', (e) => { if (e.data && e.data.type === 'answered') resolve(e.data.data); });
    navigator.serviceWorker.controller.postMessage('retire');
  }));
  assert.deepEqual(answer, { current: true });
  assert.equal(await page.evaluate(() => window.__stays), true);

  // its next start loads the current files
  await page.reload();
  await page.waitForFunction(async () => Boolean((await import('/js/shell/sign-out.js')).signOutSteps.installed()));
  assert.equal(await page.evaluate(() => Boolean(navigator.serviceWorker.controller)), false);
  assert.equal(await page.evaluate(async () => (await fetch('/probe.txt')).text()), 'current');
  assert.deepEqual(errors, []);
  await context.close();
});
