// Voice with nothing but the local services: the real program signed in to the local account
// service streams WebKit's mock microphone to the real relay, which checks the service's token
// and answers with its scripted recogniser's words (the mock tone carries no speech); the
// words move the reader in "main".
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchApp } from './lib/app.mjs';
import { startKeyring } from './lib/keyring.mjs';
import { startLocalAccountService, startLocalRelay } from './lib/local-services.mjs';
import { dataFolder } from '../lib/app-facts.mjs';
import { tempFolder } from '../lib/temp-folders.mjs';

const WORDS = 'tonight we look at rivers that run backwards under the old city and the people who map them'.split(' ');
const EMAIL = 'grace@example.org';
const PASSWORD = 'a long enough password';

let keyring;
let svc;
let relay;
let app;
before(async () => {
  keyring = await startKeyring();
  svc = await startLocalAccountService();
  relay = await startLocalRelay({ keyFile: svc.keyFile, words: WORDS });

  // An account made and confirmed as the sign-in test does through the page.
  const post = (p, body, key) => fetch(new URL(p, svc.url), {
    method: 'POST',
    headers: { 'content-type': 'application/json', ...(key ? { authorization: `Bearer ${key}` } : {}) },
    body: JSON.stringify(body),
  });
  assert.equal((await post('/api/auth/signup', { email: EMAIL, password: PASSWORD, name: 'Grace', consent: true })).status, 200);
  const login = await (await post('/api/auth/device-login', { email: EMAIL, password: PASSWORD, label: 'setup', installation_id: 'setup-1' })).json();
  assert.equal((await post('/api/auth/resend-verification', {}, login.key)).status, 200);

  const home = tempFolder('ov-voice-local-');
  const folder = dataFolder(home);
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, 'media-access.json'), JSON.stringify({ audio: 'authorized' }));
  app = await launchApp({
    home,
    env: { OV_TEST_MOCK_CAPTURE: '1', KV_API_BASE: svc.url, DBUS_SESSION_BUS_ADDRESS: keyring.bus.address, ...relay.env },
  });
  await app.ready('main');
});
after(async () => {
  await app?.quit();
  await relay?.stop();
  await svc?.stop();
  await keyring?.stop();
});

const reader = () => app.eval(`const f = (await import('/js/main.js')).pageFollower; return { current: f.currentIndex(), label: document.getElementById('micLabel').textContent, note: document.getElementById('note').textContent };`);

test('signed in, Listen streams to the local relay and its words move the reader', async () => {
  // Sign in through the page.
  await app.waitFor(() => app.eval(`return !!document.getElementById('kv-a-pass')`));
  await app.eval(`
    document.getElementById('kv-a-email').value = ${JSON.stringify(EMAIL)};
    document.getElementById('kv-a-pass').value = ${JSON.stringify(PASSWORD)};
    document.getElementById('kv-a-go').click();
    return true;`);
  await app.waitFor(() => app.eval(`return document.getElementById('kv-auth').hidden`));

  // A script from the editor, opened with "Open prompter".
  await app.eval(`
    document.getElementById('newBtn').click();
    document.getElementById('edName').value = 'Rivers';
    document.getElementById('edArea').focus();
    document.execCommand('insertText', false, ${JSON.stringify(WORDS.join(' '))});
    document.getElementById('edSave').click();
    return true;`);
  await app.waitFor(() => app.eval(`const b = document.getElementById('startBtn'); if (b.disabled) return false; b.click(); return true;`));
  await app.waitFor(() => app.eval(`return document.querySelectorAll('#scriptText span.w[data-i], #previewText span.w[data-i]').length >= ${WORDS.length}`));
  assert.equal((await reader()).current, 0);

  // Listen: the voice notice once, then the stream.
  await app.eval(`document.getElementById('goBtn').click(); return true;`);
  await app.waitFor(() => app.eval(`const d = document.getElementById('voiceNotice'); if (!d || d.hidden && !d.open) return false; document.getElementById('voiceNoticeAccept').click(); return true;`));
  await app.waitFor(async () => (await reader()).label === 'on air · this computer', { timeout: 20000 });
  // The scripted recogniser hears a word every tenth of a second of what it takes for speech,
  // so words only come back once the relay has decoded the frames as 16 kHz PCM.
  const moved = await app.waitFor(async () => { const r = await reader(); return r.current >= 8 && r; }, { timeout: 20000 });
  assert.ok(moved.current <= WORDS.length, JSON.stringify(moved));

  await app.eval(`document.getElementById('goBtn').click(); return true;`);
  await app.waitFor(async () => (await reader()).label === 'standby');
  assert.doesNotMatch(relay.output(), /denied|invalid/i, relay.output());
});
