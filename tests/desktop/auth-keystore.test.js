// The real binary keeps the device key in the Secret Service: auth_sign_in stores it, a new
// start finds it with auth_load, auth_sign_out removes it (and the service forgets it).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchApp } from './lib/app.mjs';
import { startKeyring } from './lib/keyring.mjs';
import { startAccountService } from '../doubles/account-service/index.js';
import { dataFolder } from '../lib/app-facts.mjs';

let keyring;
let bus;
let svc;

before(async () => {
  keyring = await startKeyring();
  bus = keyring.bus;
  svc = await startAccountService();
  svc.control.addUser({ email: 'ada@example.org', password: 'pw' });
});

after(async () => {
  await svc?.close();
  await keyring?.stop();
});

const lookup = () => keyring.lookup();

const start = async (home) => {
  if (home) fs.rmSync(path.join(home, 'control.sock'), { force: true });  // left by the run before
  const app = await launchApp({ home, env: { KV_API_BASE: svc.url, DBUS_SESSION_BUS_ADDRESS: bus.address } });
  await app.ready('main');
  return app;
};

const call = (app, cmd, args) => app.call(cmd, args);

const me = async (app) => {
  const r = await call(app, 'api_fetch', { req: { method: 'GET', path: '/api/auth/me?from=keystore-test' } });
  return r.value.status;
};

test('the key goes into the Secret Service at sign-in, is found after a restart and is gone after sign-out', async () => {
  let app = await start();
  const home = app.dir;
  try {
    const body = JSON.stringify({ email: 'ada@example.org', password: 'pw', label: 'Desktop' });
    const signIn = await call(app, 'auth_sign_in', { req: { method: 'POST', path: '/api/auth/device-login', body } });
    assert.equal(signIn.value?.status, 200, JSON.stringify(signIn));
    const user = JSON.parse(signIn.value.body);
    assert.equal(user.email, 'ada@example.org');
    assert.equal('key' in user, false, 'the page never gets the key');

    const key = lookup();
    assert.ok(key, 'the key is in the Secret Service');
    assert.equal(await me(app), 200);
    // The page may call the service on its own: the request read is the one made here.
    assert.equal(svc.log().findLast((e) => e.path === '/api/auth/me?from=keystore-test').authorization, `Bearer ${key}`, 'the proxy sends the stored key');
    const login = svc.log().find((e) => e.path === '/api/auth/device-login');
    const id = fs.readFileSync(path.join(dataFolder(home), 'installation-id'), 'utf8');
    assert.equal(JSON.parse(login.body).installation_id, id);
  } finally {
    await app.quit();
  }

  app = await start(home);
  try {
    // The workspace page loads the key itself as it starts.
    assert.deepEqual(await call(app, 'auth_load'), { value: { signedIn: true, removalPending: false, keychainError: null } });
    assert.equal(await me(app), 200);

    const key = lookup();
    const out = await call(app, 'auth_sign_out', { revoke: true });
    assert.deepEqual(out, { value: { revoked: true, keychainCleared: true, removalPending: false, error: null } });
    assert.equal(lookup(), null, 'the key is gone from the Secret Service');
    assert.equal(fs.existsSync(path.join(dataFolder(home), 'signed-out.json')), false);
    assert.equal(await me(app), 401);
    assert.equal(svc.log().find((e) => e.path === '/api/auth/device-logout').authorization, `Bearer ${key}`);
    assert.deepEqual(await call(app, 'auth_load'), { value: { signedIn: false, removalPending: false, keychainError: null } });
  } finally {
    await app.quit();
  }
});
