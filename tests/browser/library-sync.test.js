// The workspace page's outbox against the account double: a script saved while the service
// fails waits as "not synced yet", goes out once the service answers, and a script another
// device saved appears after the next pull.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';
import { openWorkspace } from './reader/helpers.mjs';
import { createAccountService } from '../doubles/account-service/index.js';
import { poll } from '../lib/wait.mjs';

const EMAIL = 'sync@example.org';
let browser;
let server;
let svc;
before(async () => {
  svc = createAccountService();
  ({ browser, server } = await startBrowserAndServer({ api: svc.handle }));
});
after(() => stopBrowserAndServer(browser, server));

const until = (what, check) => poll(check, { what, ms: Infinity, tries: 500, every: 10 });

const metaOf = (page, name) => page.locator('#scriptList > li.script-row', { has: page.locator('.row-name', { hasText: name }) }).locator('.row-meta').textContent();
const posts = () => svc.control.log().filter((e) => e.method === 'POST' && e.path === '/api/scripts').length;

test('a script saved while the service fails syncs when it answers, and says so in the list', async () => {
  svc.control.reset();
  svc.control.addUser({ email: EMAIL, password: 'pw' });
  const { page, context, errors } = await openWorkspace(browser, server);
  // Signed in through the service's session cookie, as the app bar would report it.
  const user = await page.evaluate(async (email) => {
    const res = await fetch('/api/auth/device-login', {
      method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ email, password: 'pw', label: 'Desktop' }),
    });
    const body = await res.json();
    const me = { accountKey: 'acct_sync_0001', email: body.email };
    await window.__KV_TEST__.lib.libAccount.signedIn(me);
    return me;
  }, EMAIL);
  assert.equal(user.email, EMAIL);
  await until('the first pull', () => page.evaluate(() => window.__KV_TEST__.lib.libraryLoadState === 'ready'));

  svc.control.fault({ method: 'POST', path: '/api/scripts', status: 503, times: 1 });
  await page.evaluate(() => window.__KV_TEST__.lib.addToLibrary({ name: 'Offline edit', text: 'written while the service was down' }));
  await page.clock.runFor(400);
  await until('the refused upload', () => posts() === 1);
  await until('the row mark', async () => /not synced yet/.test(await metaOf(page, 'Offline edit')));
  assert.match(await page.textContent('#libraryCount'), /1 change waiting to sync/);

  await page.clock.runFor(2000);
  await until('the upload', () => svc.control.scripts(EMAIL).some((r) => r.name === 'Offline edit'));
  await until('the mark to go', async () => !/not synced/.test(await metaOf(page, 'Offline edit')));
  assert.equal(await page.textContent('#libraryCount'), '1 script');

  // Another device's script arrives with the next pull (the app bar re-checks on focus).
  svc.control.putScript(EMAIL, { id: 'other-device-1', name: 'From the laptop', body: JSON.stringify({ rich: null, text: 'hello from elsewhere' }), word_count: 3 });
  await page.clock.runFor(11_000);
  await page.evaluate((me) => window.__KV_TEST__.lib.libAccount.signedIn(me), user);
  await page.clock.runFor(400);
  await until('the other device’s script', async () => (await page.locator('.row-name', { hasText: 'From the laptop' }).count()) === 1);
  assert.deepEqual(errors, []);
  await context.close();
});
