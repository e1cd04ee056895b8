// The self-test probe flags, each a black-box run of the real program: launched with its flag
// and private folders, it prints its "[probe] " lines (and writes them to probe.log) and, for
// the close probe, exits by itself with code 0.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { anyOf, has, linesOf, privateHome, readLog, runProgram, withMedia } from './lib/probe-run.mjs';
import { startKeyring } from './lib/keyring.mjs';
import { startLocalAccountService } from './lib/local-services.mjs';
import { VERSION, stateFolder } from '../lib/app-facts.mjs';

// Each expected line is a text (equal) or a pattern; the probe's lines must be exactly these.
function assertLines(got, expected) {
  assert.equal(got.length, expected.length, `lines:\n${got.join('\n')}`);
  expected.forEach((e, i) => {
    if (e instanceof RegExp) assert.match(got[i], e, `line ${i}`);
    else assert.equal(got[i], e, `line ${i}`);
  });
}

const MIC_OFF = 'Microphone access is off for Orlavoce. Turn it on with Allow microphone in Customize \u203a Microphone & camera.';

test('the short probes print what they saw (several in parallel, each its own program)', async () => {
  const runs = [
    {
      name: 'menu',
      args: ['--menu-probe'],
      until: has('[menuprobe] DONE'),
      prefix: '[menuprobe] ',
      expected: ['shortcuts dialog=true rows=15 first="Space"', 'closed=true', /^updates notice=".+"$/, 'account panel=true', 'DONE'],
    },
    {
      // two flags together: each probe writes its own prefix
      name: 'csp and speech',
      args: ['--speech-probe', '--csp-probe'],
      until: has('[csp-probe] executed='),
      prefix: '',
      expected: ['[speechprobe] no SpeechRecognition constructor', /^\[csp-probe\] executed=0 violations=[2-9]\d*$/],
    },
    {
      name: 'microphone authorized',
      args: ['--media-probe'],
      home: withMedia({ audio: 'authorized' }),
      env: { OV_TEST_MOCK_CAPTURE: '1' },
      until: has('[probe] tcc-after='),
      prefix: '[probe] ',
      expected: ['requesting microphone', /^OK tracks=1 label=.+$/, 'tcc-after=authorized'],
    },
    {
      name: 'microphone refused',
      args: ['--media-probe'],
      home: withMedia({ audio: 'denied' }),
      env: { OV_TEST_MOCK_CAPTURE: '1' },
      until: has('[probe] tcc-after='),
      prefix: '[probe] ',
      expected: ['requesting microphone', `FAILED NotAllowedError: ${MIC_OFF}`, 'tcc-after=denied'],
    },
  ];
  // Each run ends once its last line is in probe.log as well as on standard output.
  const results = await Promise.all(runs.map((r) => {
    const home = r.home || privateHome();
    const logged = () => (readLog(home, 'probe.log') || '').split('\n').filter(Boolean).length;
    return runProgram({ ...r, home, until: (lines) => r.until(lines) && logged() >= lines.length });
  }));
  results.forEach((res, i) => {
    const r = runs[i];
    assert.ok(res.stoppedByTest, `${r.name}: ended by itself (${res.code})\n${res.stderr.slice(-1500)}`);
    assertLines(linesOf(res.lines, r.prefix), r.expected);
    // The same lines, each after its Unix seconds, in probe.log.
    const logged = readLog(res.home, 'probe.log').trimEnd().split('\n').map((l) => l.replace(/^\d+ /, ''));
    assert.deepEqual(logged, res.lines, r.name);
  });
});

test('the close probe asks the main window to close and the program exits with 0', async () => {
  const res = await runProgram({ args: ['--close-probe'], timeout: 30000 });
  assert.equal(res.stoppedByTest, false);
  assert.equal(res.code, 0, res.stderr.slice(-1500));
  assert.deepEqual(res.lines, ['[closeprobe] requesting main window close']);
});

