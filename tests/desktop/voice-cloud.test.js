// Voice on the desktop: the real program streams WebKit's mock microphone to the relay double
// (at the address the build allows), and the relay's words move the reader.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchApp } from './lib/app.mjs';
import { startAccountService } from '../doubles/account-service/index.js';
import { startRelay } from '../doubles/relay/index.js';
import { dataFolder } from '../lib/app-facts.mjs';
import { VOICE_NOTICE_VERSION } from '../../app/js/voice/voice-notice-text.js';
import { tempFolder } from '../lib/temp-folders.mjs';

// A token as the account service mints them: base64url payload, a dot, base64url signature.
const TOKEN = 'eyJ1IjoiYWRhIiwiZSI6MX0.QUJDREVGR0hJSktMTU5PUA';
const WORDS = Array.from({ length: 120 }, (_, i) => 'word' + String.fromCharCode(97 + (i % 26)) + String.fromCharCode(97 + Math.floor(i / 26)));

let svc;
let relay;
let app;
before(async () => {
  svc = await startAccountService();
  // On a free port of its own: the test build lets the pages and the content policy take its
  // origin instead of the build's, which a running program's relay may hold.
  relay = await startRelay({ tokens: [TOKEN] });
  const home = tempFolder('ov-voice-');
  const folder = dataFolder(home);
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, 'media-access.json'), JSON.stringify({ audio: 'authorized' }));
  // The developer hook is armed by the launch flag.
  app = await launchApp({ home, args: ['--kv-dev'], env: { OV_TEST_MOCK_CAPTURE: '1', KV_API_BASE: svc.url, OV_TEST_VOICE_RELAY_ORIGIN: relay.origin } });
  await app.ready('main');
  await app.eval(`window.__before = true; localStorage.setItem('ov_voice_notice', JSON.stringify(${JSON.stringify(VOICE_NOTICE_VERSION)})); location.reload(); return true;`);
  await app.ready('main');
  await app.waitFor(() => app.eval('return !window.__before && Boolean(window.__KV_TEST__ && window.__KV_TEST__.log)'));
});
after(async () => {
  await app?.quit();
  await relay?.close();
  await svc?.close();
});

const reader = () => app.eval(`const f = (await import('/js/main.js')).pageFollower; const rs = await import('/js/reader/run-state.js'); return { current: f.currentIndex(), running: rs.isRunning(), label: document.getElementById('micLabel').textContent, note: document.getElementById('note').textContent };`);

test('Listen streams the mock microphone to the relay as 16 kHz base64 PCM and the relay\'s words move the reader', async () => {
  // The voice token comes through the /api/ proxy from the account service.
  svc.control.fault({ path: '/api/voice-token', status: 200, body: { token: TOKEN, expires_in: 120 }, times: 20 });
  assert.equal(await app.eval(`const t = await import('/js/reader/transport-view.js'); return t.openReaderFor({ id: 'voice-test', name: 'Voice', text: ${JSON.stringify(WORDS.join(' '))} });`), true);
  await app.eval(`document.getElementById('goBtn').click(); return true;`);
  const conn = await relay.control.waitFor((c) => c.config && c.frames >= 3, 20000);
  assert.deepEqual(conn.protocols, ['orlavoce.v1', 'ov-token.' + TOKEN]);
  assert.equal(conn.config.type, 'kv_config');
  assert.ok(conn.config.keyterms.length <= 50);
  assert.equal(conn.config.passage, WORDS.join(' '), 'the relay on this computer gets the script text near the reader');
  await app.waitFor(async () => (await reader()).label === 'on air · this computer');

  // Valid base64 of 16-bit samples, about 16,000 of them a second. Measured over three seconds:
  // a busy machine sends frames in bursts, and a shorter window reads a burst as a rate.
  const startFrames = relay.control.frames(conn.id).length;
  const t0 = Date.now();
  await new Promise((r) => setTimeout(r, 3000));
  const frames = relay.control.frames(conn.id);
  const seconds = (Date.now() - t0) / 1000;
  const fresh = frames.slice(startFrames);
  for (const f of fresh) {
    assert.match(f, /^[A-Za-z0-9+/]+={0,2}$/);
    assert.equal(Buffer.from(f, 'base64').length % 2, 0);
  }
  const samples = fresh.reduce((n, f) => n + Buffer.from(f, 'base64').length / 2, 0);
  const rate = samples / seconds;
  assert.ok(rate > 11000 && rate < 21000, `about 16 kHz of audio: ${Math.round(rate)} samples/s`);
  const perFrame = Buffer.from(fresh[0], 'base64').length / 2;
  assert.ok([682, 743, 2048].includes(perFrame), `a 2048-sample frame downsampled to 16 kHz: ${perFrame}`);

  relay.control.results(conn.id, [
    { transcript: WORDS.slice(0, 4).join(' ') },
    { transcript: WORDS.slice(0, 6).join(' ') },
    { transcript: WORDS.slice(0, 8).join(' '), final: true },
  ]);
  await app.waitFor(async () => (await reader()).current >= 8);
  assert.equal((await reader()).current, 8);

  // Pause closes the stream.
  await app.eval(`document.getElementById('goBtn').click(); return true;`);
  await relay.control.waitFor((c) => c.id === conn.id && c.closed);
  assert.equal((await reader()).label, 'standby');

  // Popped out, the overlay window follows the relay's words too.
  await app.eval(`document.getElementById('reopenBtn').click(); return true;`);
  await app.waitFor(async () => (await app.window('overlay')).visible);
  await app.waitFor(() => app.eval(`return document.querySelectorAll('#scriptText span.w[data-i]').length === ${WORDS.length}`, 'overlay'));
  await app.eval(`document.getElementById('goBtn').click(); return true;`);
  const again = await relay.control.waitFor((c) => c.id > conn.id && c.config && c.frames >= 1, 20000);
  relay.control.results(again.id, [{ transcript: WORDS.slice(8, 14).join(' '), final: true }]);
  await app.waitFor(async () => (await reader()).current >= 14);
  await app.waitFor(() => app.eval(`const w = document.querySelector('#scriptText .w.current'); return !!w && w.dataset.i === '14';`, 'overlay'));
  await app.eval(`document.getElementById('goBtn').click(); return true;`);
  await relay.control.waitFor((c) => c.id === again.id && c.closed);
});

