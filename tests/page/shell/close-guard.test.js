// The workspace's close guard on node's mock timers and an injected clock: a take is stopped
// and saved before the window closes; with no take the window closes at once; a save that
// stops making progress for 10 s makes the guard ask whether to quit anyway.
import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { createCloseGuard, installCloseGuard, SAVING_BEFORE_CLOSE, CLOSE_POLL_MS, STALL_MS, QUIT_ANYWAY } from '../../../app/js/shell/close-guard.js';
import { createTeardownParts } from '../../../app/js/shell/teardown-parts.js';

function setup(phase, { answers = [] } = {}) {
  mock.timers.enable({ apis: ['setInterval', 'Date'] });
  const parts = createTeardownParts();
  const log = [];
  const take = { phase, progress: 0 };
  if (phase !== null) {
    parts.set('recorder', {
      phase: () => take.phase,
      progress: () => take.progress,
      failure: () => '',
      stop: () => { log.push('stop'); if (take.phase !== 'saving') take.phase = 'saving'; },
    });
  }
  const asked = [];
  const guard = createCloseGuard({
    part: parts.get,
    hold: (t) => { log.push(`hold ${t}`); return () => log.push('release'); },
    closeWindow: () => log.push('close'),
    setInterval: (fn, ms) => setInterval(fn, ms),
    clearInterval: (h) => clearInterval(h),
    now: () => Date.now(),
    ask: (q) => {
      asked.push(q);
      log.push('ask');
      return new Promise((resolve) => { take.answer = resolve; if (answers.length) resolve(answers.shift()); });
    },
  });
  return { guard, log, take, asked };
}

const settle = () => new Promise((r) => setImmediate(r));

test('what a close request answers in each phase of a take', (t) => {
  t.after(() => mock.timers.reset());
  const rows = [
    [null, 'close', []],
    ['idle', 'close', []],
    ['starting', 'wait', ['stop', `hold ${SAVING_BEFORE_CLOSE}`]],
    ['recording', 'wait', ['stop', `hold ${SAVING_BEFORE_CLOSE}`]],
    ['saving', 'wait', [`hold ${SAVING_BEFORE_CLOSE}`]],
  ];
  for (const [phase, answer, log] of rows) {
    const s = setup(phase);
    assert.equal(s.guard.closeGuard(), answer, String(phase));
    assert.deepEqual(s.log, log, String(phase));
    mock.timers.reset();
  }
});

test('the window closes once the take is saved, once, however often the user asks; the message is up until then', (t) => {
  t.after(() => mock.timers.reset());
  const s = setup('recording');
  assert.equal(s.guard.closeGuard(), 'wait');
  mock.timers.tick(CLOSE_POLL_MS * 5);
  assert.ok(!s.log.includes('close'));
  assert.equal(s.guard.closeGuard(), 'wait');
  s.take.phase = 'idle';
  mock.timers.tick(CLOSE_POLL_MS);
  mock.timers.tick(CLOSE_POLL_MS * 5);
  assert.deepEqual(s.log, ['stop', `hold ${SAVING_BEFORE_CLOSE}`, 'release', 'close']);
  assert.equal(s.guard.closeGuard(), 'close');
});

test('installed as the window global the native side asks', () => {
  const win = {};
  installCloseGuard(win, { closeGuard: () => 'close' });
  assert.equal(win.OV_CLOSE_GUARD(), 'close');
});

test('a save that keeps making progress is waited for, however long it takes', async (t) => {
  t.after(() => mock.timers.reset());
  const s = setup('saving');
  assert.equal(s.guard.closeGuard(), 'wait');
  for (let i = 0; i < 60; i++) {
    mock.timers.tick(STALL_MS / 2);
    s.take.progress += 1;
    await settle();
  }
  assert.deepEqual(s.asked, [], 'five minutes of progress, and no question');
  s.take.phase = 'idle';
  mock.timers.tick(CLOSE_POLL_MS);
  assert.equal(s.log.filter((l) => l === 'close').length, 1);
});

test('after 10 s without progress the user is asked; quitting anyway closes at once, keeping waiting asks again later', async (t) => {
  t.after(() => mock.timers.reset());
  const s = setup('saving');
  assert.equal(s.guard.closeGuard(), 'wait');
  mock.timers.tick(STALL_MS - CLOSE_POLL_MS);
  await settle();
  assert.deepEqual(s.asked, [], 'not before 10 s');
  mock.timers.tick(CLOSE_POLL_MS);
  await settle();
  assert.deepEqual(s.asked, [QUIT_ANYWAY]);
  mock.timers.tick(STALL_MS * 3);
  await settle();
  assert.equal(s.asked.length, 1, 'one question at a time');
  s.take.answer(false);  // keep waiting
  await settle();
  mock.timers.tick(STALL_MS - CLOSE_POLL_MS);
  await settle();
  assert.equal(s.asked.length, 1, 'the 10 s start again after "Keep Waiting"');
  mock.timers.tick(CLOSE_POLL_MS);
  await settle();
  assert.equal(s.asked.length, 2);
  s.take.answer(true);  // quit anyway
  await settle();
  assert.equal(s.log.filter((l) => l === 'close').length, 1);
  assert.equal(s.guard.closeGuard(), 'close', 'the close that follows is let through');
});

test('a take saved while the question is open closes the window once', async (t) => {
  t.after(() => mock.timers.reset());
  const s = setup('saving');
  s.guard.closeGuard();
  mock.timers.tick(STALL_MS);
  await settle();
  assert.equal(s.asked.length, 1);
  s.take.phase = 'idle';
  mock.timers.tick(CLOSE_POLL_MS);
  s.take.answer(true);
  await settle();
  mock.timers.tick(CLOSE_POLL_MS * 5);
  assert.equal(s.log.filter((l) => l === 'close').length, 1);
});
