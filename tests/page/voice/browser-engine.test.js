import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { norm } from '../../../app/js/voice/words/normalize.js';
import { createBrowserEngine, freshWords, MSG } from '../../../app/js/voice/basic/browser-engine.js';

// A result list as the recogniser delivers it: [transcript, isFinal] per slot.
const results = (...slots) => slots.map(([text, isFinal]) => Object.assign([{ transcript: text }], { isFinal }));

test('result intake hands on each word once', () => {
  const cases = [
    {
      name: 'finals after the same words went out as interim add nothing',
      steps: [[[['we', false]], ['we']], [[['we go', false]], ['go']], [[['we go', true]], []]],
      end: { finalCount: 2, interimEmitted: 0 },
    },
    {
      name: 'an interim revision of the newest word hands on only that word, once',
      steps: [[[['over their', false]], ['over', 'their']], [[['over there', false]], ['there']], [[['over there', false]], []]],
      end: { finalCount: 0, interimEmitted: 2 },
    },
    {
      name: 'a shrinking interim list replays nothing',
      steps: [[[['one two three', false]], ['one', 'two', 'three']], [[['one two', false]], []], [[['one two four', false]], ['four']]],
      end: { interimEmitted: 3 },
    },
    {
      name: 'slots merged into one final keep the totals',
      steps: [[[['a b', true], ['c', false]], ['a', 'b', 'c']], [[['a b c d', true]], ['d']], [[['a b c d', true], [' e  ', false]], ['e']]],
      end: { finalCount: 4, interimEmitted: 1 },
    },
  ];
  for (const c of cases) {
    const counters = { finalCount: 0, interimEmitted: 0, lastTentative: null };
    for (const [slots, want] of c.steps) assert.deepEqual(freshWords(results(...slots), counters, norm), want, c.name);
    for (const [k, v] of Object.entries(c.end)) assert.equal(counters[k], v, `${c.name}: ${k}`);
  }
});

class FakeRecognition {
  static made = [];
  constructor() { this.starts = 0; this.aborts = 0; this.throwOnStart = null; FakeRecognition.made.push(this); }
  start() { this.starts++; if (this.throwOnStart) throw new Error(this.throwOnStart); }
  abort() { this.aborts++; }
  stop() {}
  emit(name, ev = {}) { const h = this['on' + name]; if (h) h(ev); }
}

function setup({ mic = true } = {}) {
  mock.timers.enable({ apis: ['setTimeout', 'setInterval', 'Date'], now: 1_000_000 });
  FakeRecognition.made = [];
  const state = { running: false, mode: 'voice', heardBuf: ['old'] };
  const ui = { label: 'standby', note: '', bad: false, listening: false, go: 'Listen', badge: '' };
  const log = [];
  const heard = [];
  let gen = 1;
  const engine = createBrowserEngine({
    Recognition: FakeRecognition,
    state,
    hasMicStream: () => mic,
    clearHeard: () => { state.heardBuf = []; },
    norm,
    advanceWith: (w) => heard.push(w),
    currentGen: () => gen,
    noticeAccepted: () => true,
    noticeRefused: () => {},
    acquireMic: async () => { throw Object.assign(new Error('no'), { name: 'NotAllowedError' }); },
    stopTransport: () => { engine.stopRecognition(); state.running = false; ui.label = 'standby'; },
    ui: {
      getLabel: () => ui.label, setLabel: (t) => { ui.label = t; },
      say: (t, bad) => { ui.note = t; ui.bad = !!bad; }, setListening: (on) => { ui.listening = on; },
      setBadge: (b) => { ui.badge = b; }, setGo: (t) => { ui.go = t; },
    },
    diagEvent: (kind, d) => log.push(d === undefined ? [kind] : [kind, d]),
    sessionStarted: () => log.push(['kv-session-start']),
  });
  return { engine, state, ui, log, heard, bump: () => gen++ };
}

test('start puts the engine on air and hands normalised fresh words to the follower', async (t) => {
  t.after(() => mock.timers.reset());
  const { engine, state, ui, log, heard } = setup();
  await engine.startListening('Switched.', 1);
  const sr = FakeRecognition.made[0];
  assert.equal(sr.continuous, true);
  assert.equal(sr.interimResults, true);
  assert.equal(sr.lang, 'en-US');
  assert.equal(sr.maxAlternatives, 1);
  assert.equal(sr.starts, 1);
  assert.deepEqual(state.heardBuf, []);
  assert.equal(state.running, true);
  assert.deepEqual(ui, { label: 'on air', note: 'Switched.', bad: false, listening: true, go: 'Pause', badge: 'browser' });
  assert.deepEqual(log, [['sr-start'], ['kv-session-start']]);
  sr.emit('result', { results: results(['Hello, World', false]) });
  assert.deepEqual(heard, [['hello', 'world']]);
  assert.equal(engine.srStats.results, 1);
});

test('microphone refusal and a start that throws leave clear messages', async (t) => {
  t.after(() => mock.timers.reset());
  let s = setup({ mic: false });
  await s.engine.startListening();
  assert.equal(FakeRecognition.made.length, 0);
  assert.equal(s.ui.label, 'mic blocked');
  assert.deepEqual([s.ui.note, s.ui.bad], [MSG.micDenied, true]);
  mock.timers.reset();
  s = setup();
  const Orig = FakeRecognition.prototype.start;
  FakeRecognition.prototype.start = function () { throw new Error('nope'); };
  try {
    await s.engine.startListening();
  } finally {
    FakeRecognition.prototype.start = Orig;
  }
  assert.equal(s.engine.recognition, null);
  assert.equal(s.state.running, false);
  assert.deepEqual([s.ui.label, s.ui.note, s.ui.go], ['browser voice unavailable', MSG.noStart, 'Listen']);
});

