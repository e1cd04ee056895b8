// Closing the workspace during a take while its page is slow to answer: the program waits for
// a busy page's close guard however long it is busy, keeps saying why, and quits without the
// guard's answer as soon as the page is gone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launchApp } from './lib/app.mjs';
import { webProcesses } from './lib/web-processes.mjs';
import { dataFolder } from '../lib/app-facts.mjs';
import { tempFolder } from '../lib/temp-folders.mjs';

// A program with the mock camera, a take recording into a stand-in file save whose end waits
// for the test.
async function recordingProgram() {
  const home = tempFolder('ov-recording-close-');
  const folder = dataFolder(home);
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, 'media-access.json'), JSON.stringify({ audio: 'authorized', video: 'authorized' }));
  const app = await launchApp({ home, env: { OV_TEST_MOCK_CAPTURE: '1' } });
  await app.ready('main');
  await app.eval(`
    window.__chunks = 0;
    window.__endGate = new Promise((r) => { window.__releaseEnd = r; });
    window.KV_STREAM_SAVE = {
      begin: async (filename) => '/tmp/' + filename,
      chunk: async () => { window.__chunks += 1; },
      end: async () => { await window.__endGate; return '/tmp/done'; },
      abort: async () => {},
    };
    // The takes database's one call a file take makes: its record.
    const section = await import('/js/recording/recording-section-view.js');
    section.connectTakes({ putTake: async () => {} });
    const dest = document.getElementById('recordDestination');
    if (![...dest.options].some((o) => o.value === 'file')) dest.add(new Option('Choose a file', 'file'));
    dest.value = 'file';
    const t = await import('/js/reader/transport-view.js');
    return t.openReaderFor({ id: 'close-test', name: 'close take', text: Array.from({ length: 80 }, (_, i) => 'word' + i).join(' ') });`);
  const rec = (js) => app.eval(`const { recording } = await import('/js/recording/recording-section-view.js'); ${js}`);
  assert.equal(await rec(`return recording.startCamera('')`), true);
  await rec(`recording.startRecording(); return true;`);
  // A busy machine starts the recorder slowly.
  await app.waitFor(() => rec(`return recording.phase === 'recording'`), { timeout: 60000 });
  await app.waitFor(() => app.eval('return window.__chunks >= 1'), { timeout: 60000 });
  return { app, rec };
}

// The page's main thread kept busy: the script holds it for `ms` (for ever when Infinity), so
// the close guard, asked after it, answers only then. Not awaited: the close is asked meanwhile.
const busyFor = (app, ms) => app.eval(`const end = Date.now() + ${ms}; while (Date.now() < end) {} return true;`).catch(() => false);


// The status line as the user sees it: its text, and whether it is up.
const statusLine = (app) => app.eval(`const n = document.getElementById('note'); return { text: n.textContent, up: !n.hidden };`);

test('a page that answers the close guard late still holds the close until the take is saved', async () => {
  const { app, rec } = await recordingProgram();
  try {
    // Busy for longer than any fixed answer window: a live page is waited for however long.
    const busy = busyFor(app, 35000);
    const closing = app.close('main');
    assert.equal(await busy, true);
    await closing;
    await app.waitFor(() => rec(`return recording.phase === 'saving'`), { timeout: 60000 });
    assert.deepEqual(await statusLine(app), { text: 'Saving your recording before Orlavoce closes…', up: true });
    assert.equal(app.child.exitCode, null, 'the program waits for the take');
    await app.eval(`window.__releaseEnd(); return true;`);
    const { code, signal } = await app.exited;
    assert.deepEqual({ code, signal }, { code: 0, signal: null });
  } finally {
    await app.quit();
  }
});

// How the program ended, or 'still running' when it has not ended within `ms`.
const exitOrStillRunning = (app, ms) => Promise.race([
  app.exited.then(({ code, signal }) => ({ code, signal })),
  new Promise((r) => { setTimeout(() => r('still running'), ms).unref(); }),
]);

// The program's top-level windows named "Orlavoce" as the window manager lists them: the
// workspace, and its question when one is open.
const namedWindows = () => {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Orlavoce$'], { encoding: 'utf8' }).split('\n').filter(Boolean).length;
  } catch {
    return 0;
  }
};

test('a take saved while the quit-anyway question is open still ends the program', async () => {
  const { app, rec } = await recordingProgram();
  try {
    const before = namedWindows();
    await app.close('main');
    await app.waitFor(() => rec(`return recording.phase === 'saving'`), { timeout: 60000 });
    // The save makes no progress: after its 10 s the question opens over the workspace.
    await app.waitFor(() => namedWindows() > before, { timeout: 60000 });
    await app.eval(`window.__releaseEnd(); return true;`);
    assert.deepEqual(await exitOrStillRunning(app, 30000), { code: 0, signal: null });
  } finally {
    await app.quit();
  }
});

test('a page that is gone does not hold the close: the program quits at once without its answer', async () => {
  const { app } = await recordingProgram();
  try {
    busyFor(app, Infinity);
    await app.close('main');
    // Still waiting on the busy page: it is alive, so the program does not end yet.
    await app.waitFor(() => webProcesses(app.child.pid).length > 0);
    assert.equal(app.child.exitCode, null);
    for (const pid of webProcesses(app.child.pid)) process.kill(pid, 'SIGKILL');
    // At once, not after some answer window runs out.
    assert.deepEqual(await exitOrStillRunning(app, 10000), { code: 0, signal: null }, 'the program quits once its page is gone');
  } finally {
    await app.quit();
  }
});
