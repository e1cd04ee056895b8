// Listen with the cloud engine in Chromium against the relay double: the fake microphone
// streams to the relay, scripted results move the reader, and reconnects, refusals,
// back-pressure, the notice and the fallback messages show what the user is told.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';
import { distinctWords, openReader, openWorkspace, readUi } from './reader/helpers.mjs';
import { startRelay } from '../doubles/relay/index.js';
import { buildFactsModule } from '../../scripts/build-facts.mjs';
import { VOICE_NOTICE_VERSION } from '../../app/js/voice/voice-notice-text.js';
import { poll, sleep } from '../lib/wait.mjs';

const NOTICE = `localStorage.setItem('ov_voice_notice', JSON.stringify('${VOICE_NOTICE_VERSION}'));`;
const NO_RECOGNISER = 'delete window.SpeechRecognition; delete window.webkitSpeechRecognition;';
// A stand-in for a socket whose send queue is full, switched on by the test.
const PRESSURE = `
  (() => {
    const d = Object.getOwnPropertyDescriptor(WebSocket.prototype, 'bufferedAmount');
    Object.defineProperty(WebSocket.prototype, 'bufferedAmount', {
      get() { return window.__pressure ? 30000 : d.get.call(this); }, configurable: true,
    });
  })();
`;
const BASIC_STANDIN = `
  window.__sr = [];
  window.SpeechRecognition = undefined;
  window.webkitSpeechRecognition = class {
    constructor() { window.__sr.push(this); }
    start() { setTimeout(() => { if (this.onstart) this.onstart({}); }, 0); }
    abort() {} stop() {}
  };
`;

let browser;
let server;
let relay;
const tokenAnswers = []; // statuses to answer the next token requests with; then tokens
let tokensMinted = 0;

function voiceTokenApi(req, res) {
  if (req.url !== '/api/voice-token' || req.method !== 'POST') {
    res.writeHead(404, { 'content-type': 'application/json' }).end('{}');
    return;
  }
  const status = tokenAnswers.length ? tokenAnswers.shift() : 200;
  if (status !== 200) {
    res.writeHead(status, { 'content-type': 'application/json' }).end('{"error":"no"}');
    return;
  }
  const token = `eyJ0IjoidGVzdCJ9.c2lnLTA${++tokensMinted}`;
  relay.control.accept(token);
  res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify({ token, expires_in: 120 }));
}

