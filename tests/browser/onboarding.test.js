// The first-run setup on the real workspace page in Chromium, inside the stand-in for the
// program against the account-service double: the steps drive the workspace's own controls,
// the setup runs only over a signed-in workspace, and it never takes over an open draft.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';
import { createNative, openDesktopPage } from './lib/desktop-standin.mjs';
import { VERSION } from '../lib/app-facts.mjs';
import { poll } from '../lib/wait.mjs';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const ALICE = { email: 'alice@example.com', password: 'correct horse', name: 'Alice', emailVerified: true };
const SHOTS = process.env.OV_SCREENSHOTS || '';
const PRACTICE = 'Practice: your first read';

let svc;
let server;
let browser;

before(async () => {
  ({ browser, server, svc } = await startBrowserAndServer({ root: REPO }, { accountService: true, chromiumArgs: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'] }));
});

after(() => stopBrowserAndServer(browser, server, svc));

beforeEach(() => {
  svc.control.reset();
  svc.control.addUser(ALICE);
});

const PAGE = () => server.url + '/app/index.html';

// Counts the page's requests for the microphone and camera, below the desktop layer.
const MEDIA_SPY = () => {
  window.__media = [];
  const md = navigator.mediaDevices;
  const own = md.getUserMedia.bind(md);
  md.getUserMedia = (c) => {
    window.__media.push(Object.keys(c || {}).join(','));
    // A camera that fails with this error name, as a machine without one (or with one in use) does.
    if (window.__cameraFails && c && c.video) return Promise.reject(new DOMException('camera failed', window.__cameraFails));
    if (window.__micFails && c && c.audio) return Promise.reject(new DOMException('microphone failed', window.__micFails));
    if (!window.__holdMedia) return own(c);
    // Held: the answer comes once the test lets it, as a permission prompt answered late.
    return new Promise((resolve, reject) => {
      (window.__held ||= []).push(() => own(c).then((s) => { (window.__late ||= []).push(s); resolve(s); }, reject));
    });
  };
};

async function open({ key = true, record = true, viewport } = {}) {
  const native = createNative(svc);
  if (key) native.keychain = svc.control.issueKey(ALICE.email);
  const opened = await openDesktopPage(browser, null, native, { onboarding: record, viewport });
  await opened.page.addInitScript(MEDIA_SPY);
  await opened.page.goto(PAGE());
  return { native, ...opened };
}

const obState = (page) => page.evaluate(() => {
  const m = document.getElementById('kv-onboarding');
  const c = document.getElementById('kv-ob-callout');
  const shown = (n) => Boolean(n && !n.hidden && getComputedStyle(n).display !== 'none');
  const box = shown(c) ? c : shown(m) ? m : null;
  return {
    modal: shown(m),
    callout: shown(c),
    dim: Boolean(document.getElementById('kv-ob-dim')),
    spot: [...document.querySelectorAll('.kv-ob-spot')].map((n) => n.id || n.className.replace(' kv-ob-spot', '')),
    count: box?.querySelector('.kv-ob-count')?.textContent ?? null,
    title: box?.querySelector('.kv-ob-title')?.textContent ?? null,
    text: box?.textContent ?? '',
    step: window.__KV_DESKTOP__.onboarding.step(),
    record: JSON.parse(localStorage.getItem('kv_onboarding') || 'null'),
    auth: shown(document.getElementById('kv-auth')),
    media: window.__media.slice(),
  };
});

const waitTitle = (page, title) => page.waitForFunction((t) => window.__KV_DESKTOP__?.onboarding?.title() === t, title);
const diags = (native) => native.called('diag_event').filter((c) => c.args.event === 'onboarding').map((c) => c.args.fields);
const practiceRows = (page) => page.$$eval('#scriptList .script-row .row-name', (ns, name) => ns.filter((n) => n.textContent.includes(name)).length, PRACTICE);

// Listening starting as the workspace shows it: the Listen button turns into Pause. (No speech
// engine runs here; pressing Listen only put the voice notice up, and it stays up.)
async function listeningStarts(page) {
  await page.evaluate(() => { document.getElementById('goBtn').textContent = 'Pause'; });
}

async function signInThroughForm(page) {
  await page.waitForSelector('#kv-a-go');
  await page.fill('#kv-a-email', ALICE.email);
  await page.fill('#kv-a-pass', ALICE.password);
  await page.click('#kv-a-go');
}

test('first start: the welcome over the sign-in screen; Sign in hands over to the form, then step 1 with the address as text', async () => {
  svc.control.reset();
  const odd = { ...ALICE, email: 'a<img src=x onerror="window.__pwned=1">@example.com' };
  svc.control.addUser(odd);
  const native = createNative(svc);
  const { context, page, errors } = await openDesktopPage(browser, null, native, { onboarding: true });
  await page.addInitScript(MEDIA_SPY);
  await page.goto(PAGE());
  await page.waitForSelector('#kv-a-go');
  await waitTitle(page, 'A teleprompter that follows your voice.');
  let s = await obState(page);
  assert.equal(s.auth, true, 'the sign-in screen lies under the welcome');
  assert.equal(s.count, 'Welcome');
  assert.equal(s.step, -1);
  assert.match(s.text, /Sign in or create an account to continue\./);
  assert.equal(await page.$eval('#kv-onboarding', (n) => getComputedStyle(n).zIndex), '9500');
  assert.equal(await page.$eval('#kv-ob-next', (b) => b.textContent), 'Sign in');
  assert.equal(await page.$('#kv-ob-skip'), null, 'no Skip on the welcome');
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'kv-ob-next', 'the keyboard is on the card, not the form under it');
  assert.deepEqual(s.media, [], 'no microphone or camera asked for before sign-in');
  assert.equal(await practiceRows(page), 0);
  if (SHOTS) await page.screenshot({ path: path.join(SHOTS, 'onboarding-welcome.png') });

  await page.click('#kv-ob-next');
  s = await obState(page);
  assert.equal(s.modal, false);
  assert.deepEqual(s.record, { step: 0, done: false, signedIn: false });
  assert.deepEqual(diags(native).map((d) => d.action), ['welcome-done']);
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'kv-a-email', 'the form takes the keyboard');
  const top = await page.evaluate(() => document.elementFromPoint(innerWidth / 2, innerHeight / 2)?.closest('#kv-auth') !== null);
  assert.equal(top, true, 'the sign-in form is what the user reaches');

  await page.fill('#kv-a-email', odd.email);
  await page.fill('#kv-a-pass', odd.password);
  await page.click('#kv-a-go');
  await waitTitle(page, 'You’re signed in.');
  s = await obState(page);
  assert.equal(s.count, 'Setup · step 1 of 7 · Account');
  assert.match(s.text, /Signed in as/);
  assert.ok(s.text.includes(odd.email), 'the address shows as typed');
  assert.equal(await page.$$eval('#kv-onboarding img', (n) => n.length), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.$('#kv-ob-skip'), null, 'step 1 has no Skip');
  if (SHOTS) await page.screenshot({ path: path.join(SHOTS, 'onboarding-step-1.png') });

  await page.click('#kv-ob-next');
  await waitTitle(page, 'Can we hear you?');
  assert.deepEqual((await obState(page)).record, { step: 1, done: false, signedIn: true });
  assert.deepEqual(diags(native).map((d) => [d.action, d.step]), [['welcome-done', undefined], ['step-shown', 1], ['step-shown', 2]]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the welcome: Finish later shows it again next time; Sign in while signed in goes straight to step 1', async () => {
  let { context, page } = await open({ key: false, record: true });
  await waitTitle(page, 'A teleprompter that follows your voice.');
  await page.click('#kv-ob-later');
  assert.equal((await obState(page)).modal, false);
  assert.deepEqual((await obState(page)).record, { step: 0, done: false, signedIn: false });
  await page.reload();
  await waitTitle(page, 'A teleprompter that follows your voice.');
  await context.close();

  let native;
  ({ context, page, native } = await open({ key: true, record: true }));
  await waitTitle(page, 'A teleprompter that follows your voice.');
  await page.waitForFunction(() => document.getElementById('kv-auth')?.hidden);
  await page.click('#kv-ob-next');
  await waitTitle(page, 'You’re signed in.');
  assert.deepEqual(diags(native).map((d) => d.action), ['step-shown'], 'no "welcome-done" for someone already signed in');
  await context.close();
});

test('a run resumed after a sign-out waits for the sign-in: no layer, no script, no microphone', async () => {
  for (const at of [1, 3, 6]) {
    svc.control.reset();
    svc.control.addUser(ALICE);
    const { context, page, native } = await open({ key: false, record: { step: at, done: false, signedIn: true } });
    await page.waitForSelector('#kv-a-go');
    await page.evaluate(() => new Promise((r) => setTimeout(r, 1500)));
    let s = await obState(page);
    assert.equal(s.modal || s.callout || s.dim, false, `step ${at}: nothing over the sign-in screen`);
    assert.deepEqual(s.spot, [], `step ${at}`);
    assert.deepEqual(s.media, [], `step ${at}: no microphone or camera asked for`);
    assert.equal(await practiceRows(page), 0, `step ${at}: no script written`);
    assert.equal(diags(native).length, 0);
    // The sign-in screen is what the user can reach.
    const top = await page.evaluate(() => document.elementFromPoint(innerWidth / 2, innerHeight / 2)?.closest('#kv-auth') !== null);
    assert.equal(top, true);

    await signInThroughForm(page);
    await page.waitForFunction((i) => window.__KV_DESKTOP__.onboarding.step() === i && window.__KV_DESKTOP__.onboarding.title() !== '', at);
    s = await obState(page);
    assert.equal(s.auth, false);
    assert.match(s.count, new RegExp(`^Setup · step ${at + 1} of 7`));
    await context.close();
  }
});

test('the sign-in screen coming back over a step takes the setup away', async () => {
  const { context, page } = await open({ record: { step: 3, done: false, signedIn: true } });
  await waitTitle(page, 'This is your library.');
  // The check runs again (as from "I've confirmed — continue") and the service now refuses the key.
  svc.control.fault({ path: '/api/auth/me', status: 401, body: { error: 'unauthorized' }, times: 5 });
  await page.evaluate(() => window.__KV_DESKTOP__.reloadAccount());
  await page.waitForSelector('#kv-a-go');
  const s = await obState(page);
  assert.equal(s.callout || s.modal || s.dim, false);
  assert.deepEqual(s.spot, []);
  await context.close();
});

test('step 4 walks the library with the real controls and writes the practice script once', async () => {
  const { context, page, native, errors } = await open({ record: { step: 3, done: false, signedIn: true } });
  await waitTitle(page, 'This is your library.');
  let s = await obState(page);
  assert.equal(s.count, 'Setup · step 4 of 7 · Library · 1/4');
  // The library may still be loading when the step comes; its note is lit once it shows.
  await page.waitForFunction(() => document.querySelectorAll('.kv-ob-spot').length > 0);
  s = await obState(page);
  assert.deepEqual(s.spot, ['emptyLib'], 'an empty library points at its note');
  const tour = [
    { title: 'Upload scripts', spot: 'uploadBtn', sub: '2/4' },
    { title: 'Or write one here', spot: 'newBtn', sub: '3/4' },
    { title: 'Edit, export, delete', sub: '4/4' },
  ];
  for (const t of tour) {
    await page.click('#kv-ob-callout #kv-ob-next');
    await waitTitle(page, t.title);
    s = await obState(page);
    assert.ok(s.count.endsWith(t.sub), t.title);
    if (t.spot) assert.deepEqual(s.spot, [t.spot], t.title);
  }
  await page.waitForFunction((name) => [...document.querySelectorAll('#scriptList .script-row .row-name')]
    .some((n) => n.textContent.includes(name)), PRACTICE);
  assert.equal(await practiceRows(page), 1, 'the practice script was written through the editor');
  await page.waitForFunction(() => document.getElementById('editorModal').hidden);
  const selected = await page.$eval('#startBtn', (b) => !b.disabled);
  assert.equal(selected, true, 'and selected');
  // The spotlight moves to the new row once the list has been drawn again.
  await page.waitForFunction(() => document.querySelectorAll('.kv-ob-spot').length === 1);
  s = await obState(page);
  assert.equal(s.spot.length, 1);
  assert.match(await page.$eval('#kv-ob-callout #kv-ob-next', (b) => b.textContent), /^Next step$/);
  // What it says of Delete is what Delete does: at once, with Undo.
  s = await obState(page);
  assert.match(s.text, /Open the three-dot menu beside a script: Edit script reopens the editor, Export script saves a copy, and Delete removes it at once, with Undo for ten seconds to bring it back\./);
  assert.doesNotMatch(s.text, /asks/);
  const menu = await page.evaluate(async () => {
    const row = [...document.querySelectorAll('#scriptList .script-row')].find((r) => r.textContent.includes('Practice'));
    return [...row.querySelectorAll('details button, details [role=menuitem]')].map((b) => b.textContent.trim());
  });
  for (const item of ['Edit script', 'Export script', 'Delete']) assert.ok(menu.includes(item), `the row's menu has ${item}: ${menu}`);
  // The callout stays inside the window.
  const box = await page.$eval('#kv-ob-callout', (c) => { const r = c.getBoundingClientRect(); return { l: r.left, t: r.top, r: r.right, b: r.bottom, w: innerWidth, h: innerHeight }; });
  assert.ok(box.l >= 16 && box.t >= 16 && box.r <= box.w - 16 && box.b <= box.h - 16, JSON.stringify(box));
  if (SHOTS) await page.screenshot({ path: path.join(SHOTS, 'onboarding-library.png') });

  // Another run finds the script instead of writing a second one.
  await page.evaluate(() => window.__KV_DESKTOP__.onboarding.start({ step: 3 }));
  await waitTitle(page, 'This is your library.');
  for (let i = 0; i < 3; i++) await page.click('#kv-ob-callout #kv-ob-next');
  await waitTitle(page, 'Edit, export, delete');
  assert.equal(await practiceRows(page), 1);

  await page.click('#kv-ob-callout #kv-ob-skip');
  await page.waitForFunction(() => window.__KV_DESKTOP__.onboarding.step() === 4);
  assert.deepEqual(diags(native).filter((d) => d.action === 'skipped'), [{ action: 'skipped', step: 4, of: 7 }]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the practice script never replaces a draft open in the editor', async () => {
  const { context, page } = await open({ record: { step: 3, done: false, signedIn: true } });
  await waitTitle(page, 'This is your library.');
  await page.click('#kv-ob-callout #kv-ob-next');
  await waitTitle(page, 'Upload scripts');
  await page.click('#kv-ob-callout #kv-ob-next');
  await waitTitle(page, 'Or write one here');
  // The user starts a script of their own before going on.
  await page.$eval('#newBtn', (b) => b.click());
  await page.waitForSelector('#editorModal:not([hidden])');
  await page.fill('#edName', 'My keynote');
  await page.$eval('#edArea', (a) => { a.innerHTML = '<p>Good evening, everyone.</p>'; a.dispatchEvent(new Event('input', { bubbles: true })); });
  await page.$eval('#kv-ob-callout #kv-ob-next', (b) => b.click());
  await page.waitForFunction(() => /stays as it is/.test(document.getElementById('kv-ob-msg')?.textContent || ''));
  const kept = await page.evaluate(() => ({
    name: document.getElementById('edName').value,
    text: document.getElementById('edArea').textContent,
    open: !document.getElementById('editorModal').hidden,
    title: window.__KV_DESKTOP__.onboarding.title(),
  }));
  assert.deepEqual(kept, { name: 'My keynote', text: 'Good evening, everyone.', open: true, title: 'Or write one here' });
  assert.equal(await practiceRows(page), 0);

  // Steps that open the prompter with the practice script ask first as well.
  await page.evaluate(() => window.__KV_DESKTOP__.onboarding.start({ step: 4 }));
  await waitTitle(page, 'Your open script stays as it is.');
  assert.equal(await page.$eval('#edArea', (a) => a.textContent), 'Good evening, everyone.');
  assert.equal(await practiceRows(page), 0);
  await context.close();
});

test('Finish later keeps the step; a finished run does not come back; the record is clamped', async () => {
  let { context, page } = await open({ record: { step: 2, done: false, signedIn: true } });
  await waitTitle(page, 'Camera check');
  await page.click('#kv-ob-later');
  let s = await obState(page);
  assert.equal(s.modal, false);
  assert.deepEqual(s.record, { step: 2, done: false, signedIn: true });
  // Leaving the step stopped the camera.
  const live = await page.evaluate(() => document.getElementById('kv-ob-cam') === null);
  assert.equal(live, true);
  await page.reload();
  await waitTitle(page, 'Camera check');
  await context.close();

  ({ context, page } = await open({ record: { step: 9, done: false, signedIn: true } }));
  await waitTitle(page, 'Read this out loud.');
  assert.equal((await obState(page)).step, 6);
  // Leaving the last step finishes the run.
  await page.click('#kv-ob-skip');
  await page.waitForFunction(() => JSON.parse(localStorage.getItem('kv_onboarding')).done === true);
  s = await obState(page);
  assert.deepEqual(s.record, { step: 7, done: true, version: VERSION });
  assert.equal(s.modal || s.callout, false);
  await page.reload();
  await page.waitForFunction(() => document.getElementById('kv-auth')?.hidden && window.__KV_DESKTOP__.launchArgs);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 800)));
  s = await obState(page);
  assert.equal(s.modal || s.callout, false, 'a finished run stays finished');
  await context.close();
});

