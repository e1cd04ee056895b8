// The onboarding probe, a black-box run of the real program signed in: it walks the welcome
// and the seven steps, printing what each card showed. The local account service and voice
// relay let its practice read really listen (the relay's stand-in hears the practice script's
// opening). The read lasts half a minute, so it has a file of its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { anyOf, has, linesOf, runProgram, withMedia } from './lib/probe-run.mjs';
import { startKeyring } from './lib/keyring.mjs';
import { launchApp } from './lib/app.mjs';
import { startLocalAccountService, startLocalRelay } from './lib/local-services.mjs';
import { followedText, NOTHING_TEXT, WHOLE_TEXT } from '../../app/js/onboarding/practice-progress.js';
import { PRACTICE_TEXT } from '../../app/js/onboarding/onboarding-texts.js';

const EMAIL = 'ada@example.org';
const PASSWORD = 'a long enough password';
// What the relay's stand-in recogniser hears: the practice script's opening words.
const HEARD = PRACTICE_TEXT.split(/\s+/).slice(0, 12).map((w) => w.toLowerCase().replace(/[^a-z']/g, '')).filter(Boolean);

test('the onboarding probe walks the welcome and the seven steps of a signed-in program', async (t) => {
  const keyring = await startKeyring();
  const svc = await startLocalAccountService();
  const relay = await startLocalRelay({ keyFile: svc.keyFile, words: HEARD });
  t.after(async () => { await relay.stop(); await svc.stop(); await keyring.stop(); });
  const post = (p, body, key) => fetch(new URL(p, svc.url), {
    method: 'POST',
    headers: { 'content-type': 'application/json', ...(key ? { authorization: `Bearer ${key}` } : {}) },
    body: JSON.stringify(body),
  });
  assert.equal((await post('/api/auth/signup', { email: EMAIL, password: PASSWORD, name: 'Ada', consent: true })).status, 200);
  const login = await (await post('/api/auth/device-login', { email: EMAIL, password: PASSWORD, label: 'setup', installation_id: 'setup-1' })).json();
  assert.equal((await post('/api/auth/resend-verification', {}, login.key)).status, 200);
  const home = withMedia({ audio: 'authorized', video: 'authorized' });
  const env = { KV_API_BASE: svc.url, DBUS_SESSION_BUS_ADDRESS: keyring.bus.address, OV_TEST_MOCK_CAPTURE: '1', ...relay.env };
  // Signed in once through the form; the probe's run then starts with the stored device key.
  const first = await launchApp({ home, env });
  await first.ready('main');
  await first.waitFor(() => first.eval("return !!document.getElementById('kv-a-go')"));
  await first.eval(`
    document.getElementById('kv-a-email').value = ${JSON.stringify(EMAIL)};
    document.getElementById('kv-a-pass').value = ${JSON.stringify(PASSWORD)};
    document.getElementById('kv-a-go').click();
    return true;`);
  await first.waitFor(() => first.eval('return window.__KV_DESKTOP__.signedIn === true'));
  await first.quit();

  const res = await runProgram({
    args: ['--onboarding-probe'],
    home,
    env,
    until: anyOf(has('[obprobe] DONE'), has('[obprobe] FAILED')),
    timeout: 150000,
  });
  const lines = linesOf(res.lines, '[obprobe] ');
  const text = lines.join('\n');
  for (const tag of ['welcome', 'step1', 'step2', 'step3', 'step4.1', 'step4.2', 'step4.3', 'step4.4', 'step5.1', 'step5.2', 'step5.3', 'step6', 'step7'])
    assert.ok(lines.some((l) => l.startsWith(`${tag} title="`)), `${tag}\n${text}`);
  // The walk shows a card at every step.
  assert.ok(lines.filter((l) => / title="/.test(l)).every((l) => / card=\d+,\d+ \d+x\d+ vw=\d+ overflow=(true|false) pastEdge=(true|false)$/.test(l)), text);
  assert.ok(lines.some((l) => l.startsWith('step1 who=') && l.includes('ada@example.org')), text);
  assert.ok(lines.some((l) => l.startsWith('step6 overlay={')), text);
  // "Start reading" was pressed: listening started, the reader followed the words heard, and
  // the read ran to one of its endings.
  const result = lines.find((l) => l.startsWith('step7 result prog='));
  assert.match(result ?? '', /^step7 result prog=".*" msg=".*"$/, text);
  const [, prog, msg] = result.match(/^step7 result prog=(".*") msg=(".*")$/).map((v, n) => (n ? JSON.parse(v) : v));
  // The practice moved: the reader is past the first of the words the relay heard.
  assert.match(prog, /^[1-9]\d* \/ [1-9]\d* words · \S/, text);
  const followed = followedText(Number(msg.match(/\d+/)?.[0]));
  assert.ok([WHOLE_TEXT, NOTHING_TEXT, followed].includes(msg), text);
  assert.match(lines.at(-2), /^done stored=.* visible=(true|false)$/);
  assert.equal(lines.at(-1), 'DONE');
});
