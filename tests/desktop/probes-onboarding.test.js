// The onboarding probe, a black-box run of the real program signed in: it walks the welcome
// and the seven steps, printing what each card showed. Its practice read lasts half a minute,
// so it has a file of its own and runs beside the other probes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { anyOf, has, linesOf, runProgram, withMedia } from './lib/probe-run.mjs';
import { startKeyring } from './lib/keyring.mjs';
import { launchApp } from './lib/app.mjs';
import { startAccountService } from '../doubles/account-service/index.js';

test('the onboarding probe walks the welcome and the seven steps of a signed-in program', async (t) => {
  const keyring = await startKeyring();
  const svc = await startAccountService();
  t.after(async () => { await svc.close(); await keyring.stop(); });
  svc.control.addUser({ email: 'ada@example.org', password: 'pw', emailVerified: true });
  const home = withMedia({ audio: 'authorized', video: 'authorized' });
  const env = { KV_API_BASE: svc.url, DBUS_SESSION_BUS_ADDRESS: keyring.bus.address, OV_TEST_MOCK_CAPTURE: '1' };
  // Signed in once through the form; the probe's run then starts with the stored device key.
  const first = await launchApp({ home, env });
  await first.ready('main');
  await first.waitFor(() => first.eval("return !!document.getElementById('kv-a-go')"));
  await first.eval(`
    document.getElementById('kv-a-email').value = 'ada@example.org';
    document.getElementById('kv-a-pass').value = 'pw';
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
  // "Start reading" was pressed and the practice step's progress line was read.
  const result = lines.find((l) => l.startsWith('step7 result prog='));
  assert.ok(result, text);
  assert.doesNotMatch(result, /^step7 result prog="" /, text);
  assert.match(lines.at(-2), /^done stored=.* visible=(true|false)$/);
  assert.equal(lines.at(-1), 'DONE');
});