before(async () => {
  relay = await startRelay();
  ({ browser, server } = await startBrowserAndServer({ api: voiceTokenApi, files: { '/js/build-facts.js': buildFactsModule({ voiceRelayUrl: relay.url, testBuild: true }) } }, { chromiumArgs: ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream', '--autoplay-policy=no-user-gesture-required'] }));
});
after(async () => {
  await stopBrowserAndServer(browser, server);
  await relay?.close();
});

const WORDS = distinctWords(80);

// On the page's clock, 20 ms a step, with a little real time for the relay double to answer.
const until = (page, fn, arg, what) => poll(() => page.evaluate(fn, arg), {
  what, ms: Infinity, tries: 300, step: async () => { await page.clock.runFor(20); await sleep(5); }, detail: () => ui(page),
});

const ui = (page) => readUi(page, ['label', 'note', 'bad', 'go', 'badge', 'listening', 'current']);

// The relay sends results, and the page's clock stands still until the page has taken them all:
// they arrive at one page time however long the machine takes to deliver them, so what the page
// makes of them after that runs on its clock alone. (Moved meanwhile, the clock put a share of
// real time between them, and a case could read the reader before a frame had drawn what they
// moved.)
async function hear(page, id, specs) {
  const taken = () => page.evaluate(() => window.__KV_TEST__.proStats().results || 0);
  const before = await taken();
  relay.control.results(id, specs);
  await poll(async () => (await taken()) >= before + specs.length, { what: `the page to take ${specs.length} results`, detail: () => ui(page) });
}

// The page's clock draws a frame every 16 ms; where those frames fall comes from how long the
// page took to load. Moves the clock to halfway between two of the reader frame's frames, so
// that the frames after it fall at the same page times in every run.
const FRAME_MS = 16;
async function midFrame(page) {
  await page.evaluate(() => {
    const w = document.getElementById('readerFrame').contentWindow;
    w.__frameAt = null;
    w.requestAnimationFrame(() => { w.__frameAt = w.Date.now(); });
  });
  await page.clock.runFor(FRAME_MS);
  const [frameAt, now] = await page.evaluate(() => {
    const w = document.getElementById('readerFrame').contentWindow;
    return [w.__frameAt, w.Date.now()];
  });
  const by = (((frameAt + FRAME_MS / 2 - now) % FRAME_MS) + FRAME_MS) % FRAME_MS;
  if (by) await page.clock.runFor(by);
}

async function workspace(t, { init = '', settings = { engine: 'auto' }, query = '' } = {}) {
  relay.control.reset();
  tokenAnswers.length = 0;
  const opened = await openWorkspace(browser, server, { settings, init, query });
  t.after(() => opened.context.close().catch(() => {}));
  await openReader(opened.page, { name: 'Talk', text: WORDS.join(' ') });
  return opened;
}

async function onAir(page) {
  await page.click('#goBtn');
  await until(page, () => document.getElementById('micLabel').textContent === 'on air · this computer', null, 'on air');
  return relay.control.waitFor((c) => c.config && c.frames > 2 && !c.closed);
}

test('a scripted session: config then 16 kHz base64 frames, and the relay\'s words move the reader', async (t) => {
  const { page, errors } = await workspace(t, { init: NOTICE + NO_RECOGNISER });
  const conn = await onAir(page);
  assert.equal(conn.protocols[0], 'orlavoce.v1');
  assert.equal(conn.protocols[1], 'ov-token.' + conn.token, 'the token travels raw');
  assert.match(conn.token, /^eyJ0IjoidGVzdCJ9\.c2lnLTA\d+$/);
  assert.equal(conn.url, '/listen');
  assert.equal(conn.config.type, 'kv_config');
  assert.ok(Array.isArray(conn.config.keyterms));
  const frame = Buffer.from(relay.control.frames(conn.id)[1], 'base64');
  assert.equal(frame.length % 2, 0);
  assert.ok(frame.length >= 600 && frame.length <= 1500, `one frame is ${frame.length} bytes of 16 kHz PCM`);
  const u = await ui(page);
  assert.deepEqual([u.go, u.listening, u.badge], ['Pause', true, 'Sorrindel Pro · Thinking ✓']);

  await hear(page, conn.id, [
    { transcript: WORDS.slice(0, 3).join(' ') },
    { transcript: WORDS.slice(0, 5).join(' ') },
    { transcript: WORDS.slice(0, 6).join(' '), final: true },
  ]);
  await until(page, () => window.__KV_TEST__.state().currentIdx >= 6, null, 'the reader to move');
  assert.equal((await ui(page)).current, 6);
  const pro = await page.evaluate(() => window.__KV_TEST__.proStats());
  assert.equal(pro.results, 3);

  await page.click('#goBtn');
  const closed = await relay.control.waitFor((c) => c.id === conn.id && c.closed);
  assert.ok(closed.closed);
  assert.equal((await ui(page)).label, 'standby');
  assert.deepEqual(errors, []);
});

test('between results the eye line goes on with the voice, two words at most past the current word, and back to the word after the last heard once the voice is quiet', async (t) => {
  const { page, errors } = await workspace(t, { init: NOTICE + NO_RECOGNISER });
  const conn = await onAir(page);
  await midFrame(page);
  // Interims of six and seven words, 0.3 s apart, each ending its audio with its last word; the
  // second keeps the first six (Thinking takes them), its seventh is the current word being said.
  await hear(page, conn.id, [
    { transcript: WORDS.slice(0, 6).join(' '), final: false, step: 0.3 },
    { transcript: WORDS.slice(0, 7).join(' '), final: false, step: 0.3 },
  ]);
  // The reader moved as the results came; the first frame after them draws the eye line.
  await page.clock.runFor(20);
  const shown = () => page.evaluate(() => {
    const doc = document.getElementById('readerFrame').contentDocument;
    return Number(doc.querySelector('span.w.current')?.dataset.i ?? -1);
  });
  const seen = [await shown()];
  for (let k = 0; k < 30; k++) {
    await page.clock.runFor(100);
    seen.push(await shown());
  }
  assert.equal(seen[0], 6, `at first the current word: ${seen}`);
  assert.ok(Math.max(...seen) <= 8, `at most two words on: ${seen}`);
  const top = seen.indexOf(Math.max(...seen));
  assert.ok(seen.slice(0, top + 1).every((v, k) => k === 0 || (v >= seen[k - 1] && v - seen[k - 1] <= 1)), `one word at a time: ${seen}`);
  assert.ok(seen.at(-1) <= 7, `quiet: at most the word after the last heard: ${seen}`);
  assert.equal((await ui(page)).current, 6, 'the current word waits for words heard');
  assert.deepEqual(errors, []);
});

test('with latency diagnostics on, the first viewport move after an interim result is measured', async (t) => {
  const { page, errors } = await workspace(t, { init: NOTICE + NO_RECOGNISER, query: '&lat=1' });
  const conn = await onAir(page);
  assert.deepEqual(await page.evaluate(() => window.__KV_TEST__.latStats().moves), []);
  await hear(page, conn.id, [{ transcript: WORDS.slice(0, 4).join(' ') }, { transcript: WORDS.slice(0, 9).join(' ') }]);
  await until(page, () => window.__KV_TEST__.latStats().moves.length > 0, null, 'a measured move');
  const lat = await page.evaluate(() => window.__KV_TEST__.latStats());
  assert.ok(lat.msgs.length >= 1 && lat.moves[0] >= 0, JSON.stringify(lat.moves));
  assert.equal(lat.arm, 0, 'one move per armed result');
  assert.deepEqual(errors, []);
});

test('a dropped relay connection reconnects with a fresh token', async (t) => {
  const { page, errors } = await workspace(t, { init: NOTICE + NO_RECOGNISER });
  const first = await onAir(page);
  relay.control.drop(first.id, 1011, 'upstream gone');
  const second = await relay.control.waitFor((c) => c.id > first.id && c.config);
  assert.notEqual(second.token, first.token);
  await until(page, () => document.getElementById('micLabel').textContent === 'on air · this computer', null, 'back on air');
  await hear(page, second.id, [{ transcript: WORDS.slice(0, 4).join(' '), final: true }]);
  await until(page, () => window.__KV_TEST__.state().currentIdx >= 4, null, 'the reader to move after the reconnect');
  const kinds = await page.evaluate(() => window.__KV_TEST__.log().map((e) => e.kind));
  assert.ok(kinds.includes('pro-reconnect-attempt') && kinds.includes('pro-reconnected'), kinds.join());
  assert.deepEqual(errors, []);
});

test('a refusal shows the relay\'s reason as text, bounded; on a page without Basic nothing pretends to listen', async (t) => {
  const { page, errors } = await workspace(t, { init: NOTICE + NO_RECOGNISER });
  relay.control.denyNext({ code: 4001, reason: '<b>Account</b> suspended' });
  await page.click('#goBtn');
  await until(page, () => document.getElementById('note').textContent.includes('Basic voice recognition is unavailable'), null, 'the refusal');
  const u = await ui(page);
  assert.equal(u.note, '<b>Account</b> suspended Basic voice recognition is unavailable in this browser. Open Orlavoce in Chrome, Edge or Safari, or use manual scrolling.');
  assert.deepEqual([u.bad, u.go, u.listening], [true, 'Listen', false]);
  assert.equal(await page.evaluate(() => document.querySelector('#note b')), null);
  assert.deepEqual(errors, []);
});

test('back-pressure drops frames, then replaces the stream', async (t) => {
  const { page, errors } = await workspace(t, { init: NOTICE + NO_RECOGNISER + PRESSURE });
  const first = await onAir(page);
  await page.evaluate(() => { window.__pressure = true; });
  await until(page, () => document.getElementById('note').textContent.startsWith('Voice tracking skipped audio'), null, 'the pressure notice');
  await page.clock.runFor(2100);
  const closed = await relay.control.waitFor((c) => c.id === first.id && c.closed);
  assert.deepEqual(closed.closed, { code: 1000, reason: 'network backlog' });
  await page.evaluate(() => { window.__pressure = false; });
  await relay.control.waitFor((c) => c.id > first.id && c.config);
  const pro = await page.evaluate(() => window.__KV_TEST__.proStats());
  assert.ok(pro.backpressureDrops > 0 && pro.backpressureReconnects === 1);
  assert.deepEqual(errors, []);
});

test('the notice is shown once, before anything is sent', async (t) => {
  const { page, errors } = await workspace(t, { init: NO_RECOGNISER });
  await page.click('#goBtn');
  await until(page, () => document.getElementById('voiceNotice').open, null, 'the notice');
  assert.equal(tokensMinted >= 0 && relay.control.connections().length, 0, 'nothing reaches the relay before acceptance');
  await page.click('#voiceNoticeAccept');
  await until(page, () => document.getElementById('micLabel').textContent === 'on air · this computer', null, 'on air');
  await page.click('#goBtn');
  await page.click('#goBtn');
  await until(page, () => document.getElementById('micLabel').textContent === 'on air · this computer', null, 'on air again');
  assert.equal(await page.evaluate(() => document.getElementById('voiceNotice').open), false);
  assert.deepEqual(errors, []);
});

test('fallback: a refused token switches to Basic with the reason, or says Basic is unavailable', async (t) => {
  let { page, errors } = await workspace(t, { init: NOTICE + BASIC_STANDIN });
  tokenAnswers.push(401);
  await page.click('#goBtn');
  await until(page, () => document.getElementById('micLabel').textContent === 'on air', null, 'Basic on air');
  let u = await ui(page);
  assert.equal(u.note, 'Sorrindel Pro needs a signed-in account. Sign in again to use it. Switched to Basic voice recognition.');
  assert.deepEqual([u.badge, relay.control.connections().length], ['Browser', 0]);
  assert.deepEqual(errors, []);

  ({ page, errors } = await workspace(t, { init: NOTICE + NO_RECOGNISER }));
  tokenAnswers.push(403);
  await page.click('#goBtn');
  await until(page, () => document.getElementById('note').textContent.includes('Basic voice recognition is unavailable'), null, 'the message');
  u = await ui(page);
  assert.equal(u.note, 'Confirm your email to use Sorrindel Pro — check your inbox for the link. Basic voice recognition works meanwhile. Basic voice recognition is unavailable in this browser. Open Orlavoce in Chrome, Edge or Safari, or use manual scrolling.');
  assert.deepEqual([u.go, u.listening], ['Listen', false]);
  assert.deepEqual(errors, []);
});
