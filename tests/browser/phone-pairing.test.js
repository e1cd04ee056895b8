// Phone pairing in Chromium against the account-service double: the workspace pairs, a second
// page opens the private link as the phone, and the phone's buttons drive the reader.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './lib/browser.mjs';
import { startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';
import { createAccountService } from '../doubles/account-service/index.js';
import { distinctWords, scrollSettled } from './reader/helpers.mjs';
import { poll } from '../lib/wait.mjs';

const ADA = { email: 'ada@example.org', password: 'pw', name: 'Ada' };
const TEXT = distinctWords(900).join(' ');

let browser;
let server;
let svc;
before(async () => {
  svc = createAccountService();
  ({ browser, server } = await startBrowserAndServer({ api: svc.handle }));
});
after(() => stopBrowserAndServer(browser, server));

async function signedInWorkspace() {
  svc.control.reset();
  svc.control.addUser(ADA);
  const opened = await openPage(browser, null, { contextOptions: { viewport: { width: 1180, height: 860 } } });
  const { page } = opened;
  await page.goto(server.url + '/index.html?kv_dev=1');
  await page.waitForFunction(() => Boolean(window.__KV_TEST__ && window.__KV_TEST__.openReader));
  // the browser's session cookie is what the service knows this page by
  const login = await page.evaluate(async (u) => (await fetch('/api/auth/device-login', {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ email: u.email, password: u.password }),
  })).status, ADA);
  assert.equal(login, 200);
  return opened;
}

const workspace = (page) => page.evaluate(() => ({
  status: document.getElementById('remotePairStatus').textContent,
  link: document.getElementById('remotePairLink').value,
  details: !document.getElementById('remotePairDetails').hidden,
  trust: document.getElementById('remotePairTrust')?.textContent ?? '',
  pairDisabled: document.getElementById('pairRemoteBtn').disabled,
  running: window.__KV_TEST__.motion().running,
  top: window.__KV_TEST__.motion().top,
  url: location.href,
}));

const until = (fn, what, ms = 10_000) => poll(fn, { what, ms, every: 25 });

const phoneText = (phone) => phone.evaluate(() => document.getElementById('readerState').textContent);

