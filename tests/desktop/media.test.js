// Microphone access in the real desktop program: the media-access record decides whether
// WebKit's (mock) capture devices are reached, and a refusal reaches the page as the
// program's own message.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchApp } from './lib/app.mjs';
import { dataFolder } from '../lib/app-facts.mjs';
import { VOICE_NOTICE_VERSION } from '../../app/js/voice/voice-notice-text.js';
import { DEADLINE_MS } from '../lib/wait.mjs';
import { tempFolder } from '../lib/temp-folders.mjs';

const MIC_OFF = 'Microphone access is off for Orlavoce. Turn it on with Allow microphone in Customize › Microphone & camera.';
const CAM_OFF = 'Camera access is off for Orlavoce. Turn it on with Allow camera access in Customize › Microphone & camera.';

async function launchWith(record) {
  const home = tempFolder('ov-media-');
  const folder = dataFolder(home);
  fs.mkdirSync(folder, { recursive: true });
  if (record) fs.writeFileSync(path.join(folder, 'media-access.json'), JSON.stringify(record));
  const app = await launchApp({ home, env: { OV_TEST_MOCK_CAPTURE: '1' } });
  await app.ready('main');
  return app;
}

// Prepended to code run in the page: waits there until a condition holds, up to the harness's 15 s.
const PAGE_WAIT = `const waitUntil = async (holds) => { const end = Date.now() + ${DEADLINE_MS}; while (!holds() && Date.now() < end) await new Promise((r) => setTimeout(r, 20)); };`;

const capture = (constraints) => `
  try {
    const s = await navigator.mediaDevices.getUserMedia(${JSON.stringify(constraints)});
    const tracks = s.getTracks().map((t) => [t.kind, t.readyState]);
    s.getTracks().forEach((t) => t.stop());
    return { tracks };
  } catch (e) {
    return { name: e.name, message: e.message };
  }`;

test('with the microphone authorized, the page reaches the mock microphone', async () => {
  const app = await launchWith({ audio: 'authorized' });
  try {
    const status = await app.eval(`
      const inv = window.__KV_DESKTOP__.invoke;
      return {
        audio: await inv('media_permission_status', { kind: 'audio' }),
        video: await inv('media_permission_status', { kind: 'video' }),
        odd: await inv('media_permission_status', { kind: 'Audio' }),
        ask: await inv('request_media_permission', { kind: 'audio' }),
        askOdd: await inv('request_media_permission', { kind: 'Video' }),
        missing: await inv('media_permission_status', {}).then(() => 'answered', (e) => String(e)),
      };`);
    assert.deepEqual(status, {
      audio: 'authorized', video: 'not-determined', odd: 'unknown', ask: true, askOdd: false,
      missing: 'invalid args `kind` for command `media_permission_status`: command media_permission_status missing required key kind',
    });
    assert.deepEqual(await app.eval(capture({ audio: true })), { tracks: [['audio', 'live']] });

    // The page's own microphone: held, listed, and released with nothing left open.
    // In a test build the address arms the developer hook for that load.
    await app.eval(`window.__before = true; location.replace('/index.html?kv_dev=1'); return true;`);
    await app.ready('main');
    await app.waitFor(() => app.eval('return !window.__before && Boolean(window.__KV_TEST__ && window.__KV_TEST__.log)'));
    const held = await app.eval(`${PAGE_WAIT}
      const { mic } = (await import('/js/main.js')).voice;
      const s = await mic.acquireMic();
      const track = s.getAudioTracks()[0];
      const live = track.readyState;
      await waitUntil(() => document.querySelectorAll('#micSel option').length >= 2);
      const options = [...document.querySelectorAll('#micSel option')].map((o) => o.value === '' ? o.textContent : 'device');
      // The capture worklet turns the live microphone into 2048-sample frames.
      const frames = [];
      const capturing = await mic.startAudioCapture((samples, ms) => frames.push([samples.length, ms]));
      await new Promise((r) => setTimeout(r, 1000));
      mic.stopAudioCapture();
      mic.releaseMic();
      return { capturing, frames: frames.length, sizes: [...new Set(frames.map((f) => f[0]))], live, after: track.readyState, stream: mic.micStream, options, label: document.getElementById('micLabel').textContent };`);
    assert.equal(held.capturing, true);
    assert.ok(held.frames >= 5, `frames: ${held.frames}`);
    assert.deepEqual(held.sizes, [2048]);
    assert.equal(held.live, 'live');
    assert.equal(held.after, 'ended');
    assert.equal(held.stream, null);
    assert.equal(held.options[0], 'System default');
    assert.ok(held.options.length >= 2, JSON.stringify(held.options));
    assert.equal(held.label, 'standby');

    // The desktop web view has no speech recogniser: a Basic choice left in memory says it does not exist here.
    const listen = await app.eval(`${PAGE_WAIT}
      localStorage.setItem('ov_voice_notice', JSON.stringify('${VOICE_NOTICE_VERSION}'));
      (await import('/js/settings/live-settings.js')).setSetting('engine', 'browser');
      await window.__KV_TEST__.openReader({ name: 'Talk', text: 'one two three four' });
      document.getElementById('goBtn').click();
      await waitUntil(() => document.getElementById('micLabel').textContent === 'voice tracking unavailable');
      return { label: document.getElementById('micLabel').textContent, note: document.getElementById('note').textContent,
        go: document.getElementById('goBtn').textContent };`);
    assert.deepEqual(listen, {
      label: 'voice tracking unavailable', go: 'Listen',
      note: 'Basic voice recognition does not exist on this computer. Choose Sorrindel Pro under Customize › Microphone & camera, or scroll manually.',
    });
  } finally {
    await app.quit();
  }
});