test('the microphone step asks once per attempt and stops what it opened when left', async () => {
  const { context, page, native } = await open({ record: { step: 1, done: false, signedIn: true } });
  await waitTitle(page, 'Can we hear you?');
  await page.waitForFunction(() => /Microphone on|Heard you/.test(document.getElementById('kv-ob-msg').textContent));
  const mic = diags(native).find((d) => d.action === 'mic');
  assert.deepEqual(mic, { action: 'mic', ok: true, step: 2, of: 7 });
  assert.deepEqual((await obState(page)).media, ['audio']);
  await page.click('#kv-ob-next');
  await waitTitle(page, 'Camera check');
  await page.waitForFunction(() => /Camera works \(\d+×\d+\)\./.test(document.getElementById('kv-ob-msg').textContent));
  await page.click('#kv-ob-next');
  await waitTitle(page, 'This is your library.');
  await context.close();
});

test('the camera step tells a missing or busy camera from refused access', async () => {
  const rows = [
    ['NotFoundError', 'No camera found. Prompting works without one; to record, connect a webcam or capture input and try again.'],
    ['OverconstrainedError', 'No camera found. Prompting works without one; to record, connect a webcam or capture input and try again.'],
    ['NotReadableError', 'The camera is in use. Another program is using it. Close the camera there, then try again.'],
    ['NotAllowedError', 'Camera access is off. Prompting works without it; recording with the camera does not. Press Try again to be asked again, or turn it on later with Allow camera access in Customize › Microphone & camera.'],
  ];
  for (const [name, text] of rows) {
    const { context, page, native } = await open({ record: { step: 2, done: false, signedIn: true } });
    await waitTitle(page, 'Camera check');
    // Try again (hidden while the fake camera works) asks once more, now failing.
    await page.evaluate((n) => { window.__cameraFails = n; document.getElementById('kv-ob-retry').click(); }, name);
    await page.waitForFunction(() => !document.getElementById('kv-ob-retry').hidden && /again/.test(document.getElementById('kv-ob-msg').textContent));
    const msg = await page.$eval('#kv-ob-msg', (e) => [e.textContent, e.querySelector('b')?.textContent]);
    assert.equal(msg[0], text, name);
    assert.equal(msg[1], text.slice(0, text.indexOf('.') + 1), `${name}: the cause in bold`);
    const cam = diags(native).filter((d) => d.action === 'camera').at(-1);
    assert.deepEqual(cam, { action: 'camera', ok: false, errorName: name, step: 3, of: 7 });
    await context.close();
  }
});

