// The desktop layer's permission step in front of getUserMedia, on a stand-in framework
// global in Chromium: kinds asked in order, the first refusal stops, a failed call falls
// through to the browser's own capture.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './lib/browser.mjs';
import { startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';

let server;
let browser;
before(async () => {
  ({ browser, server } = await startBrowserAndServer({}, { chromiumArgs: ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream'] }));
});
after(() => stopBrowserAndServer(browser, server));

const MIC_OFF = 'Microphone access is off for Orlavoce. Turn it on with Allow microphone in Customize › Microphone & camera.';
const CAM_OFF = 'Camera access is off for Orlavoce. Turn it on with Allow camera access in Customize › Microphone & camera.';

// answers: per kind, true / false / 'throw'
async function run(answers, constraints) {
  const init = (a) => {
    window.__asked = [];
    const invoke = async (cmd, args) => {
      if (cmd !== 'request_media_permission') return null;
      window.__asked.push(args.kind);
      if (a[args.kind] === 'throw') throw new Error('Command request_media_permission not found');
      return a[args.kind];
    };
    window.__OVHOST_INTERNALS__ = { postMessage: async () => ({ ok: true, value: null }) };
    window.__OVHOST__ = { core: { invoke }, event: {} };
  };
  const { page, context } = await openPage(browser, null, { init: `(${init})(${JSON.stringify(answers)})` });
  await page.goto(`${server.url}/index.html`);
  const out = await page.evaluate(async (c) => {
    try {
      const s = await navigator.mediaDevices.getUserMedia(c);
      const kinds = s.getTracks().map((t) => t.kind).sort();
      s.getTracks().forEach((t) => t.stop());
      return { asked: window.__asked, kinds };
    } catch (e) {
      return { asked: window.__asked, name: e.name, message: e.message };
    }
  }, constraints);
  await context.close();
  return out;
}

test('permission asked per kind before capture', async () => {
  const cases = [
    { answers: { audio: false, video: true }, c: { audio: true, video: true }, want: { asked: ['audio'], name: 'NotAllowedError', message: MIC_OFF } },
    { answers: { audio: true, video: false }, c: { audio: true, video: true }, want: { asked: ['audio', 'video'], name: 'NotAllowedError', message: CAM_OFF } },
    { answers: { audio: true, video: true }, c: { audio: true, video: true }, want: { asked: ['audio', 'video'], kinds: ['audio', 'video'] } },
    { answers: { audio: 'throw' }, c: { audio: true }, want: { asked: ['audio'], kinds: ['audio'] } },
    { answers: { video: true }, c: { audio: false, video: { width: 320 } }, want: { asked: ['video'], kinds: ['video'] } },
  ];
  for (const { answers, c, want } of cases) assert.deepEqual(await run(answers, c), want, JSON.stringify(c) + JSON.stringify(answers));
  // Neither kind: straight to the browser, which refuses such constraints itself.
  const none = await run({}, {});
  assert.deepEqual(none.asked, []);
  assert.equal(none.name, 'TypeError');
});