test('with the microphone denied, capture is refused with the program\'s message and the camera is never asked', async () => {
  const app = await launchWith({ audio: 'denied', video: 'authorized' });
  try {
    assert.deepEqual(await app.eval(capture({ audio: true, video: true })), { name: 'NotAllowedError', message: MIC_OFF });
    assert.deepEqual(await app.eval(capture({ video: true })), { tracks: [['video', 'live']] });
    assert.equal(await app.eval(`return window.__KV_DESKTOP__.invoke('request_media_permission', { kind: 'audio' })`), false);
    // The voice pane tells the state and offers to ask again. The camera's own button belongs to
    // the camera list, which offers it until a camera has been opened once.
    const pane = () => app.eval(`const t = (id) => { const e = document.getElementById(id); return e.hidden ? null : e.textContent; };
      return { mic: t('micPermState'), micBtn: t('micPermBtn'), cam: t('camPermState') };`);
    assert.deepEqual(await app.waitFor(async () => { const p = await pane(); return p.mic ? p : null; }), {
      mic: 'Microphone access is off for Orlavoce.', micBtn: 'Allow microphone', cam: 'Camera access is on.',
    });
    const asked = await app.eval(`${PAGE_WAIT} const D = window.__KV_DESKTOP__; const own = D.invoke; const calls = [];
      D.invoke = (cmd, args) => { if (cmd === 'request_media_permission') { calls.push(args); return Promise.resolve(false); } return own(cmd, args); };
      document.getElementById('micPermBtn').click();
      await waitUntil(() => calls.length > 0);
      D.invoke = own;
      return calls;`);
    assert.deepEqual(asked, [{ kind: 'audio', again: true }]);
  } finally {
    await app.quit();
  }
});

test('with the camera denied, a video request gets the camera message', async () => {
  const app = await launchWith({ audio: 'authorized', video: 'restricted' });
  try {
    assert.equal(await app.eval(`return window.__KV_DESKTOP__.invoke('media_permission_status', { kind: 'video' })`), 'restricted');
    assert.deepEqual(await app.eval(capture({ audio: true, video: true })), { name: 'NotAllowedError', message: CAM_OFF });
  } finally {
    await app.quit();
  }
});

// A computer whose only sound input is a monitor of an output (or none at all) has no
// microphone for WebKit: the failure says so in this program's words, not as a refusal.
test('with the microphone authorized but none on the computer, the page is told no microphone was found', async () => {
  const home = tempFolder('ov-media-');
  const folder = dataFolder(home);
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, 'media-access.json'), JSON.stringify({ audio: 'authorized' }));
  const app = await launchApp({ home, env: { PULSE_SERVER: `unix:${path.join(home, 'no-sound-server')}` } });
  try {
    await app.ready('main');
    const failed = (constraints) => app.eval(`
      try {
        (await navigator.mediaDevices.getUserMedia(${JSON.stringify(constraints)})).getTracks().forEach((t) => t.stop());
        return 'opened';
      } catch (e) {
        return e.userMessage;
      }`);
    // WebKit names this an OverconstrainedError; a NotFoundError reads the same.
    assert.equal(await failed({ audio: true }),
      'No microphone was found. Connect one, or choose another in Customize › Microphone & camera, then try again.');
    // The voice pane's microphone hands the same words on to the engine that shows them.
    const acquired = await app.eval(`
      const { mic } = (await import('/js/main.js')).voice;
      try { await mic.acquireMic(); return 'opened'; } catch (e) { return e.userMessage; }`);
    assert.equal(acquired, 'No microphone was found. Connect one, or choose another in Customize › Microphone & camera, then try again.');
  } finally {
    await app.quit();
  }
});
