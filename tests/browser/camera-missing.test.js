// A machine without a camera, in Chromium with access granted but no capture device: the
// reader's Record › Turn on camera and Allow camera access say that no camera was found and
// never send the user to the permission settings.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage } from './lib/browser.mjs';
import { signedOutApi, startStaticServer } from './lib/server.mjs';

let browser;
let server;
before(async () => {
  browser = await launchBrowser(['--use-fake-ui-for-media-stream']);
  server = await startStaticServer({ api: signedOutApi });
});
after(async () => {
  await browser?.close();
  await server?.close();
});

const NO_CAMERA = 'No camera found. Prompting works without one; to record, connect a webcam or capture input and try again.';

test('without a camera, turning it on says so instead of blaming access', async () => {
  const { page, context } = await openPage(browser, null);
  await page.goto(server.url + '/index.html?kv_dev=1');
  await page.waitForFunction(() => Boolean(window.__KV_TEST__ && window.__KV_TEST__.openReader));
  const devices = await page.evaluate(async () => (await navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === 'videoinput').length);
  assert.equal(devices, 0, 'this browser has no camera');
  await page.evaluate(() => window.__KV_TEST__.openReader({ name: 'No camera', text: 'one two three' }));
  await page.click('#recordSetupBtn');
  await page.waitForFunction(() => document.getElementById('recordStudio').open);
  await page.click('#studioEnableCamera');
  await page.waitForFunction(() => document.getElementById('camHint').textContent === 'no camera found', null, { timeout: 30000 });
  await page.waitForFunction((t) => document.getElementById('recordStatus').textContent === t, NO_CAMERA, { timeout: 30000 });
  await page.evaluate(() => document.getElementById('recordStudio').close());
  await page.evaluate(() => document.getElementById('camPermBtn').click());
  await page.waitForFunction((t) => document.getElementById('note').textContent === t, NO_CAMERA, { timeout: 30000 });
  await context.close();
});