test('a tracking mode chosen while listening shows in the badge at once, on the same stream', async () => {
  svc.control.fault({ path: '/api/voice-token', status: 200, body: { token: TOKEN, expires_in: 120 }, times: 20 });
  const before = Math.max(0, ...relay.control.connections().map((c) => c.id));
  await app.eval(`document.getElementById('goBtn').click(); return true;`);
  const conn = await relay.control.waitFor((c) => c.id > before && c.config && c.frames >= 1, 20000);
  const badge = () => app.eval(`const b = document.getElementById('engineBadge'); return [b.className, b.textContent, b.title];`);
  await app.waitFor(async () => (await badge())[0] === 'engine-badge active eng-whisper');
  const rows = [
    ['instant', 'Sorrindel Pro · Instant ✓', 'Instant mode — moves on every recognized word'],
    ['quick', 'Sorrindel Pro · Quick ✓', 'Quick mode — follows early recognition results sooner'],
    ['thinking', 'Sorrindel Pro · Thinking ✓', 'Thinking mode — waits for more reliable recognition before moving'],
  ];
  for (const [mode, text, title] of rows) {
    // As the user chooses it in the transport.
    assert.deepEqual(await app.eval(`const sel = document.getElementById('transportProMode');
      sel.value = ${JSON.stringify(mode)}; sel.dispatchEvent(new Event('change'));
      const b = document.getElementById('engineBadge'); return [b.className, b.textContent, b.title];`), ['engine-badge active eng-whisper', text, title], mode);
  }
  const now = relay.control.connections().filter((c) => c.id >= conn.id);
  assert.deepEqual(now.map((c) => [c.id, Boolean(c.closed)]), [[conn.id, false]], 'no reconnect');
  await app.eval(`document.getElementById('goBtn').click(); return true;`);
  await relay.control.waitFor((c) => c.id === conn.id && c.closed);
});

test('the desktop offers only the engine that runs here, under its own labels: no Basic in the selects or the notice', async () => {
  const shown = await app.eval(`const options = (id) => [...document.getElementById(id).options].map((o) => [o.value, o.textContent]);
    return {
      engineSel: options('engineSel'), fallbackSel: options('fallbackSel'), proModeSel: options('proModeSel'),
      noticeEngine: options('voiceNoticeEngine'), noticeFallback: options('voiceNoticeFallback'),
      noticeBasicHidden: document.getElementById('voiceNoticeBasic').hidden,
    };`);
  const never = [['never', 'Stop and tell me (never fall back)']];
  assert.deepEqual(shown, {
    engineSel: [['deepgram', 'Sorrindel Pro']], fallbackSel: never,
    proModeSel: [['instant', 'Instant mode'], ['quick', 'Quick mode'], ['thinking', 'Thinking mode']],
    noticeEngine: [['deepgram', 'Sorrindel Pro']], noticeFallback: never, noticeBasicHidden: true,
  });
});

test('without a token the desktop says plainly that no voice engine is available', async () => {
  svc.control.clearFaults();
  svc.control.fault({ path: '/api/voice-token', status: 401, body: { error: 'unauthorized' }, times: 5 });
  await app.eval(`document.getElementById('goBtn').click(); return true;`);
  await app.waitFor(async () => (await reader()).label === 'voice tracking stopped');
  const r = await reader();
  assert.equal(r.note, 'Sorrindel Pro needs a signed-in account. Sign in again to use it. Voice tracking stopped. Press Listen to try again, or scroll manually.');
  assert.equal(r.running, false);
});