test('the microphone step tells a missing or busy microphone from refused access', async () => {
  const help = 'Press Try again to be asked again, or turn it on later with Allow microphone in Customize › Microphone & camera.';
  const rows = [
    ['NotFoundError', 'No microphone found. Voice tracking needs one; everything else works without it. Connect a microphone or headset, then press Try again.'],
    ['OverconstrainedError', 'No microphone found. Voice tracking needs one; everything else works without it. Connect a microphone or headset, then press Try again.'],
    ['NotReadableError', 'The microphone is in use. Another program is holding it. Close it there, then press Try again.'],
    ['NotAllowedError', `Microphone access is off. Voice tracking cannot work without it; everything else does. ${help}`],
  ];
  for (const [name, text] of rows) {
    const { context, page } = await open({ record: { step: 1, done: false, signedIn: true } });
    await page.evaluate((n) => { window.__micFails = n; }, name);
    await waitTitle(page, 'Can we hear you?');
    await page.evaluate(() => document.getElementById('kv-ob-retry').click());
    await page.waitForFunction(() => !document.getElementById('kv-ob-retry').hidden && /again/.test(document.getElementById('kv-ob-msg').textContent));
    const msg = await page.$eval('#kv-ob-msg', (e) => [e.textContent, e.querySelector('b')?.textContent]);
    assert.equal(msg[0], text, name);
    assert.equal(msg[1], text.slice(0, text.indexOf('.') + 1), `${name}: the cause in bold`);
    await context.close();
  }
});

