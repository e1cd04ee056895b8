// The pages a user reads in the browser from the local account service: the user guide behind
// Help › User Guide, and the terms and privacy notice the sign-up form links to.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startAccountServer } from '../../services/account/server.js';
import { tempFolder } from './lib.js';

async function setUp(t, env = {}) {
  const saved = {};
  for (const [k, v] of Object.entries(env)) {
    saved[k] = process.env[k];
    process.env[k] = v;
  }
  t.after(() => { for (const [k, v] of Object.entries(saved)) if (v === undefined) delete process.env[k]; else process.env[k] = v; });
  const dir = tempFolder();
  const svc = await startAccountServer({ port: 0, file: path.join(dir, 'account.json'), keyFile: path.join(dir, 'voice.key') });
  t.after(() => svc.close());
  return async (p, method = 'GET') => {
    const r = await fetch(svc.url + p, { method });
    return { status: r.status, text: await r.text(), headers: r.headers };
  };
}

const plainText = (h) => h.replace(/<[^>]+>/g, '').replace(/&amp;/g, '&').replace(/&#39;/g, '\'').replace(/\s+/g, ' ');

test('the terms, the privacy notice and the guide are plain, readable HTML pages', async (t) => {
  const get = await setUp(t);
  for (const [p, title] of [['/terms', 'Terms of Service'], ['/privacy', 'Privacy Policy'], ['/help', 'Orlavoce user guide']]) {
    const page = await get(p);
    assert.equal(page.status, 200, p);
    assert.match(page.headers.get('content-type'), /^text\/html/, p);
    assert.match(page.headers.get('content-security-policy'), /default-src 'none'/, p);
    assert.ok(page.text.includes(`<h1>${title}</h1>`), p);
    assert.equal(/<script/i.test(page.text), false, p);
    assert.equal((await get(p, 'HEAD')).status, 200, `${p} HEAD`);
  }
});

test('the privacy notice says what is kept, where on this computer, and that nothing is sent elsewhere', async (t) => {
  const get = await setUp(t, { HOME: '/home/ada', XDG_DATA_HOME: '/home/ada/.local/share', XDG_STATE_HOME: '/srv/state' });
  const text = plainText((await get('/privacy')).text);
  for (const part of [
    'Your email address', 'salted scrypt hash', 'Your scripts',
    '~/.local/share/net.kelvara.desktop/services/account.json',
    '/srv/state/net.kelvara.desktop/account-service.log',
    'What goes elsewhere', 'Nothing.', '127.0.0.1',
  ]) assert.ok(text.includes(part), part);
  const terms = plainText((await get('/terms')).text);
  assert.ok(terms.includes('keeps your account and your scripts on this computer'));
  assert.match((await get('/terms')).text, /href="\/privacy"/);
});

test('the user guide is for users: signing up, scripts, voice and auto-scroll, On Air, a phone, backups, where data is', async (t) => {
  const get = await setUp(t, { HOME: '/home/ada', XDG_DATA_HOME: '', XDG_STATE_HOME: '' });
  const page = (await get('/help')).text;
  const headings = [...page.matchAll(/<h2>([^<]+)<\/h2>/g)].map((m) => m[1]);
  assert.deepEqual(headings, ['Signing up', 'Writing and importing scripts', 'Reading with your voice', 'Reading with auto-scroll',
    'The On Air window', 'Pairing a phone', 'Backups', 'Where your data is kept']);
  const text = plainText(page);
  assert.ok(text.includes('Confirm this address, then I\'ve confirmed — continue'), 'the confirmation steps in the order they are done');
  assert.ok(text.includes('~/.local/share/net.kelvara.desktop/services/account.json'));
  assert.ok(text.includes('~/.local/state/net.kelvara.desktop/account-service.log'));
  for (const developer of ['cmake', 'KV_API_BASE', 'scripts/run', '--menu-probe', 'Test it']) assert.equal(text.includes(developer), false, developer);
});
