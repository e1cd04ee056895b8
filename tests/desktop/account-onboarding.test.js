// The real program as a new user meets it: the first start shows the welcome over the sign-in
// screen and, once signed in, walks through the setup once and a second start does not; Account opens the website through the one-time
// hand-off in the system opener (the test build's opener log), and no link leaves the workspace.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchApp } from './lib/app.mjs';
import { startKeyring } from './lib/keyring.mjs';
import { startAccountService } from '../doubles/account-service/index.js';
import { VERSION } from '../lib/app-facts.mjs';

let keyring;
let svc;

before(async () => {
  keyring = await startKeyring();
  svc = await startAccountService();
  svc.control.addUser({ email: 'ada@example.org', password: 'pw', emailVerified: true });
});

after(async () => {
  await svc?.close();
  await keyring?.stop();
});

const start = async (home) => {
  if (home) fs.rmSync(path.join(home, 'control.sock'), { force: true });
  const app = await launchApp({ home, env: { KV_API_BASE: svc.url, DBUS_SESSION_BUS_ADDRESS: keyring.bus.address } });
  await app.ready('main');
  return app;
};

const setup = (app) => app.eval(`
  const D = window.__KV_DESKTOP__;
  const shown = (n) => Boolean(n && !n.hidden && getComputedStyle(n).display !== 'none');
  return {
    step: D.onboarding ? D.onboarding.step() : null,
    title: D.onboarding ? D.onboarding.title() : null,
    layer: shown(document.getElementById('kv-onboarding')) || shown(document.getElementById('kv-ob-callout')),
    auth: shown(document.getElementById('kv-auth')),
    form: Boolean(document.getElementById('kv-a-go')),
    record: JSON.parse(localStorage.getItem('kv_onboarding') || 'null'),
    href: location.href,
  };
`);

test('first start: sign in, the setup once, the website through the hand-off; a second start shows no setup', async () => {
  let app = await start();
  const home = app.dir;
  try {
    await app.waitFor(async () => (await setup(app)).form && (await setup(app)).title === 'A teleprompter that follows your voice.');
    let s = await setup(app);
    assert.equal(s.auth, true, 'the welcome sits over the sign-in screen');
    assert.equal(s.step, -1);
    assert.equal(await app.eval(`return document.getElementById('kv-ob-next').textContent`), 'Sign in');
    const page = s.href;
    await app.eval(`document.getElementById('kv-ob-next').click(); return true;`);
    s = await setup(app);
    assert.equal(s.layer, false, 'Sign in hands over to the form');
    assert.deepEqual(s.record, { step: 0, done: false, signedIn: false });

    await app.eval(`
      document.getElementById('kv-a-email').value = 'ada@example.org';
      document.getElementById('kv-a-pass').value = 'pw';
      document.getElementById('kv-a-go').click();
      return true;`);
    await app.waitFor(async () => (await setup(app)).title === 'You’re signed in.');
    s = await setup(app);
    assert.equal(s.auth, false);
    assert.equal(s.step, 0);

    // The Account link opens the panel; its settings button opens the website signed in.
    await app.eval(`document.getElementById('kv-ob-later').click(); document.getElementById('abAccount').click(); return true;`);
    await app.waitFor(() => app.eval(`return document.getElementById('kv-ac-sub')?.textContent === 'ada@example.org'`));
    await app.eval(`document.getElementById('kv-ac-settings').click(); return true;`);
    const handoff = await app.waitFor(() => app.openerLog().find((u) => u.includes('/auth/handoff')));
    assert.match(handoff, new RegExp(`^${svc.url.replace(/[.]/g, '\\.')}/auth/handoff\\?code=[\\w-]+&dest=%2Faccount%2Fsettings$`));
    assert.equal(svc.log().filter((r) => r.path === '/api/auth/handoff').length, 1);
    const key = keyring.lookup();
    assert.ok(key);
    assert.equal(app.openerLog().some((u) => u.includes(key.trim())), false, 'the device key never goes into an address');
    await app.eval(`document.getElementById('kv-ac-close').click(); document.querySelector('#appbar a.brand').click(); document.querySelector('#appbar a.ab-help').click(); return true;`);
    await app.waitFor(() => app.openerLog().includes(`${svc.url}/help`));
    assert.ok(app.openerLog().includes(`${svc.url}/`));
    assert.equal((await setup(app)).href, page, 'the workspace stays where it is');

    // The setup again from its welcome (as Help › Run Setup Again), skipped to the end.
    await app.eval(`window.__KV_DESKTOP__.startOnboarding(); return true;`);
    await app.waitFor(async () => (await setup(app)).step === -1);
    await app.eval(`document.getElementById('kv-ob-next').click(); return true;`);
    await app.waitFor(async () => (await setup(app)).title === 'You’re signed in.');
    await app.eval(`document.getElementById('kv-ob-next').click(); return true;`);
    for (let step = 1; step < 7; step++) {
      await app.waitFor(() => app.eval(`
        if (window.__KV_DESKTOP__.onboarding.step() !== ${step}) return false;
        const b = document.querySelector('#kv-ob-callout #kv-ob-skip') || document.querySelector('#kv-onboarding #kv-ob-skip');
        if (!b) return false;
        b.click();
        return true;`), { timeout: 20000 });
    }
    await app.waitFor(async () => (await setup(app)).record?.done === true);
    s = await setup(app);
    assert.deepEqual(s.record, { step: 7, done: true, version: VERSION });
    assert.equal(s.layer, false);
  } finally {
    await app.quit();
  }

  app = await start(home);
  try {
    await app.waitFor(() => app.eval(`return document.getElementById('kv-auth')?.hidden && !document.getElementById('abAccount').hidden && Array.isArray(window.__KV_DESKTOP__.launchArgs)`));
    await app.eval(`await new Promise((r) => setTimeout(r, 1000)); return true;`);
    const s = await setup(app);
    assert.equal(s.layer, false, 'a finished setup does not come back');
    assert.equal(s.step, -1);
  } finally {
    await app.quit();
  }
});