test('steps 5 to 7 open the practice script in the prompter, tour the settings and time the practice read', async () => {
  const { context, page, native, errors } = await open({ record: { step: 4, done: false, signedIn: true } });
  await waitTitle(page, 'Voice & camera');
  let s = await obState(page);
  assert.equal(await page.$eval('#controlView', (c) => c.classList.contains('active')), true, 'the prompter is open');
  assert.equal(await practiceRows(page), 1);
  // The select is pointed at once the inspector shows it; without it the callout sits at the
  // bottom right.
  const selectShown = await page.$eval('#settingsCategory', (sel) => sel.getClientRects().length > 0 && !sel.closest('[hidden]'));
  assert.deepEqual(s.spot, selectShown ? ['settingsCategory'] : []);
  if (!selectShown) {
    const box = await page.$eval('#kv-ob-callout', (c) => { const r = c.getBoundingClientRect(); return [Math.round(innerWidth - r.right), Math.round(innerHeight - r.bottom)]; });
    assert.deepEqual(box, [16, 16]);
  }
  assert.equal(await page.$eval('#settingsCategory', (sel) => sel.value), 'pane-voice');
  assert.match(s.text, /Where the engine is chosen — Sorrindel Pro, which turns your speech into text with the voice relay on this computer — and which microphone and camera to use\./);
  await page.click('#kv-ob-callout #kv-ob-next');
  await waitTitle(page, 'Text and appearance');
  assert.equal(await page.$eval('#settingsCategory', (sel) => sel.value), 'pane-look');
  await page.click('#kv-ob-callout #kv-ob-next');
  await waitTitle(page, 'Account');
  s = await obState(page);
  assert.deepEqual(s.spot, ['abAccount']);
  assert.match(s.text, /Help › Run Setup Again/);
  await page.click('#kv-ob-callout #kv-ob-next');

  await waitTitle(page, 'This is the prompter window.');
  assert.equal(await page.$eval('#settingsCategory', (sel) => sel.value), 'pane-basics');
  assert.equal(await page.$eval('#kv-onboarding', (m) => m.classList.contains('kv-ob-quiet')), true);
  const shows = native.called('overlay_show').map((c) => c.args);
  assert.ok(shows.length >= 1 && shows.at(-1).focus === false, JSON.stringify(shows));
  await page.click('#kv-ob-top');
  assert.deepEqual(native.called('overlay_set_always_on_top').at(-1).args, { onTop: true });
  // The workspace's switch shows the same as a click on it would: its class, its checked
  // state and its state word.
  const top = await page.evaluate(() => {
    const sw = document.getElementById('kv-top');
    return sw ? [sw.classList.contains('on'), sw.getAttribute('aria-checked'), sw.querySelector('.sw-state')?.textContent] : 'no switch';
  });
  assert.deepEqual(top, [true, 'true', 'On']);
  assert.ok(diags(native).some((d) => d.action === 'prompter-shown' && d.step === 6));
  await page.click('#kv-ob-next');

  await waitTitle(page, 'Read this out loud.');
  assert.equal(await page.$eval('#kv-ob-time', (n) => n.textContent), '0:30');
  assert.equal(await page.$eval('#kv-ob-prog', (n) => n.textContent), 'Waiting to start');
  // The overlay window is up over the middle of the workspace: the card sits below it.
  assert.equal(await page.$eval('#kv-onboarding', (m) => m.classList.contains('kv-ob-quiet')), true);
  const hidesBefore = native.called('overlay_hide').length;
  await page.click('#kv-ob-next');
  await page.waitForFunction(() => document.getElementById('kv-ob-next').textContent === 'Done');
  // Listening puts the voice notice up: the overlay window steps aside while it is open and
  // comes back, without the keyboard, once it is answered.
  await page.waitForFunction(() => document.getElementById('voiceNotice').open);
  await poll(() => native.called('overlay_hide').length === hidesBefore + 1, { what: 'the overlay window to step aside' });
  const showsBefore = native.called('overlay_show').length;
  await page.click('#voiceNoticeCancel');
  await poll(() => native.called('overlay_show').length > showsBefore, { what: 'the overlay window to come back' });
  assert.deepEqual(native.called('overlay_show').slice(showsBefore).map((c) => c.args), [{ focus: false }]);
  await listeningStarts(page);
  await page.waitForFunction(() => /\d+ \/ \d+ words · /.test(document.getElementById('kv-ob-prog').textContent));
  assert.equal(await page.$eval('#kv-onboarding', (m) => m.classList.contains('kv-ob-quiet')), true);
  if (SHOTS) await page.screenshot({ path: path.join(SHOTS, 'onboarding-practice.png') });
  // The reader marks the word it is at; reading to the last two words ends the read early.
  await page.evaluate(() => {
    const f = document.getElementById('kv-shadow-viewport');
    const doc = f?.contentDocument?.getElementById('scriptText') ? f.contentDocument : document;
    const words = doc.querySelectorAll('#scriptText .w');
    for (const w of words) w.classList.remove('current');
    words[words.length - 2].classList.add('current');
  });
  await page.waitForFunction(() => document.getElementById('kv-ob-msg').textContent === 'You read the whole thing and it kept up. That’s voice tracking.');
  assert.equal(await page.$eval('#kv-ob-next', (b) => b.textContent), 'Finish setup');
  // Read to its end, the card offers only to finish: there is no practice left to skip.
  assert.equal(await page.$('#kv-ob-skip'), null);
  assert.equal(await page.$eval('#kv-onboarding', (m) => m.classList.contains('kv-ob-quiet')), true);
  assert.ok(diags(native).some((d) => d.action === 'practice-finished'));
  await page.$eval('#kv-ob-next', (b) => b.click());
  await page.waitForFunction(() => JSON.parse(localStorage.getItem('kv_onboarding')).done === true);
  assert.deepEqual(diags(native).at(-1), { action: 'finished', step: 8, of: 7 });
  assert.deepEqual(errors, []);
  await context.close();
});