test('without a flag no probe runs and nothing free-text is written', async () => {
  const home = privateHome();
  const diagFile = path.join(stateFolder(home), 'logs', 'diagnostics.jsonl');
  const ready = () => fs.existsSync(diagFile) && fs.readFileSync(diagFile, 'utf8').includes('"phase":"ready"');
  const res = await runProgram({ args: [], home, until: ready });
  assert.deepEqual(res.lines, []);
  assert.equal(readLog(home, 'probe.log'), null);
  const events = readLog(home, 'diagnostics.jsonl').trimEnd().split('\n').map((l) => JSON.parse(l));
  assert.deepEqual(events.map((e) => e.e), ['launch', 'speech.api', 'page', 'page']);
  assert.deepEqual(Object.keys(events[0]), ['camera', 'e', 'microphone', 'probe', 't', 'version']);
  assert.equal(events[0].probe, false);
  assert.equal(events[0].version, VERSION);
  const logs = path.dirname(diagFile);
  assert.equal(fs.statSync(logs).mode & 0o777, 0o700);
  assert.equal(fs.statSync(diagFile).mode & 0o777, 0o600);
});

test('the focus probe shows the overlay window twice and reports its focus', async () => {
  const res = await runProgram({ args: ['--focus-probe'], until: anyOf(has('[focusprobe] DONE'), has('[focusprobe] FAILED')) });
  assertLines(linesOf(res.lines, '[focusprobe] '), [
    'cold: showing prompter',
    /^cold visible=true focused=true at=-?\d+,-?\d+$/,
    'hidden; runner should now front another app (10s)',
    'background: showing prompter',
    /^background visible=true focused=true at=-?\d+,-?\d+$/,
    'DONE',
  ]);
});

test('the camera probe drives the camera controls without opening a native save dialog', async () => {
  const home = withMedia({ audio: 'authorized', video: 'authorized' });
  const dialogs = path.join(home, 'dialogs');
  fs.writeFileSync(dialogs, '');
  const res = await runProgram({
    args: ['--cam-probe'],
    home,
    env: { OV_TEST_MOCK_CAPTURE: '1', OV_TEST_DIALOGS: dialogs },
    until: anyOf(has('[camprobe] DONE'), has('[camprobe] FAILED')),
    timeout: 90000,
  });
  const lines = linesOf(res.lines, '[camprobe] ').filter((l) => !l.startsWith('[console.'));
  assert.match(lines[0], /^tcc video=authorized audio=authorized$/);
  assert.match(lines[1], /^at-rest videoinputs=\[.*\]$/);
  assert.equal(lines[2], 'audio request => true');
  assert.match(lines.at(-1), /^(DONE|FAILED .+)$/);
  const shown = fs.existsSync(`${dialogs}.log`) ? fs.readFileSync(`${dialogs}.log`, 'utf8') : '';
  assert.ok(!shown.includes('"kind":"save"'), shown);
});

test('the sign-up probe takes its account from the environment, signs up and signs out', async (t) => {
  const keyring = await startKeyring();
  const svc = await startLocalAccountService();
  t.after(async () => { await svc.stop(); await keyring.stop(); });
  const password = 'amber-river-k7q2x9';
  const env = {
    KV_API_BASE: svc.url,
    DBUS_SESSION_BUS_ADDRESS: keyring.bus.address,
    OV_TEST_OPENER_LOG: path.join(privateHome(), 'opener.log'),
    KV_SIGNUP_PROBE_EMAIL: 'probe@example.test',
    KV_SIGNUP_PROBE_PASSWORD: password,
  };
  const res = await runProgram({
    args: ['--signup-probe'],
    env,
    until: anyOf(has('[signupprobe] DONE'), has('[signupprobe] FAILED')),
    timeout: 60000,
  });
  const lines = linesOf(res.lines, '[signupprobe] ');
  assert.equal(lines.at(-1), 'DONE', lines.join('\n'));
  assert.match(lines[0], /^auth overlay=true visible=true$/);
  assert.ok(lines.includes('signup form: consent=true terms=true privacy=true'), lines.join('\n'));
  assert.ok(lines.some((l) => l.startsWith('after submit: unverified-screen=true')), lines.join('\n'));
  assert.ok(lines.includes('signed out; form back=true'), lines.join('\n'));
  // The password is in no output and no log.
  assert.ok(!res.stdout.includes(password));
  assert.ok(!(readLog(res.home, 'probe.log') || '').includes(password));

  const bare = await runProgram({
    args: ['--signup-probe'],
    env: { ...env, KV_SIGNUP_PROBE_EMAIL: '', KV_SIGNUP_PROBE_PASSWORD: '' },
    until: anyOf(has('[signupprobe] DONE'), has('[signupprobe] FAILED')),
  });
  assert.equal(linesOf(bare.lines, '[signupprobe] ').at(-1), 'FAILED Set KV_SIGNUP_PROBE_EMAIL and KV_SIGNUP_PROBE_PASSWORD for the sign-up probe.');
});
