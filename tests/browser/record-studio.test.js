// The record studio in Chromium over a stand-in take engine whose camera is a real live track
// (a canvas stream): when it opens, what paintRecording shows in every phase, and its controls.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { signedOutApi, startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';
import { openReader, openWorkspace } from './reader/helpers.mjs';

let browser;
let server;
before(async () => ({ browser, server } = await startBrowserAndServer({ api: signedOutApi })));
after(() => stopBrowserAndServer(browser, server));

const SCRIPT = { name: 'Studio', text: 'one two three four five six seven eight nine ten' };

// Connects a stand-in engine: window.__eng.phase, .camera (a live canvas track when on), a log
// of calls, and populateCams answering at once or when window.__eng.release() is called.
async function studioPage({ camera = false, holdLists = false } = {}) {
  const opened = await openWorkspace(browser, server);
  await openReader(opened.page, SCRIPT);
  await opened.page.evaluate(async ([cam, hold]) => {
    const s = await import('/js/recording/record-studio-view.js');
    const eng = (window.__eng = { phase: 'idle', log: [], stream: null });
    const liveCamera = () => {
      const c = document.createElement('canvas');
      c.width = 640;
      c.height = 360;
      c.getContext('2d').fillRect(0, 0, 640, 360);
      return c.captureStream(5);
    };
    eng.on = () => { eng.stream = liveCamera(); };
    if (cam) eng.on();
    s.connectRecordStudio({
      phase: () => eng.phase,
      camStream: () => eng.stream,
      camResLabel: () => (eng.stream ? '640×360' : ''),
      populateCams: () => {
        eng.log.push('populateCams');
        if (!hold) return Promise.resolve();
        return new Promise((r) => { eng.release = r; });
      },
      startCamera: async (id) => { eng.log.push(`startCamera ${id}`); if (eng.startWorks) eng.on(); return Boolean(eng.startWorks); },
      changeCamera: async (id) => { eng.log.push(`changeCamera ${id}`); eng.on(); },
      stopCamera: () => { eng.log.push('stopCamera'); eng.stream = null; },
      stopRecording: () => eng.log.push('stopRecording'),
    });
    window.__paint = () => s.paintRecording();
  }, [camera, holdLists]);
  return opened;
}

const studioOpen = (page) => page.evaluate(() => document.getElementById('recordStudio').open);
const log = (page) => page.evaluate(() => window.__eng.log);

const shown = (page) => page.evaluate(() => {
  const el = (id) => document.getElementById(id);
  return {
    rec: [el('recBtn').textContent, el('recBtn').disabled],
    setup: [el('recordSetupBtn').textContent, el('recordSetupBtn').classList.contains('is-recording')],
    ready: [...el('recordReadiness').children].map((li) => li.textContent),
    enable: el('studioEnableCamera').hidden,
    off: el('studioCameraOff').hidden,
    locked: ['studioCamera', 'studioMic', 'recordDestination', 'studioCameraOff', 'camSel', 'micSel', 'camPermBtn', 'studioEnableCamera']
      .filter((id) => el(id).disabled),
  };
});

async function openStudio(page) {
  await page.click('#recordSetupBtn');
  await page.waitForFunction(() => document.getElementById('recordStudio').open);
}

test('with the reader closed and the control view active, Record says to reopen the reader and shows no dialog', async () => {
  const { page, context } = await studioPage();
  await page.evaluate(async () => (await import('/js/reader/window-view.js')).closeReader());
  await page.click('#recordSetupBtn');
  assert.equal(await studioOpen(page), false);
  const said = await page.evaluate(() => [document.getElementById('note').textContent, document.getElementById('note').classList.contains('bad'),
    document.getElementById('recordStatus').textContent]);
  assert.deepEqual(said, ['Reopen the reader to record.', true, 'Reopen the reader to record.']);
  await context.close();
});

test('without a camera: Start recording is disabled and the readiness list says so; the destination line follows the choice', async () => {
  const { page, context, errors } = await studioPage();
  await openStudio(page);
  assert.deepEqual(await shown(page), {
    rec: ['Start recording', true],
    setup: ['● Record', false],
    ready: ['Camera: off — turn on a webcam or capture input to record.', 'Microphone: access requested when you start recording.',
      'Save to: Recordings library on this device'],
    enable: false,
    off: true,
    locked: [],
  });
  assert.equal(await page.textContent('#recordStatus'), 'Camera is off. Turn it on to record; you can still prompt without a camera.');
  assert.equal(await page.$eval('#studioCamera', (s) => s.options[0].textContent), 'Choose camera…');
  assert.equal(await page.$eval('#studioMic', (s) => s.options[0].textContent), 'System default');
  await page.selectOption('#recordDestination', 'file');
  assert.equal((await shown(page)).ready[2], 'Save to: Choose a file / device export');
  assert.deepEqual(errors, []);
  await context.close();
});