test('a microphone answer that comes after the user moved on is stopped at once', async () => {
  const { context, page, native } = await open({ record: { step: 0, done: false, signedIn: true } });
  await waitTitle(page, 'You’re signed in.');
  await page.evaluate(() => { window.__holdMedia = true; });
  await page.click('#kv-ob-next');
  // (The camera step's own request is held too and answered at the same time.)
  await waitTitle(page, 'Can we hear you?');
  await page.waitForFunction(() => document.getElementById('kv-ob-msg').textContent === 'Asking for the microphone…');
  await page.click('#kv-ob-skip');
  await waitTitle(page, 'Camera check');
  await page.evaluate(() => { window.__holdMedia = false; window.__held.shift()(); });
  await page.waitForFunction(() => window.__late?.[0].getTracks().every((t) => t.readyState === 'ended'));
  const late = diags(native).filter((d) => d.action === 'late-stream-stopped');
  assert.deepEqual(late, [{ action: 'late-stream-stopped', kind: 'audio', step: 3, of: 7 }]);
  assert.equal(diags(native).some((d) => d.action === 'mic'), false, 'no meter for a step nobody sees');
  await context.close();
});

test('callouts stay inside the window at any size', async () => {
  for (const viewport of [{ width: 1180, height: 820 }, { width: 640, height: 420 }, { width: 420, height: 300 }]) {
    const { context, page } = await open({ record: { step: 3, done: false, signedIn: true }, viewport });
    await waitTitle(page, 'This is your library.');
    for (let i = 0; i < 3; i++) {
      const box = await page.$eval('#kv-ob-callout', (c) => { const r = c.getBoundingClientRect(); return { l: r.left, t: r.top, r: r.right, b: r.bottom, w: innerWidth, h: innerHeight, cw: r.width }; });
      const tag = `${viewport.width}x${viewport.height} #${i}`;
      assert.equal(box.cw, Math.min(360, viewport.width - 32), tag);
      assert.ok(box.l >= 16 && box.r <= box.w - 16, tag + JSON.stringify(box));
      if (box.b - box.t <= box.h - 32) assert.ok(box.t >= 16 && box.b <= box.h - 16, tag + JSON.stringify(box));
      await page.$eval('#kv-ob-callout #kv-ob-next', (n) => n.click());
      await page.waitForFunction((sub) => document.querySelector('#kv-ob-callout .kv-ob-count')?.textContent.endsWith(sub), `${i + 2}/4`);
    }
    await context.close();
  }
});