test('ends restart after 250 ms; six network errors in a row take the engine offline', async (t) => {
  t.after(() => mock.timers.reset());
  const { engine, state, ui, log } = setup();
  await engine.startListening('', 1);
  const sr = FakeRecognition.made[0];
  for (let i = 1; i <= 5; i++) {
    sr.emit('error', { error: 'network' });
    assert.equal(ui.label, i > 2 ? 'speech engine offline — retrying…' : 'reconnecting…');
    sr.emit('end');
    mock.timers.tick(249);
    assert.equal(sr.starts, i);
    mock.timers.tick(1);
    assert.equal(sr.starts, i + 1);
  }
  // a result in between starts the count again
  sr.emit('result', { results: results(['hi', false]) });
  assert.equal(engine.srStats.networkRun, 0);
  for (let i = 0; i < 6; i++) { sr.emit('error', { error: 'network' }); sr.emit('end'); mock.timers.tick(250); }
  assert.equal(state.running, false);
  assert.equal(ui.label, 'speech engine offline');
  assert.deepEqual([ui.note, ui.bad], [MSG.offline, true]);
  assert.deepEqual(log.filter((e) => e[0] === 'sr-dead'), [['sr-dead', { networkRun: 6 }]]);
  assert.equal(engine.srStats.autoRestarts, 10);
  assert.equal(log.filter((e) => e[0] === 'sr-auto-restart').at(-1)[1], 'network');
});

test('a fatal error stops the session with the blocked message; unknown errors are listed', async (t) => {
  t.after(() => mock.timers.reset());
  const { engine, state, ui } = setup();
  await engine.startListening('', 1);
  const sr = FakeRecognition.made[0];
  sr.emit('error', { error: 'language-not-supported' });
  sr.emit('error', { error: 'no-speech' });
  assert.deepEqual(engine.srStats.unknown, ['language-not-supported']);
  sr.emit('error', { error: 'not-allowed' });
  assert.equal(state.running, false);
  assert.equal(engine.recognition, null);
  assert.deepEqual([ui.label, ui.note, ui.bad], ['mic blocked', MSG.blocked, true]);
  const starts = sr.starts;
  sr.emit('end');
  mock.timers.tick(1000);
  assert.equal(sr.starts, starts, 'a stopped instance is not restarted');
});

test('the watchdog forces a restart after 25 s without results or ends', async (t) => {
  t.after(() => mock.timers.reset());
  const { engine, ui, log } = setup();
  await engine.startListening('', 1);
  const sr = FakeRecognition.made[0];
  mock.timers.tick(24000);
  assert.equal(sr.aborts, 0);
  mock.timers.tick(2000); // the tick at 26 s sees 26 s of quiet
  assert.equal(sr.aborts, 1);
  assert.equal(ui.label, 'reconnecting…');
  assert.equal(engine.srStats.watchdogFired, 1);
  assert.equal(engine.srStats.onAirWhileDead, 1);
  assert.deepEqual(log.find((e) => e[0] === 'sr-watchdog'), ['sr-watchdog', { quietForMs: 26000, label: 'on air' }]);
  assert.deepEqual(log.find((e) => e[0] === 'sr-restart'), ['sr-restart', 'watchdog']);
  sr.emit('end'); // the abort's end: no automatic restart on top
  mock.timers.tick(250);
  assert.equal(sr.starts, 2);
  assert.equal(engine.srStats.autoRestarts, 0);
});

test('a wedged instance after a forced abort is replaced by a fresh one', async (t) => {
  t.after(() => mock.timers.reset());
  const { engine, state, log } = setup();
  await engine.startListening('', 1);
  const startedAt = state.startedAt;
  const sr = FakeRecognition.made[0];
  mock.timers.tick(26000);
  sr.throwOnStart = 'already started';
  mock.timers.tick(250);
  await Promise.resolve();
  assert.equal(FakeRecognition.made.length, 2);
  assert.equal(engine.recognition, FakeRecognition.made[1]);
  assert.equal(state.running, true);
  assert.equal(sr.onend, null);
  // The same run goes on: its start time and its one session start stay.
  assert.equal(state.startedAt, startedAt, 'the run keeps its elapsed time');
  assert.equal(log.filter((e) => e[0] === 'kv-session-start').length, 1);
  mock.timers.tick(2000);
  assert.equal(FakeRecognition.made.length, 2, 'no loop of restarts');
});

test('handlers of a stale generation or a stopped instance do nothing', async (t) => {
  t.after(() => mock.timers.reset());
  const { engine, heard, bump } = setup();
  await engine.startListening('', 1);
  const sr = FakeRecognition.made[0];
  bump();
  sr.emit('result', { results: results(['ignored', false]) });
  sr.emit('end');
  mock.timers.tick(1000);
  assert.deepEqual(heard, []);
  assert.equal(sr.starts, 1);
  engine.stopRecognition();
  assert.equal(sr.onresult, null);
  assert.equal(sr.aborts, 1);
});
