import { test } from 'node:test';
import assert from 'node:assert/strict';

import { SELECT_MSG, createEngineSelect, engineBadge, selectionBadge, withoutBasicPromise } from '../../../app/js/voice/engine-select.js';
import { TOKEN_MSG } from '../../../app/js/voice/cloud/voice-token.js';

function harness({ engine = 'auto', proFallback = 'basic', basic = true, desktop = false, cloud = async () => ({ ok: false, reason: TOKEN_MSG.unauthorised }), notice = true } = {}) {
  const ui = { label: 'standby', note: '', bad: false, go: 'Listen', badge: 'x' };
  const calls = [];
  let running = false;
  let noticeOk = notice;
  const sel = createEngineSelect({
    settings: () => ({ engine, proFallback }),
    cloud: { startDeepgram: (gen) => { calls.push(['cloud', gen]); return cloud(gen); }, stopWhisper: () => calls.push(['stopWhisper']) },
    basic: { available: () => basic, startListening: async (msg, gen) => { calls.push(['basic', msg, gen]); running = true; }, stopRecognition: () => calls.push(['stopRecognition']) },
    noticeAccepted: () => noticeOk,
    ensureNotice: async () => { calls.push(['notice']); return false; },
    noticeRefused: () => calls.push(['refused']),
    session: { running: () => running, setRunning: (on) => { running = on; } },
    ui: {
      setLabel: (t) => { ui.label = t; }, say: (t, bad) => { ui.note = t; ui.bad = !!bad; }, setGo: (t) => { ui.go = t; },
      setListening: () => {}, setReconnecting: () => {}, clearBadge: () => { ui.badge = ''; },
    },
    diagEvent: (k) => calls.push(['diag', k]),
    desktop: () => desktop,
  });
  return { sel, ui, calls };
}

test('fallback messages', async () => {
  for (const [opts, want] of [
    [{}, { call: ['basic', `${TOKEN_MSG.unauthorised} ${SELECT_MSG.switched}`, 1] }],
    [{ basic: false }, { label: 'voice tracking unavailable', note: `${TOKEN_MSG.unauthorised} ${SELECT_MSG.noBasic}` }],
    [{ proFallback: 'never', cloud: async () => ({ ok: false, reason: TOKEN_MSG.unreachable }) },
      { label: 'voice tracking stopped', note: `Sorrindel Pro could not reach the account service. Check your connection and try again. ${SELECT_MSG.refused}` }],
    [{ proFallback: 'never', cloud: async () => ({ ok: false, reason: '' }) }, { label: 'voice tracking stopped', note: `${SELECT_MSG.unavailable} ${SELECT_MSG.refused}` }],
    [{ basic: false, cloud: async () => ({ ok: false, reason: '' }) }, { label: 'voice tracking unavailable', note: `${SELECT_MSG.unavailable} ${SELECT_MSG.noBasic}` }],
    // The desktop program has no Basic engine: no promise of it, no advice to open another browser.
    [{ basic: false, desktop: true, cloud: async () => ({ ok: false, reason: TOKEN_MSG.unreachable }) },
      { label: 'voice tracking stopped', note: `Sorrindel Pro could not reach the account service. Check your connection and try again. ${SELECT_MSG.stopped}` }],
    [{ basic: false, desktop: true, cloud: async () => ({ ok: false, reason: '' }) }, { label: 'voice tracking stopped', note: `${SELECT_MSG.unavailable} ${SELECT_MSG.stopped}` }],
    [{ basic: false, desktop: true, proFallback: 'never', cloud: async () => ({ ok: false, reason: '' }) },
      { label: 'voice tracking stopped', note: `${SELECT_MSG.unavailable} ${SELECT_MSG.stopped}` }],
    [{ basic: false, desktop: true, engine: 'browser' }, { label: 'voice tracking unavailable', note: SELECT_MSG.noBasicHere }],
  ]) {
    const h = harness(opts);
    await h.sel.startVoice();
    if (want.call) assert.deepEqual(h.calls.at(-1), want.call);
    else assert.deepEqual([h.ui.label, h.ui.note, h.ui.bad, h.ui.go], [want.label, want.note, true, 'Listen'], JSON.stringify(opts));
  }
});

test('one pending start; browser never asks the cloud; a declined notice starts nothing', async () => {
  let release;
  const h = harness({ cloud: () => new Promise((r) => { release = r; }) });
  const a = h.sel.startVoice();
  const b = h.sel.startVoice();
  await new Promise((r) => setImmediate(r));
  assert.equal(h.calls.filter((c) => c[0] === 'cloud').length, 1);
  assert.deepEqual([h.ui.label, h.ui.go], ['connecting…', 'Cancel']);
  h.sel.stop();
  release({ ok: false, reason: 'late' });
  await Promise.all([a, b]);
  assert.equal(h.calls.filter((c) => c[0] === 'basic').length, 0, 'a stale start does not fall back');

  const br = harness({ engine: 'browser' });
  await br.sel.startVoice();
  assert.deepEqual(br.calls, [['basic', '', 1]]);
  const declined = harness({ notice: false });
  await declined.sel.startVoice();
  assert.deepEqual(declined.calls, [['notice'], ['refused']]);
});

test('badges and the never-fallback reason', () => {
  assert.deepEqual(engineBadge('whisper', 'quick'), { className: 'active eng-whisper', text: 'Sorrindel Pro · Quick ✓', title: 'Quick mode — follows early recognition results sooner' });
  assert.deepEqual(engineBadge('browser').text, 'Browser');
  assert.equal(selectionBadge('auto', 'bogus').text, 'Auto: Pro, else Basic · Thinking');
  assert.equal(selectionBadge('browser', 'quick').text, 'Basic (browser)');
  assert.equal(selectionBadge('auto', 'quick', false).text, 'Sorrindel Pro · Quick', 'no Basic is named where none can run');
  assert.equal(withoutBasicPromise('No token. Basic voice recognition works meanwhile; press Pause. Done.'), 'No token. Done.');
});
