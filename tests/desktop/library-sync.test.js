// The real program, signed in: a script written while the account service is down waits
// as "not synced yet" and reaches the service when it is back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp } from './lib/app.mjs';
import { startKeyring } from './lib/keyring.mjs';
import { startAccountService } from '../doubles/account-service/index.js';

const EMAIL = 'ada@example.org';
let keyring;
let svc;
let app;

before(async () => {
  keyring = await startKeyring();
  svc = await startAccountService();
  svc.control.addUser({ email: EMAIL, password: 'pw' });
});

after(async () => {
  await app?.quit();
  await svc?.close();
  await keyring?.stop();
});

const rowMeta = (name) => app.eval(`
  const row = [...document.querySelectorAll('#scriptList > li.script-row')].find((li) => li.querySelector('.row-name').textContent === ${JSON.stringify(name)});
  return row ? row.querySelector('.row-meta').textContent : null;`);

test('an edit made while the service is stopped syncs when it comes back, and the list says so', async () => {
  const port = svc.port;
  app = await launchApp({ env: { KV_API_BASE: svc.url, DBUS_SESSION_BUS_ADDRESS: keyring.bus.address } });
  await app.ready('main');
  const body = JSON.stringify({ email: EMAIL, password: 'pw', label: 'Desktop' });
  const signIn = await app.eval(`return await window.__OVHOST__.core.invoke('auth_sign_in', { req: { method: 'POST', path: '/api/auth/device-login', body: ${JSON.stringify(body)} } });`);
  assert.equal(signIn.status, 200);
  const key = keyring.lookup();
  assert.ok(key);

  // The app bar re-checks on window focus and finds the account signed in.
  await app.waitFor(() => app.eval(`
    const m = await import('/js/main.js');
    if (m.lib.libAuth !== 'account') window.dispatchEvent(new Event('focus'));
    return m.lib.libAuth === 'account' && m.lib.libraryLoadState === 'ready';`), { interval: 500 });

  await svc.close();
  await app.eval(`const m = await import('/js/main.js'); m.lib.addToLibrary({ name: 'Written offline', text: 'these words were saved while the service was down' }); return true;`);
  await app.waitFor(async () => /not synced yet/.test((await rowMeta('Written offline')) || ''));
  assert.match(await app.eval(`return document.getElementById('libraryCount').textContent;`), /1 change waiting to sync/);
  await app.waitFor(() => app.eval(`const m = await import('/js/main.js'); return m.libSync.backoff >= 2000;`));

  // The service comes back on the same address, knowing the same user and device key.
  svc = await startAccountService({ port });
  svc.control.addUser({ email: EMAIL, password: 'pw' });
  svc.control.issueKey(EMAIL, { key });
  await app.waitFor(() => svc.control.scripts(EMAIL).some((r) => r.name === 'Written offline'), { timeout: 30000 });
  await app.waitFor(async () => !/not synced/.test((await rowMeta('Written offline')) || 'not synced'));
  assert.equal(await app.eval(`return document.getElementById('libraryCount').textContent;`), '1 script');
  const row = svc.control.scripts(EMAIL).find((r) => r.name === 'Written offline');
  assert.equal(JSON.parse(row.body).text, 'these words were saved while the service was down');
});
