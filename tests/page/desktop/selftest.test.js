// The self-test section outside the web view: nothing without a flag, each flag its own probe,
// the self-test handle only with KV_SELFTEST.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fakeElement, loadSections, settle } from './fake-host.mjs';

function selftestHost({ args = [], win = {}, nav = {}, doc = {}, answers = {}, globals = {} } = {}) {
  const timers = [];
  const consoleObj = { log() {}, warn() {}, error() {} };
  const host = loadSections(['handle', 'telemetry', 'selftest'], {
    answer: (cmd) => (cmd === 'launch_args' ? args : answers[cmd] ?? null),
    win: { console: consoleObj, ...win },
    nav,
    doc,
    globals: {
      setTimeout: (fn, ms) => { timers.push({ fn, ms }); return timers.length; },
      setInterval: () => 0,
      clearInterval: () => {},
      console: consoleObj,
      ...globals,
    },
  });
  const probes = () => host.calls.filter((c) => c[0] === 'kv_diag').map((c) => c[1].msg);
  return { ...host, timers, probes, consoleObj };
}

test('without a probe flag nothing runs: no probe line, hooks and console untouched, no handle', async () => {
  const ownLog = () => {};
  const { win, probes, consoleObj, timers } = selftestHost({ args: ['--no-auth', '--onboarding'] });
  consoleObj.log = ownLog;
  await settle();
  assert.deepEqual(probes(), []);
  assert.equal(win.KV_STREAM_SAVE, undefined);
  assert.equal(win.KV_NATIVE_SAVE, undefined);
  assert.equal(consoleObj.log, ownLog);
  assert.equal(timers.length, 0);
  assert.equal(win.__KV_DESKTOP_TEST__, undefined);
});

test('two flags run both probes, each with its own prefix', async () => {
  const { probes } = selftestHost({ args: ['--speech-probe', '--media-probe'], nav: { mediaDevices: { getUserMedia: async () => { throw Object.assign(new Error('no device'), { name: 'NotFoundError' }); } } } });
  await settle();
  await settle();
  assert.deepEqual(probes().slice(0, 2), ['[probe] requesting microphone', '[speechprobe] no SpeechRecognition constructor']);
  assert.ok(probes().includes('[probe] FAILED NotFoundError: no device'), probes().join('\n'));
});

test('the speech probe logs what the recogniser reports, then stops after 20 seconds', async () => {
  let made;
  class SR { constructor() { made = this; } start() { this.onstart(); } stop() { this.onend(); } }
  const { probes, timers } = selftestHost({ args: ['--speech-probe'], win: { SpeechRecognition: SR } });
  await settle();
  assert.deepEqual([made.continuous, made.interimResults, made.lang], [true, true, 'en-US']);
  timers.find((t) => t.ms === 2500).fn();
  await settle();
  await settle();
  made.onresult({ results: [[{ transcript: 'hello' }]] });
  const final = [{ transcript: 'hello there' }];
  final.isFinal = true;
  made.onresult({ results: [[{ transcript: 'hello' }], final] });
  made.onerror({ error: 'network', message: 'down' });
  timers.find((t) => t.ms === 22500).fn();
  assert.deepEqual(probes(), [
    '[speechprobe] onstart',
    '[speechprobe] start() called',
    '[speechprobe] onresult #1 interim "hello"',
    '[speechprobe] onresult #2 FINAL "hello there"',
    '[speechprobe] onerror network down',
    '[speechprobe] onend results=2 errors=network',
    '[speechprobe] stopped after 20s: results=2',
  ]);
});

test('with KV_SELFTEST the harness handle is there', () => {
  const { win } = selftestHost({ win: { KV_SELFTEST: true, open: () => 'opened' } });
  const h = win.__KV_DESKTOP_TEST__;
  assert.equal(typeof h.invoke, 'function');
  assert.equal(h.nativeOpen, win.open);
  assert.equal(h.isPatched(), false);
  win.open = () => 'replaced';
  assert.equal(h.isPatched(), true);
});

// Runs the timers the probe set, one after another, until none is left or `limit` have run.
async function runTimers(timers, limit = 200) {
  for (let n = 0; n < limit && timers.length; n++) {
    const t = timers.shift();
    t.fn();
    await settle();
    await settle();
  }
}

test('the onboarding probe walks every step, presses Start reading at the last and writes the practice progress', async () => {
  const prog = fakeElement('div');
  prog.textContent = 'Waiting to start';
  const titles = ['Welcome', 'Account', 'Microphone', 'Camera', 'Library 1', 'Library 2', 'Library 3', 'Library 4',
    'Settings 1', 'Settings 2', 'Settings 3', 'Prompter', 'Practice'];
  let at = -1;
  const { D, timers, probes } = selftestHost({
    args: ['--onboarding-probe'],
    win: { innerWidth: 1200 },
    doc: { getElementById: (id) => (id === 'kv-ob-prog' ? prog : null), querySelector: () => null, querySelectorAll: () => [] },
    answers: { overlay_bounds: { x: 0, y: 0 } },
    globals: { localStorage: { getItem: () => '{"done":true}', removeItem() {} } },
  });
  D.startOnboarding = () => { at = 0; };
  D.onboarding = {
    title: () => titles[at] || '',
    next: () => {
      // The practice step's button starts the read; the read moves the progress line.
      if (at === titles.length - 1) prog.textContent = '12 / 40 words · listening';
      else at += 1;
      return true;
    },
  };
  await settle();
  await runTimers(timers);
  const lines = probes();
  assert.ok(lines.includes('[obprobe] step7 title="Practice" hud="" (no card)'), lines.join('\n'));
  assert.ok(lines.includes('[obprobe] step7 result prog="12 / 40 words · listening" msg=""'), lines.join('\n'));
  assert.equal(lines.at(-1), '[obprobe] DONE');
});
