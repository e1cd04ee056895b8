// The workspace's close guard on node's mock timers: a take is stopped and saved before the
// window closes; with no take the window closes at once.
import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { createCloseGuard, installCloseGuard, SAVING_BEFORE_CLOSE, CLOSE_POLL_MS } from '../../../app/js/shell/close-guard.js';
import { createTeardownParts } from '../../../app/js/shell/teardown-parts.js';

function setup(phase) {
  mock.timers.enable({ apis: ['setInterval'] });
  const parts = createTeardownParts();
  const log = [];
  const take = { phase };
  if (phase !== null) {
    parts.set('recorder', {
      phase: () => take.phase,
      failure: () => '',
      stop: () => { log.push('stop'); if (take.phase !== 'saving') take.phase = 'saving'; },
    });
  }
  const guard = createCloseGuard({
    part: parts.get,
    say: (t) => log.push(`say ${t}`),
    closeWindow: () => log.push('close'),
    setInterval: (fn, ms) => setInterval(fn, ms),
    clearInterval: (h) => clearInterval(h),
  });
  return { guard, log, take };
}

test('what a close request answers in each phase of a take', (t) => {
  t.after(() => mock.timers.reset());
  const rows = [
    [null, 'close', []],
    ['idle', 'close', []],
    ['starting', 'wait', ['stop', `say ${SAVING_BEFORE_CLOSE}`]],
    ['recording', 'wait', ['stop', `say ${SAVING_BEFORE_CLOSE}`]],
    ['saving', 'wait', [`say ${SAVING_BEFORE_CLOSE}`]],
  ];
  for (const [phase, answer, log] of rows) {
    const s = setup(phase);
    assert.equal(s.guard.closeGuard(), answer, String(phase));
    assert.deepEqual(s.log, log, String(phase));
    mock.timers.reset();
  }
});

test('the window closes once the take is saved, once, however often the user asks', (t) => {
  t.after(() => mock.timers.reset());
  const s = setup('recording');
  assert.equal(s.guard.closeGuard(), 'wait');
  mock.timers.tick(CLOSE_POLL_MS * 5);
  assert.ok(!s.log.includes('close'));
  assert.equal(s.guard.closeGuard(), 'wait');
  s.take.phase = 'idle';
  mock.timers.tick(CLOSE_POLL_MS);
  mock.timers.tick(CLOSE_POLL_MS * 5);
  assert.equal(s.log.filter((l) => l === 'close').length, 1);
  assert.equal(s.guard.closeGuard(), 'close');
});

test('installed as the window global the native side asks', () => {
  const win = {};
  installCloseGuard(win, { closeGuard: () => 'close' });
  assert.equal(win.OV_CLOSE_GUARD(), 'close');
});