test('a second page pairs as the phone; its buttons start, pause, nudge and restart the reader', async () => {
  const { page, context, errors } = await signedInWorkspace();
  assert.equal(await page.evaluate((text) => window.__KV_TEST__.openReader({ id: 's1', name: 'Talk', text }), TEXT), true);
  await page.evaluate(() => document.querySelector('#modeSeg button[data-mode="auto"]').click());

  // "Use this phone as a controller" pairs here: the workspace stays where it is
  const before = page.url();
  await page.click('#customizeBtn');
  await page.click('button[data-pane="pane-workspace"]');
  await page.click('#usePhoneLink');
  await page.waitForFunction(() => document.getElementById('remotePairStatus').textContent.startsWith('Pairing is active.'));
  let w = await workspace(page);
  assert.equal(w.url, before);
  assert.equal(w.details, true);
  assert.match(w.trust, /pair on a network you trust/);
  assert.equal(w.pairDisabled, true);
  assert.equal(w.status, 'Pairing is active. Keep this device open. Allow the microphone here before starting it remotely.');
  const link = new URL(w.link);
  assert.equal(link.origin + link.pathname, server.url + '/remote');
  assert.match(link.hash, /^#room=rm_[\w-]+&key=OV-[\w-]+$/);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'remotePairLink');
  // the same link as a QR code, beside the text
  await page.waitForSelector('#remotePairQr svg path');
  if (process.env.OV_SCREENSHOTS) await page.locator('#grp-phone').screenshot({ path: `${process.env.OV_SCREENSHOTS}/pairing-qr.png` });
  const qr = await page.evaluate(() => {
    const box = document.getElementById('remotePairQr');
    const svg = box.querySelector('svg');
    const [, , w, h] = svg.getAttribute('viewBox').split(' ').map(Number);
    const q = box.getBoundingClientRect();
    const t = document.getElementById('remotePairLink').getBoundingClientRect();
    return { group: Math.round(document.getElementById('grp-phone').getBoundingClientRect().width), text: box.dataset.text, w, h, squares: svg.querySelector('path').getAttribute('d').split('M').length - 1,
      beside: q.left >= t.right && q.top < t.bottom + 40, size: [Math.round(q.width), Math.round(q.height)], label: svg.getAttribute('aria-label') };
  });
  assert.equal(qr.text, w.link);
  assert.equal(qr.w, qr.h);
  assert.ok(qr.w >= 21 + 8 && qr.squares > 100, JSON.stringify(qr));
  assert.equal(qr.beside, true, JSON.stringify(qr));
  assert.deepEqual(qr.size, [132, 132]);
  assert.match(qr.label, /^QR code of the private link/);


  // the phone: its own browser, nothing shared with the workspace but the link
  const phoneCtx = await browser.newContext({ viewport: { width: 390, height: 760 }, hasTouch: true, isMobile: true });
  const phone = await phoneCtx.newPage();
  const phoneErrors = [];
  phone.on('pageerror', (e) => phoneErrors.push(String(e)));
  await phone.goto(w.link);
  await phone.waitForFunction(() => document.getElementById('readerState').textContent.startsWith('Connected · Paused'));
  assert.equal(await phoneText(phone), 'Connected · Paused · Auto-scroll · 0% read');

  await phone.click('#cmdPlay');
  await page.waitForFunction(() => window.__KV_TEST__.motion().running === true);
  await phone.waitForFunction(() => document.getElementById('readerState').textContent.startsWith('Connected · Running'));
  await phone.click('#cmdPause');
  await page.waitForFunction(() => window.__KV_TEST__.motion().running === false);

  const top0 = await scrollSettled(page);
  await phone.click('#cmdDown');
  await page.waitForFunction((t) => window.__KV_TEST__.motion().top > t + 100, top0);
  const top1 = await scrollSettled(page);
  const height = await page.evaluate(() => window.__KV_TEST__.readerDoc.defaultView.innerHeight);
  assert.ok(Math.abs(top1 - top0 - 0.8 * height) < 2, `one nudge is 80% of the reader's height: ${top0} → ${top1}, ${height}`);
  await phone.click('#cmdUp');
  await page.waitForFunction((t) => window.__KV_TEST__.motion().top < t - 100, top1);
  await phone.click('#cmdDown');
  await page.waitForFunction((t) => window.__KV_TEST__.motion().top > t - 1, top1);
  await scrollSettled(page);
  await phone.click('#cmdRestart');
  await page.waitForFunction(() => window.__KV_TEST__.motion().top === 0);
  assert.equal(await page.evaluate(() => window.__KV_TEST__.state().currentIdx), 0);

  // ending on the workspace ends it for the phone
  await page.evaluate(() => document.getElementById('endRemoteBtn').click());
  w = await workspace(page);
  assert.equal(w.status, 'Pairing ended.');
  assert.equal(w.details, false);
  assert.equal(w.link, '');
  assert.equal(await page.evaluate(() => document.getElementById('remotePairQr').childElementCount), 0, 'no code for an ended pairing');
  assert.equal(w.pairDisabled, false);
  await phone.waitForFunction(() => document.getElementById('readerState').textContent.startsWith('This pairing has ended.'));
  assert.equal(await phone.evaluate(() => document.getElementById('cmdPlay').disabled), true);
  const deletes = svc.log().filter((e) => e.method === 'DELETE' && e.path.startsWith('/api/remote/'));
  assert.equal(deletes.length, 1);

  // the keys travelled only in headers, never in a request's address
  const hostKey = svc.log().find((e) => e.method === 'POST' && /^\/api\/remote\/rm_/.test(e.path)).authorization.slice('Bearer OV-'.length);
  assert.ok(svc.log().every((e) => !e.path.includes(hostKey) && !e.path.includes(link.hash.split('key=OV-')[1])));
  assert.deepEqual(errors, []);
  assert.deepEqual(phoneErrors, []);
  await phoneCtx.close();
  await context.close();
});

test('commands sent while the library is showing are used up, and the phone is told the reader is not open', async () => {
  const { page, context } = await signedInWorkspace();
  await page.evaluate(() => document.getElementById('pairRemoteBtn').click());
  await page.waitForFunction(() => document.getElementById('remotePairStatus').textContent.startsWith('Pairing is active.'));
  const { link } = await workspace(page);
  const phoneCtx = await browser.newContext();
  const phone = await phoneCtx.newPage();
  await phone.goto(link);
  await phone.waitForFunction(() => document.getElementById('readerState').textContent.startsWith('Connected. Open a script'));
  assert.equal(await phone.evaluate(() => document.getElementById('cmdPlay').disabled), true);
  // a command sent anyway (as from an older page) is consumed, not kept for later
  const id = new URL(link).hash.match(/room=([^&]+)/)[1];
  svc.control.remoteCommand(id, 'play');
  await until(() => svc.log().some((e) => e.method === 'GET' && e.path.endsWith('?after=1')), 'the page counted past the command');
  await page.evaluate(() => window.__KV_TEST__.openReader({ id: 's2', name: 'Later', text: 'one two three four' }));
  await phone.waitForFunction(() => document.getElementById('readerState').textContent.startsWith('Connected · Paused'));
  assert.equal((await workspace(page)).running, false, 'the old play never ran');
  await phoneCtx.close();
  await context.close();
});

test('a page without the link, and a link whose pairing has gone, tell the phone what to do', async () => {
  const phoneCtx = await browser.newContext();
  const phone = await phoneCtx.newPage();
  await phone.goto(server.url + '/remote');
  assert.match(await phoneText(phone), /^This page needs the private link from Orlavoce\./);
  await phone.goto(server.url + '/remote#room=rm_nosuchpairing&key=OV-aaaaaaaaaaaaaaaaaaaa');
  await phone.reload();
  await phone.waitForFunction(() => document.getElementById('readerState').textContent.startsWith('This pairing has ended.'));
  assert.equal(await phoneText(phone), 'This pairing has ended. Pair again in Orlavoce on the reading device.');
  await phoneCtx.close();
});
