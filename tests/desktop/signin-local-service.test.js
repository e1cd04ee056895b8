// A new user's first run against the real local account service, all through the page: sign up,
// confirm with "Resend email", write a script, start again still signed in, sign out.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchApp } from './lib/app.mjs';
import { startKeyring } from './lib/keyring.mjs';
import { startLocalAccountService } from './lib/local-services.mjs';

let keyring;
let svc;
let app;
before(async () => {
  keyring = await startKeyring();
  svc = await startLocalAccountService();
});
after(async () => {
  await app?.quit();
  await svc?.stop();
  await keyring?.stop();
});

const start = async (home) => {
  if (home) fs.rmSync(path.join(home, 'control.sock'), { force: true }); // left by the run before
  app = await launchApp({ home, env: { KV_API_BASE: svc.url, DBUS_SESSION_BUS_ADDRESS: keyring.bus.address } });
  await app.ready('main');
  return app;
};

// What the sign-in screen shows: its card's kind, message line and whether it covers the page.
const screen = () => app.eval(`
  const s = document.getElementById('kv-auth');
  const lib = (await import('/js/main.js')).lib;
  return {
    covered: !!s && !s.hidden,
    form: document.getElementById('kv-a-pass') ? (document.getElementById('kv-a-name') ? 'signup' : 'signin')
      : document.getElementById('kv-a-continue') ? 'unverified' : null,
    msg: document.getElementById('kv-a-msg')?.textContent ?? null,
    libAuth: lib.libAuth,
    names: lib.library.map((i) => i.name),
  };`);

const click = (id) => app.eval(`document.getElementById(${JSON.stringify(id)}).click(); return true;`);

test('sign up, confirm, write a script, start again signed in, sign out', async () => {
  await start();
  const home = app.dir;
  await app.waitFor(async () => (await screen()).form === 'signin');
  await click('kv-a-swap');
  await app.waitFor(async () => (await screen()).form === 'signup');
  await app.eval(`
    const set = (id, v) => { const n = document.getElementById(id); n.value = v; n.dispatchEvent(new Event('input', { bubbles: true })); };
    set('kv-a-name', 'Ada');
    set('kv-a-email', 'ada@example.org');
    set('kv-a-pass', 'correct horse battery');
    const c = document.getElementById('kv-a-consent');
    c.checked = true;
    c.dispatchEvent(new Event('change', { bubbles: true }));
    document.getElementById('kv-a-go').click();
    return true;`);

  // A new account is unconfirmed; the local service confirms when asked to send the mail again.
  await app.waitFor(async () => (await screen()).form === 'unverified');
  assert.ok(keyring.lookup(), 'the device key is kept from the sign-up');
  await click('kv-a-continue');
  await app.waitFor(async () => (await screen()).form === 'unverified' && (await screen()).covered);
  await click('kv-a-resend');
  const said = await app.waitFor(async () => { const s = await screen(); return /cannot send email/.test(s.msg ?? '') && s; });
  assert.equal(said.msg, 'This local account service cannot send email, so it has confirmed ada@example.org instead. Choose “I\'ve confirmed — continue”.');
  await click('kv-a-continue');
  await app.waitFor(async () => { const s = await screen(); return !s.covered && s.libAuth === 'account'; });

  const saved = await app.eval(`
    document.getElementById('newBtn').click();
    if (document.getElementById('editorModal').hidden) return 'editor did not open';
    document.getElementById('edName').value = 'First show';
    const area = document.getElementById('edArea');
    area.focus();
    document.execCommand('insertText', false, 'Good evening and welcome');
    document.getElementById('edSave').click();
    return document.getElementById('editorModal').hidden;`);
  assert.equal(saved, true);
  assert.deepEqual((await screen()).names, ['First show']);

  // Quit the way a user does (storage is flushed), start again: no prompt, the script is there.
  await app.close('main');
  assert.equal((await app.exited).code, 0);
  await app.quit();
  await start(home);
  let prompted = false;
  const again = await app.waitFor(async () => {
    const s = await screen();
    if (s.form === 'signin' || s.form === 'signup' || s.form === 'unverified') prompted = true;
    return !s.covered && s.libAuth === 'account' && s.names.includes('First show') && s;
  });
  assert.equal(prompted, false, 'no sign-in form on the way');
  assert.deepEqual(again.names, ['First show']);
  const account = await app.eval(`return { signin: document.getElementById('abSignin').hidden, signout: document.getElementById('abSignout').hidden }`);
  assert.deepEqual(account, { signin: true, signout: false });

  // Sign out from the app bar.
  const key = keyring.lookup();
  assert.ok(key);
  await click('abSignout');
  const out = await app.waitFor(async () => { const s = await screen(); return s.covered && s.form === 'signin' && s; });
  assert.equal(out.libAuth, 'guest');
  assert.deepEqual(out.names, [], 'the account\'s script is not shown to a guest');
  await app.waitFor(() => keyring.lookup() === null);
  const me = await fetch(new URL('/api/auth/me', svc.url), { headers: { authorization: `Bearer ${key}` } });
  assert.equal(me.status, 401, 'the service forgot the key');
});