test('practice: the 30 seconds start when listening starts, and the result is the furthest word reached', async () => {
  const native = createNative(svc);
  native.keychain = svc.control.issueKey(ALICE.email);
  const { context, page } = await openDesktopPage(browser, null, native, { onboarding: { step: 6, done: false, signedIn: true }, clock: true });
  await page.addInitScript(MEDIA_SPY);
  await page.goto(PAGE());
  await waitTitle(page, 'Read this out loud.');
  // The window the step points at stays in front of the workspace while the practice runs.
  assert.deepEqual(native.called('overlay_set_always_on_top').map((c) => c.args), [{ onTop: true }]);
  await page.click('#kv-ob-next');
  await page.waitForFunction(() => document.getElementById('kv-ob-next').textContent === 'Done');
  // The voice notice (or a slow start) holds listening back for a minute: no time is used.
  await page.clock.fastForward(60_000);
  await page.clock.runFor(500);
  const waiting = await page.evaluate(() => ({
    time: document.getElementById('kv-ob-time').textContent,
    prog: document.getElementById('kv-ob-prog').textContent,
    msg: document.getElementById('kv-ob-msg').textContent,
  }));
  assert.deepEqual(waiting, { time: '0:30', prog: 'Waiting to start', msg: '' });
  // Listening that failed says why on the workspace's status line, which lies under the card:
  // the card says it too while the read waits.
  await page.evaluate(() => {
    const n = document.getElementById('note');
    n.textContent = 'No microphone was found. Connect one, then try again.';
    n.classList.add('bad');
    n.hidden = false;
  });
  await page.clock.runFor(500);
  assert.equal(await page.$eval('#kv-ob-msg', (n) => n.textContent), 'No microphone was found. Connect one, then try again.');
  await page.evaluate(() => { const n = document.getElementById('note'); n.hidden = true; n.textContent = ''; n.classList.remove('bad'); });
  await page.clock.runFor(500);
  assert.equal(await page.$eval('#kv-ob-msg', (n) => n.textContent), '');

  await listeningStarts(page);
  await page.clock.runFor(1500);
  assert.equal(await page.$eval('#kv-ob-time', (n) => n.textContent), '0:29');
  // The reader reaches word 40, then a jump back leaves it at word 2 when the time is up.
  const mark = (at) => page.evaluate((i) => {
    const f = document.getElementById('kv-shadow-viewport');
    const doc = f?.contentDocument?.getElementById('scriptText')?.querySelector('.w') ? f.contentDocument
      : document.getElementById('readerFrame')?.contentDocument?.getElementById('scriptText') ? document.getElementById('readerFrame').contentDocument : document;
    const words = doc.querySelectorAll('#scriptText .w');
    for (const w of words) w.classList.remove('current');
    const w = [...words].find((n) => Number(n.getAttribute('data-i')) === i);
    w.classList.add('current');
    return words.length;
  }, at);
  assert.ok(await mark(40) > 42);
  await page.clock.runFor(500);
  assert.match(await page.$eval('#kv-ob-prog', (n) => n.textContent), /^40 \/ \d+ words/);
  await mark(2);
  await page.clock.runFor(30_000);
  assert.equal(await page.$eval('#kv-ob-msg', (n) => n.textContent), 'It followed you for 40 words. You’re set.');
  assert.equal(await page.$eval('#kv-ob-next', (b) => b.textContent), 'Finish setup');
  // Leaving the step gives the window back the user's own choice (off here). (The voice notice
  // that listening without an engine put up covers the card.)
  await page.$eval('#kv-ob-next', (b) => b.click());
  await page.waitForFunction(() => JSON.parse(localStorage.getItem('kv_onboarding')).done === true);
  assert.deepEqual(native.called('overlay_set_always_on_top').map((c) => c.args), [{ onTop: true }, { onTop: false }]);
  // Read in the workspace (never popped out here): the voice notice moved no overlay window.
  assert.equal(await page.evaluate(() => Boolean(document.getElementById('readerFrame'))), true);
  assert.deepEqual([native.called('overlay_hide').length, native.called('overlay_show').length], [0, 0]);
  await context.close();
});