test('paintRecording in every phase of a take with a live camera', async () => {
  const { page, context } = await studioPage({ camera: true });
  await openStudio(page);
  assert.equal(await page.textContent('#recordStatus'), 'Camera ready · 640×360');
  assert.deepEqual(await page.$eval('#recordPreview', (v) => [v.srcObject === window.__eng.stream, v.classList.contains('selfie')]), [true, true]);
  const ALL = ['studioCamera', 'studioMic', 'recordDestination', 'studioCameraOff', 'camSel', 'micSel', 'camPermBtn', 'studioEnableCamera'];
  const table = [
    ['idle', ['Start recording', false], ['● Record', false], []],
    ['starting', ['Preparing…', true], ['Preparing…', true], ALL],
    ['recording', ['Stop & save', false], ['■ Stop recording', true], ALL],
    ['saving', ['Saving…', true], ['Saving…', true], ALL],
    ['idle', ['Start recording', false], ['● Record', false], []],
  ];
  for (const [phase, rec, setup, locked] of table) {
    await page.evaluate((p) => { window.__eng.phase = p; window.__paint(); }, phase);
    const s = await shown(page);
    assert.deepEqual([s.rec, s.setup, s.locked], [rec, setup, locked], phase);
    assert.equal(s.ready[0], 'Camera: ready · 640×360', phase);
    assert.deepEqual([s.enable, s.off], [true, false], phase);
  }
  // While recording, the take's timer owns the control bar's label; a repaint leaves it.
  await page.evaluate(() => { window.__eng.phase = 'recording'; window.__paint(); document.getElementById('recordSetupBtn').textContent = '■ 01:05'; window.__paint(); });
  assert.equal(await page.textContent('#recordSetupBtn'), '■ 01:05');
  await context.close();
});

test('the control bar\'s Record button stops a take while recording, opens the studio while idle and does nothing in between', async () => {
  const { page, context } = await studioPage({ camera: true });
  const press = async (phase) => {
    await page.evaluate((p) => { window.__eng.phase = p; window.__paint(); }, phase);
    await page.evaluate(() => document.getElementById('recordSetupBtn').click());
  };
  await press('recording');
  await press('saving');
  await press('starting');
  assert.deepEqual(await log(page), ['stopRecording']);
  assert.equal(await studioOpen(page), false);
  await press('idle');
  await page.waitForFunction(() => document.getElementById('recordStudio').open);
  assert.deepEqual(await log(page), ['stopRecording', 'populateCams']);
  await context.close();
});

test('Back while the device lists are still loading: the studio does not open', async () => {
  const { page, context } = await studioPage({ holdLists: true });
  // The opening the Record button starts, held so the test can wait for its end.
  await page.evaluate(async () => {
    const s = await import('/js/recording/record-studio-view.js');
    window.__opening = s.openRecordStudio();
  });
  await page.waitForFunction(() => typeof window.__eng.release === 'function');
  await page.click('#backBtn');
  await page.evaluate(() => { window.__eng.release(); return window.__opening; });
  assert.equal(await studioOpen(page), false);
  await context.close();
});

test('a studio closed by the teardown while its lists load stays closed', async () => {
  const { page, context } = await studioPage({ holdLists: true });
  // The opening the Record button starts, held so the test can wait for its end.
  await page.evaluate(async () => {
    const s = await import('/js/recording/record-studio-view.js');
    window.__opening = s.openRecordStudio();
  });
  await page.waitForFunction(() => typeof window.__eng.release === 'function');
  await page.evaluate(async () => (await import('/js/shell/teardown-parts.js')).teardownPart('studio').close());
  await page.evaluate(() => { window.__eng.release(); return window.__opening; });
  assert.equal(await studioOpen(page), false);
  await context.close();
});

test('camera controls: turn on (and its failure), choose, turn off; the microphone choice reaches micSel', async () => {
  const { page, context } = await studioPage();
  await openStudio(page);
  await page.evaluate(() => { document.getElementById('camHint').textContent = 'camera blocked'; });
  await page.click('#studioEnableCamera');
  await page.waitForFunction(() => document.getElementById('recordStatus').textContent.startsWith('Camera unavailable'));
  assert.equal(await page.textContent('#recordStatus'),
    'Camera unavailable. Check browser/OS permission, connect a webcam or capture input, and try again. camera blocked');

  await page.evaluate(() => { window.__eng.startWorks = true; });
  await page.click('#studioEnableCamera');
  await page.waitForFunction(() => document.getElementById('recordStatus').textContent === 'Camera ready · 640×360');
  assert.deepEqual((await shown(page)).rec, ['Start recording', false]);

  await page.click('#studioCameraOff');
  assert.equal(await page.textContent('#recordStatus'), 'Camera is off. Turn it on to record; you can still prompt without a camera.');
  assert.equal(await page.$eval('#recordPreview', (v) => v.srcObject), null);

  await page.evaluate(() => {
    const add = (id, value, label) => { const o = document.createElement('option'); o.value = value; o.textContent = label; document.getElementById(id).append(o); };
    add('studioCamera', 'cam-2', 'Desk camera');
    add('micSel', 'mic-2', 'Desk microphone');
    add('studioMic', 'mic-2', 'Desk microphone');
    window.__micChanges = 0;
    document.getElementById('micSel').addEventListener('change', () => { window.__micChanges += 1; });
  });
  await page.selectOption('#studioCamera', 'cam-2');
  await page.waitForFunction(() => document.getElementById('recordStatus').textContent === 'Camera ready · 640×360');
  await page.selectOption('#studioMic', 'mic-2');
  assert.deepEqual(await page.evaluate(() => [document.getElementById('micSel').value, window.__micChanges]), ['mic-2', 1]);
  assert.deepEqual((await log(page)).filter((l) => l !== 'populateCams'), ['startCamera ', 'startCamera ', 'stopCamera', 'changeCamera cam-2']);
  await context.close();
});

test('View recordings closes the studio and opens the Recordings dialog; the settings pane button opens the studio', async () => {
  const { page, context } = await studioPage();
  await openStudio(page);
  await page.click('#studioVideos');
  await page.waitForFunction(() => document.getElementById('videoLibrary').open);
  assert.equal(await studioOpen(page), false);
  await page.click('#closeVideoLibrary');
  assert.equal(await page.textContent('#recordSettingsBtn'), 'Recording studio →');
  await page.evaluate(() => document.getElementById('recordSettingsBtn').click());
  await page.waitForFunction(() => document.getElementById('recordStudio').open);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('recordStudio').open);
  await context.close();
});
