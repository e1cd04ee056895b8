// Listen in Chromium with fake media devices and a scripted recogniser standing in for the
// browser's speech service: the notice, the microphone, heard words moving the reader,
// errors, restarts and the diagnostics ring.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './lib/browser.mjs';
import { signedOutApi, startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';
import { distinctWords, openReader, openWorkspace, readUi } from './reader/helpers.mjs';
import { VOICE_NOTICE_VERSION } from '../../app/js/voice/voice-notice-text.js';
import { poll } from '../lib/wait.mjs';
import { FALLBACK_SETTING_LABEL } from '../../app/js/voice/engine-select.js';

const STANDIN = `
  window.__sr = [];
  window.SpeechRecognition = undefined;
  window.webkitSpeechRecognition = class {
    constructor() { window.__sr.push(this); this.starts = 0; this.aborts = 0; this.live = false; }
    start() {
      if (this.wedged) throw new DOMException('already started', 'InvalidStateError');
      this.starts++; this.live = true;
      setTimeout(() => { if (this.onstart) this.onstart({}); if (this.onaudiostart) this.onaudiostart({}); }, 0);
    }
    abort() { this.aborts++; if (this.live) { this.live = false; setTimeout(() => { if (this.onend) this.onend({}); }, 0); } }
    stop() { this.abort(); }
    hear(slots) {
      const results = slots.map(([t, f]) => Object.assign([{ transcript: t, confidence: 0.9 }], { isFinal: f }));
      if (this.onresult) this.onresult({ results, resultIndex: 0 });
    }
    fail(error) { if (this.onerror) this.onerror({ error }); }
    end() { this.live = false; if (this.onend) this.onend({}); }
  };
`;

let browser;
let server;
before(async () => {
  ({ browser, server } = await startBrowserAndServer({ api: signedOutApi }, { chromiumArgs: ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream', '--autoplay-policy=no-user-gesture-required'] }));
});
after(() => stopBrowserAndServer(browser, server));

const WORDS = distinctWords(60);

// On the page's clock, 20 ms a step.
const until = (page, fn, arg, what) => poll(() => page.evaluate(fn, arg), { what, ms: Infinity, tries: 200, step: () => page.clock.runFor(20) });

const ui = (page) => readUi(page, ['label', 'note', 'bad', 'go', 'badge', 'listening', 'current', 'instances']);
const kinds = (page) => page.evaluate(() => window.__KV_TEST__.log().map((e) => e.kind));

async function listening({ seedNotice = true } = {}) {
  const opened = await openWorkspace(browser, server, {
    settings: { engine: 'browser' },
    init: STANDIN + (seedNotice ? `localStorage.setItem('ov_voice_notice', JSON.stringify('${VOICE_NOTICE_VERSION}'));` : ''),
  });
  await openReader(opened.page, { name: 'Talk', text: WORDS.join(' ') });
  return opened;
}

test('Listen asks for the notice once, opens the microphone and heard words move the reader', async () => {
  const { page, context, errors } = await listening({ seedNotice: false });
  await page.click('#goBtn');
  await page.clock.runFor(20);
  assert.deepEqual(await page.evaluate(() => [document.getElementById('voiceNotice').open, localStorage.getItem('ov_voice_notice')]), [true, null]);
  assert.equal((await ui(page)).instances, 0, 'nothing listens before the notice is accepted');
  // It says where the audio goes and offers the engine and fallback, set from the settings.
  const notice = await page.evaluate(() => ({
    title: document.getElementById('voiceNoticeTitle').textContent,
    body: document.getElementById('voiceNoticeBody').textContent,
    engine: document.getElementById('voiceNoticeEngine').value,
    fallback: document.getElementById('voiceNoticeFallback').value,
  }));
  assert.equal(notice.title, 'Before Orlavoce listens');
  assert.match(notice.body, /voice relay on this computer/, 'the build\'s relay is local');
  assert.match(notice.body, /browser’s own speech service/);
  assert.deepEqual([notice.engine, notice.fallback], ['browser', 'basic']);
  await page.selectOption('#voiceNoticeFallback', 'never');
  // Accepting applies the settings to the page: a text style wiped meanwhile comes back.
  await page.evaluate(() => document.getElementById('previewText').removeAttribute('style'));
  await page.click('#voiceNoticeAccept');
  assert.notEqual(await page.evaluate(() => document.getElementById('previewText').getAttribute('style')), null, 'the settings were applied');
  const kept = await page.evaluate(() => JSON.parse(localStorage.getItem('kv_settings')));
  assert.deepEqual([kept.engine, kept.proFallback], ['browser', 'never']);
  await until(page, () => document.getElementById('micLabel').textContent === 'on air', null, 'on air');
  let u = await ui(page);
  assert.deepEqual({ ...u, current: undefined },
    { label: 'on air', note: '', bad: false, go: 'Pause', badge: 'Browser', listening: true, current: undefined, instances: 1 });
  const mic = await page.evaluate(async () => {
    const s = (await import('/js/main.js')).voice.mic.micStream;
    return s && s.getAudioTracks().map((t) => t.readyState);
  });
  assert.deepEqual(mic, ['live']);
  assert.equal(await page.evaluate(() => localStorage.getItem('ov_voice_notice')), JSON.stringify(VOICE_NOTICE_VERSION));

  // Interim words, then the same words final: the reader moves once, never replays.
  await page.evaluate((w) => window.__sr[0].hear([[w.slice(0, 6).join(' '), false]]), WORDS);
  await page.clock.runFor(50);
  const after6 = (await ui(page)).current;
  assert.ok(after6 >= 4 && after6 <= 6, `current word ${after6}`);
  await page.evaluate((w) => window.__sr[0].hear([[w.slice(0, 6).join(' '), true], [w.slice(6, 12).join(' '), false]]), WORDS);
  await page.clock.runFor(50);
  u = await ui(page);
  assert.ok(u.current >= 10 && u.current <= 12, `current word ${u.current}`);
  const stats = await page.evaluate(() => window.__KV_TEST__.srStats());
  assert.equal(stats.results, 2);

  // Pause stops the recogniser; the microphone stays held until the reader is left.
  await page.click('#goBtn');
  u = await ui(page);
  assert.deepEqual([u.label, u.go, u.listening], ['standby', 'Listen', false]);
  // The badge no longer names the engine that ran: it shows the selection again.
  const badge = await page.evaluate(() => { const b = document.getElementById('engineBadge'); return [b.className, b.textContent, b.title]; });
  assert.deepEqual(badge, ['engine-badge', 'Basic (browser)', 'Selected engine; the active engine appears when listening.']);
  assert.equal(await page.evaluate(() => window.__sr[0].onresult), null);
  assert.deepEqual(await kinds(page), ['sr-start', 'session-start', 'session-end']);
  await page.click('#backBtn');
  const released = await page.evaluate(async () => (await import('/js/main.js')).voice.mic.micStream);
  assert.equal(released, null);
  assert.deepEqual(errors, []);
  await context.close();
});

// Every part of the notice stands clear of the one before it, with space between its paragraphs
// (the small Privacy Policy line ran into the paragraph above), at any window size: nothing is
// squeezed over its neighbour; the dialog scrolls instead.
test('the notice\'s paragraphs stand apart, at any window size', async () => {
  const { page, context } = await listening({ seedNotice: false });
  for (const [width, height] of [[1180, 860], [900, 600], [900, 420]]) {
    await page.setViewportSize({ width, height });
    if (!(await page.evaluate(() => document.getElementById('voiceNotice').open))) {
      await page.click('#goBtn');
      await page.clock.runFor(20);
    }
    const overlaps = await page.evaluate(() => {
      const d = document.getElementById('voiceNotice');
      const rows = [...d.children, ...document.getElementById('voiceNoticeBody').children]
        .filter((n) => !n.hidden && n.getClientRects().length);
      const out = [];
      for (const list of [[...d.children], [...document.getElementById('voiceNoticeBody').children]]) {
        const shown = list.filter((n) => rows.includes(n));
        for (let i = 1; i < shown.length; i++) {
          const a = shown[i - 1].getBoundingClientRect();
          const b = shown[i].getBoundingClientRect();
          if (b.top < a.bottom + 6) out.push(`${shown[i].id || shown[i].tagName} against ${shown[i - 1].id || shown[i - 1].tagName}`);
        }
        for (const n of shown) if (n.scrollHeight > n.clientHeight + 1 && getComputedStyle(n).overflowY === 'visible') out.push(`${n.id || n.tagName} squeezed`);
      }
      return out;
    });
    assert.deepEqual(overlaps, [], `${width}×${height}`);
    // The keyboard starts on the choice to listen, not on the small Privacy Policy link, whose
    // focus ring covered the line above it.
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'voiceNoticeAccept');
  }
  await context.close();
});

test('ends restart the recogniser; network failures take it offline; a refusal stops it', async () => {
  const { page, context, errors } = await listening();
  await page.click('#goBtn');
  await until(page, () => document.getElementById('micLabel').textContent === 'on air', null, 'on air');
  const starts = () => page.evaluate(() => window.__sr[0].starts);
  await page.evaluate(() => { window.__sr[0].fail('no-speech'); window.__sr[0].end(); });
  await page.clock.runFor(249);
  assert.equal(await starts(), 1);
  await page.clock.runFor(1);
  assert.equal(await starts(), 2);
  for (let i = 0; i < 6; i++) {
    await page.evaluate(() => { window.__sr[0].fail('network'); window.__sr[0].end(); });
    await page.clock.runFor(250);
  }
  let u = await ui(page);
  assert.equal(u.label, 'speech engine offline');
  assert.equal(u.bad, true);
  assert.match(u.note, /^The browser’s speech service cannot be reached\./);
  assert.equal(u.go, 'Listen');
  assert.equal(await starts(), 7);
  const log = await kinds(page);
  assert.equal(log.filter((k) => k === 'sr-auto-restart').length, 6);
  assert.ok(log.includes('sr-dead'));

  // A new Listen makes a new recogniser; a permission refusal stops the session.
  await page.click('#goBtn');
  await until(page, () => document.getElementById('micLabel').textContent === 'on air', null, 'on air again');
  await page.evaluate(() => window.__sr[1].fail('not-allowed'));
  u = await ui(page);
  assert.deepEqual([u.label, u.go, u.listening, u.bad], ['mic blocked', 'Listen', false, true]);
  assert.equal(u.note, 'Microphone access is off for this site. Allow it from the lock icon in the address bar, then press Listen again.');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a recogniser that goes quiet is restarted by the watchdog; a wedged one is replaced', async () => {
  const { page, context, errors } = await listening();
  await page.click('#goBtn');
  await until(page, () => document.getElementById('micLabel').textContent === 'on air', null, 'on air');
  await page.evaluate(() => { window.__sr[0].wedged = true; });
  await page.clock.runFor(26000);
  await page.clock.runFor(300);
  const r = await page.evaluate(() => ({ n: window.__sr.length, stats: window.__KV_TEST__.srStats(),
    log: window.__KV_TEST__.log().filter((e) => e.kind.startsWith('sr-')).map((e) => [e.kind, e.d]) }));
  assert.equal(r.n, 2, 'a fresh instance replaced the wedged one');
  assert.deepEqual(r.log.slice(0, 3), [['sr-start', undefined], ['sr-watchdog', { quietForMs: 26000, label: 'on air' }], ['sr-restart', 'watchdog']]);
  assert.equal(r.log[3][0], 'sr-start');
  assert.equal((await ui(page)).label, 'on air');
  // A snapshot lands every 30 s while the session runs.
  await page.clock.runFor(30000);
  assert.ok((await kinds(page)).includes('snapshot'));
  assert.deepEqual(errors, []);
  await context.close();
});

test('a notice accepted in an older wording is shown again before anything listens', async () => {
  const opened = await openWorkspace(browser, server, {
    settings: { engine: 'browser' },
    init: STANDIN + "localStorage.setItem('ov_voice_notice', JSON.stringify('2026-10-17-r1'));",
  });
  const { page, context, errors } = opened;
  await openReader(page, { name: 'Talk', text: WORDS.join(' ') });
  await page.click('#goBtn');
  await page.clock.runFor(20);
  assert.equal(await page.evaluate(() => document.getElementById('voiceNotice').open), true);
  assert.equal((await ui(page)).instances, 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test('without a recogniser, Listen says Basic voice recognition is unavailable', async () => {
  const opened = await openWorkspace(browser, server, {
    settings: { engine: 'browser' },
    init: `delete window.SpeechRecognition; delete window.webkitSpeechRecognition; localStorage.setItem('ov_voice_notice', JSON.stringify('${VOICE_NOTICE_VERSION}'));`,
  });
  const { page, context, errors } = opened;
  await openReader(page, { name: 'Talk', text: WORDS.join(' ') });
  await page.click('#goBtn');
  await page.clock.runFor(50);
  const u = await ui(page);
  assert.deepEqual([u.label, u.go, u.bad, u.listening], ['voice tracking unavailable', 'Listen', true, false]);
  assert.equal(u.note, 'Basic voice recognition is unavailable in this browser. Open Orlavoce in Chrome, Edge or Safari, or use manual scrolling.');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the transport\'s tracking mode shows the setting, stores a choice and is off for Basic', async () => {
  const controls = (page) => page.evaluate(() => ({
    transport: document.getElementById('transportProMode').value,
    disabled: document.getElementById('transportProMode').disabled,
    panel: document.getElementById('proModeSel').value,
    hint: document.getElementById('transportVoiceHint').textContent,
    badge: document.getElementById('engineBadge').textContent,
    stored: JSON.parse(localStorage.getItem('kv_settings') || '{}').proMode,
  }));
  let opened = await openWorkspace(browser, server, { settings: { engine: 'auto' } });
  await openReader(opened.page, { name: 'Talk', text: WORDS.join(' ') });
  let c = await controls(opened.page);
  assert.deepEqual([c.transport, c.panel, c.disabled, c.badge], ['thinking', 'thinking', false, 'Auto: Pro, else Basic · Thinking']);
  assert.equal(c.hint, 'Thinking waits for confirmed words; Quick follows early results sooner.');
  await opened.page.selectOption('#transportProMode', 'quick');
  c = await controls(opened.page);
  assert.deepEqual([c.transport, c.panel, c.stored, c.badge], ['quick', 'quick', 'quick', 'Auto: Pro, else Basic · Quick']);
  assert.equal(c.hint, 'Quick follows early results sooner; Thinking waits for confirmed words.');
  assert.deepEqual(opened.errors, []);
  await opened.context.close();

  opened = await openWorkspace(browser, server, { settings: { engine: 'browser', proMode: 'instant' } });
  c = await controls(opened.page);
  assert.deepEqual([c.transport, c.disabled, c.badge], ['instant', true, 'Basic (browser)']);
  assert.equal(c.hint, 'Basic uses browser recognition; Instant, Quick and Thinking apply to Pro.');
  await opened.context.close();
});

test('the voice choices read as the settings name them, and the texts point to where they are', async () => {
  const { page, context, errors } = await openWorkspace(browser, server, { init: STANDIN });
  const shown = await page.evaluate(() => {
    const options = (id) => [...document.getElementById(id).options].map((o) => [o.value, o.textContent]);
    return {
      engineSel: options('engineSel'),
      fallbackSel: options('fallbackSel'),
      proModeSel: options('proModeSel'),
      transportProMode: options('transportProMode'),
      voiceNoticeEngine: options('voiceNoticeEngine'),
      voiceNoticeFallback: options('voiceNoticeFallback'),
      fallbackLabel: document.querySelector('label[for="fallbackSel"]').textContent,
      tab: document.getElementById('pane-voice').dataset.label,
      notice: document.getElementById('voiceNoticeBody').textContent.replace(/\s+/g, ' '),
    };
  });
  const fallback = [['basic', 'Switch to Basic (browser speech service)'], ['never', 'Stop and tell me (never fall back)']];
  assert.deepEqual(shown.engineSel, [['auto', 'Auto — Sorrindel Pro, else Basic'], ['deepgram', 'Sorrindel Pro'], ['browser', 'Basic (browser)']]);
  assert.deepEqual(shown.voiceNoticeEngine, [['auto', 'Auto: Sorrindel Pro, else Basic'], ['deepgram', 'Sorrindel Pro'], ['browser', 'Basic (browser)']]);
  assert.deepEqual(shown.fallbackSel, fallback);
  assert.deepEqual(shown.voiceNoticeFallback, fallback);
  assert.deepEqual(shown.proModeSel, [['instant', 'Instant mode'], ['quick', 'Quick mode'], ['thinking', 'Thinking mode']]);
  assert.deepEqual(shown.transportProMode, [['instant', 'Instant'], ['quick', 'Quick'], ['thinking', 'Thinking']]);
  // The stop message names the setting by its label, and the notice names the tab that holds it.
  assert.equal(shown.fallbackLabel, FALLBACK_SETTING_LABEL);
  assert.equal(shown.tab, 'Microphone & camera');
  assert.match(shown.notice, /later under Customize › Microphone & camera\./);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the capture worklet delivers 2048-sample frames from the fake microphone', async () => {
  // Audio runs on its own clock, so this page keeps the real timers.
  const { page, context, errors } = await openPage(browser, server.url + '/index.html?kv_dev=1');
  await page.waitForFunction(() => Boolean(window.__KV_TEST__ && window.__KV_TEST__.log));
  const r = await page.evaluate(async () => {
    const { mic } = (await import('/js/main.js')).voice;
    await mic.acquireMic();
    const frames = [];
    const ok = await mic.startAudioCapture((samples, ms) => frames.push([samples.length, ms]));
    await new Promise((resolve) => setTimeout(resolve, 1500));
    mic.stopAudioCapture();
    const n = frames.length;
    await new Promise((resolve) => setTimeout(resolve, 300));
    return { ok, first: frames.slice(0, 3), n, after: frames.length };
  });
  assert.equal(r.ok, true);
  assert.ok(r.n >= 5, `frames: ${r.n}`);
  for (const [length, ms] of r.first) {
    assert.equal(length, 2048);
    assert.ok(Math.abs(ms - (2048 / 48000) * 1000) < 0.01 || Math.abs(ms - (2048 / 44100) * 1000) < 0.01, `${ms}`);
  }
  assert.equal(r.after, r.n, 'nothing arrives after the stop');
  assert.deepEqual(errors, []);
  await context.close();
});

test('Copy diagnostics puts the report on the clipboard, or shows it when the clipboard refuses', async () => {
  for (const grant of [true, false]) {
    const { page, context, errors } = await listening();
    if (grant) await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.url });
    else await page.evaluate(() => { navigator.clipboard.writeText = () => Promise.reject(new DOMException('no', 'NotAllowedError')); });
    await page.evaluate(() => document.getElementById('diagCopyBtn').click());
    await page.clock.runFor(50);
    const r = await page.evaluate(async (g) => ({
      out: document.getElementById('diagOut').textContent,
      clip: g ? await navigator.clipboard.readText() : null,
      report: window.__KV_TEST__.report(),
    }), grant);
    assert.match(r.report, /^Orlavoce 1\.5\.15 diagnostics · 2026-03-02T09:00:\d\d\.\d{3}Z\n/);
    if (grant) {
      assert.equal(r.out, `copied ${r.clip.split('\n').length} lines`);
      assert.match(r.clip, /\nengine none · running false · label "standby"\n/);
    } else {
      assert.match(r.out, /^Orlavoce 1\.5\.15 diagnostics/);
    }
    assert.deepEqual(errors, []);
    await context.close();
  }
});
