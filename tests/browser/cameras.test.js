// The camera recording panel ("Your cameras") and the camera-device dialog ("Camera settings")
// in Chromium, against the camera-service double. A stand-in native side answers the camera
// commands the way the program does: the placeholder token becomes the double's own, and a
// typed token is refused over plain http to another machine unless the user agreed.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { openPage } from './lib/browser.mjs';
import { startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';
import { startCameraService } from '../doubles/camera-service/index.js';

const PLACEHOLDER = 'mckgmjtk-zosidpx-nzpzvol';
let server, browser, cams;
const calls = [];
const questions = [];

const SETUP = {
  state: ['GET', () => '/api/state'],
  'sony-status': ['GET', () => '/_orlavoce/sony-status'],
  'sony-consent': ['POST', () => '/_orlavoce/sony-consent'],
  discover: ['GET', () => '/api/discovered'],
  adopt: ['POST', () => '/api/adopt'],
  'ptz-catalog': ['GET', () => '/api/ptz/catalog'],
  'external-catalog': ['GET', () => '/api/external/catalog'],
  'ptz-add': ['POST', () => '/api/ptz/cameras'],
  'external-add': ['POST', () => '/api/external/cameras'],
  'external-discover': ['GET', () => '/api/external/discovered'],
  configure: ['PATCH', (p) => `/api/cameras/${encodeURIComponent(p.cameraId)}/adoption`],
  property: ['PUT', (p) => `/api/cameras/${encodeURIComponent(p.cameraId)}/properties/${p.property}`],
  repin: ['POST', (p) => `/api/cameras/${encodeURIComponent(p.cameraId)}/adoption/repin`],
  'ptz-action': ['POST', (p) => `/api/cameras/${encodeURIComponent(p.cameraId)}/actions/${p.action}`],
  'external-action': ['POST', (p) => `/api/external/cameras/${encodeURIComponent(p.cameraId)}/${p.action}`],
  remove: ['DELETE', (p) => (p.provider === 'network-ptz' ? `/api/ptz/cameras/${p.cameraId}`
    : p.provider && p.provider !== 'sony' ? `/api/external/cameras/${p.cameraId}` : `/api/cameras/${p.cameraId}/adoption`)],
};

function travels(address, token, plainHttp) {
  const url = new URL(address);
  const loop = url.hostname === 'localhost' || url.hostname.startsWith('127.') || url.hostname === '[::1]';
  return !token || url.protocol === 'https:' || loop || plainHttp === true;
}

function onThisMachine(address) {
  const host = new URL(address).hostname;
  return host === 'localhost' || host.startsWith('127.') || host === '[::1]';
}

async function native(cmd, args) {
  calls.push({ cmd, args });
  const token = (t) => (t === PLACEHOLDER ? cams.token() : t);
  const auth = (t) => (t ? { authorization: `Bearer ${t}` } : {});
  try {
    switch (cmd) {
      case 'lensgate_bundled': return { value: { address: cams.url, sony: null, token: PLACEHOLDER } };
      case 'lensgate_state': {
        if (!travels(args.address, args.token, args.plainHttp)) return { error: 'This camera service is on your network over plain http.' };
        // Tests speak only to this machine: any other address answers as unreachable, unsent.
        if (!onThisMachine(args.address)) return { error: 'Cannot reach LensGate. Check its address and that it is running.' };
        const r = await fetch(`${args.address}/api/state`, { headers: auth(token(args.token)) });
        if (r.status !== 200) return { error: `LensGate returned ${r.status}` };
        const v = await r.json();
        if (!Array.isArray(v?.view?.cameras)) return { error: 'This service did not return LensGate camera state' };
        return { value: { alarms: v.alarms ?? null, view: { cameras: v.view.cameras } } };
      }
      case 'lensgate_record': {
        if (!onThisMachine(args.address)) return { error: 'Cannot reach LensGate. Check its address and that it is running.' };
        const r = await fetch(`${args.address}/api/cameras/${encodeURIComponent(args.cameraId)}/actions/${args.start ? 'recordStart' : 'recordStop'}`,
          { method: 'POST', headers: auth(token(args.token)) });
        const v = await r.json();
        return v.ok === true ? { value: { ok: true } } : { error: 'LensGate did not accept the recording command. Check the camera in LensGate.' };
      }
      case 'lensgate_frame': {
        if (!onThisMachine(args.address)) return { error: 'Cannot reach LensGate. Check its address and that it is running.' };
        const r = await fetch(`${args.address}/api/cameras/${encodeURIComponent(args.cameraId)}/liveview?single=1`, { headers: auth(token(args.token)) });
        if (r.status !== 200) return { error: `Camera preview returned ${r.status}` };
        return { value: [...new Uint8Array(await r.arrayBuffer())] };
      }
      case 'lensgate_setup': {
        const [method, path] = SETUP[args.operation];
        const payload = args.payload ?? {};
        const body = 'body' in payload ? payload.body : payload;
        const r = await fetch(cams.url + path(payload), { method, headers: { ...auth(cams.token()), 'content-type': 'application/json' },
          body: method === 'GET' ? undefined : JSON.stringify(body) });
        const v = await r.json();
        if (r.status >= 300 || v.ok === false) return { error: v.error || v.detail || 'Camera did not accept this change' };
        return { value: v };
      }
      case 'launch_args': return { value: [] };
      case 'api_base_url': return { value: 'http://127.0.0.1:9' };
      case 'auth_load': return { value: { key: false } };
      default: return { value: null };
    }
  } catch (e) {
    return { error: String(e.message || e) };
  }
}

const FRAMEWORK = () => {
  const call = (cmd, args) => window.__ovNative(cmd, JSON.parse(JSON.stringify(args ?? {}))).then((r) => {
    if (r && 'error' in r) throw r.error;
    return r ? r.value : undefined;
  });
  window.__OVHOST_INTERNALS__ = { postMessage: (m) => call(m.cmd, m.args).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error })) };
  window.__OVHOST__ = { core: { invoke: call } };
};

async function openWorkspace() {
  const opened = await openPage(browser, null, { init: FRAMEWORK });
  await opened.page.exposeFunction('__ovNative', native);
  opened.page.on('dialog', (d) => { questions.push(d.message()); d.accept(); });
  await opened.page.goto(`${server.url}/index.html`);
  return opened;
}

const text = (page, sel) => page.locator(sel).innerText();

before(async () => {
  ({ browser, server } = await startBrowserAndServer());
  cams = await startCameraService({ port: 0 });
});
after(async () => {
  await stopBrowserAndServer(browser, server);
  await cams?.close();
});
beforeEach(() => {
  cams.control.reset();
  cams.control.setToken('double-token');
  calls.length = 0;
  questions.length = 0;
});

test('the panel connects to the built-in service as the page loads and lists its cameras', async () => {
  const { page, context, errors } = await openWorkspace();
  await page.waitForFunction(() => document.getElementById('bridgeCameras').children.length === 4);
  assert.equal(await page.inputValue('#bridgeToken'), PLACEHOLDER);
  assert.equal(await page.inputValue('#bridgeAddress'), cams.url);
  assert.match(await page.locator('#bridgeStatus').textContent(), /^Camera service online · status updated /);
  assert.equal(await page.locator('#bridgeBuiltInStatus').textContent(), 'Camera controls are built into Orlavoce.');
  const items = await page.locator('#bridgeCameras > li').allTextContents();
  assert.match(items[0], /Studio A · Not recording/);
  assert.match(items[0], /ILME-FX3 · Recording control available · Battery 80%/);
  assert.match(items[0], /⚠ Card almost full/);
  assert.match(items[1], /Wide PTZ · Not recording/);
  assert.match(items[1], /This PTZ camera has no recorder\./);
  assert.match(items[2], /Cinema · ● Recording on camera/);
  // The panel polls while the dialog stays closed.
  assert.equal(await page.evaluate(() => document.getElementById('cameraSettings').open), false);
  const real = cams.control.log().filter((e) => e.path === '/api/state');
  assert.ok(real.length >= 1);
  assert.ok(real.every((e) => e.authorization === 'Bearer double-token'));
  assert.deepEqual(errors, []);
  await context.close();
});

test('recording on selected cameras, with the buttons following the selection', async () => {
  const { page, context } = await openWorkspace();
  await page.evaluate(() => window.OV_OPEN_CAMERA_SETTINGS());
  await page.waitForFunction(() => document.getElementById('bridgeCameras').children.length === 4);
  const boxes = page.locator('#bridgeCameras input[type=checkbox]');
  await boxes.nth(0).check();
  assert.equal(await page.isDisabled('#bridgeStart'), false);
  await boxes.nth(2).check(); // recording already
  assert.equal(await page.isDisabled('#bridgeStart'), true);
  assert.equal(await page.isDisabled('#bridgeStop'), false);
  await boxes.nth(2).uncheck();
  await page.click('#bridgeStart');
  await page.waitForFunction(() => /Command accepted/.test(document.getElementById('bridgeCommandStatus').textContent));
  await page.waitForFunction(() => /Studio A · ● Recording on camera/.test(document.getElementById('bridgeCameras').textContent));
  assert.ok(cams.control.log().some((e) => e.method === 'POST' && e.path === '/api/cameras/cam-a/actions/recordStart'));
  await context.close();
});

test('a camera with an unknown recording state, a reply without cameras, and text from the network', async () => {
  cams.control.setCameras([
    { id: 'odd', label: '<img src=x onerror="window.__hacked=1">', state: 'connected', status: { recording: true, recordingState: 2 }, capabilities: { record: { available: true } } },
  ]);
  cams.control.setAlarms([{ cameraId: 'odd', level: 'warning', message: '<b onmouseover="window.__hacked=2">bold</b>' }]);
  const { page, context } = await openWorkspace();
  await page.waitForFunction(() => document.getElementById('bridgeCameras').children.length === 1);
  const item = await page.locator('#bridgeCameras > li').textContent();
  assert.match(item, /<img src=x onerror="window.__hacked=1"> · Recording state unknown/);
  assert.match(item, /<b onmouseover="window.__hacked=2">bold<\/b>/);
  assert.equal(await page.locator('#bridgeCameras img, #bridgeCameras b').count(), 0);
  assert.equal(await page.evaluate(() => window.__hacked), undefined);

  cams.control.fault({ path: '/api/state', body: { cameras: [] }, times: 100 });
  await page.waitForFunction(() => /^Unavailable — camera recording state is unknown\. /.test(document.getElementById('bridgeStatus').textContent));
  assert.match(await page.locator('#bridgeStatus').textContent(), /This service did not return LensGate camera state/);
  assert.match(await page.locator('#bridgeCameras > li').textContent(), /Recording state unknown/);
  await context.close();
});

test('the preview shows JPEG frames and ends when the dialog closes', async () => {
  const { page, context } = await openWorkspace();
  await page.evaluate(() => window.OV_OPEN_CAMERA_SETTINGS());
  await page.waitForFunction(() => document.getElementById('bridgeCameras').children.length === 4);
  await page.locator('#bridgeCameras > li').nth(0).getByRole('button', { name: 'Preview' }).click();
  await page.waitForFunction(() => /^Studio A · frame received /.test(document.getElementById('bridgePreviewStatus').textContent));
  // The status follows a frame's arrival, and the image decodes it on its own time (each new
  // frame starts another decode): read the image once it holds a decoded frame.
  const shown = await (await page.waitForFunction(() => {
    const img = document.getElementById('bridgePreview');
    if (!img.naturalWidth) return false;
    return { src: img.src.startsWith('blob:'), width: img.naturalWidth, wrap: document.getElementById('bridgePreviewWrap').hidden };
  })).jsonValue();
  assert.deepEqual(shown, { src: true, width: 160, wrap: false });
  await page.click('#cameraSettingsClose');
  await page.waitForFunction(() => document.getElementById('bridgePreviewWrap').hidden);
  assert.equal(await page.evaluate(() => document.getElementById('bridgePreview').hasAttribute('src')), false);
  await context.close();
});

test('a typed token over plain http to another machine needs the consent shown in the panel', async () => {
  const { page, context } = await openWorkspace();
  await page.waitForFunction(() => document.getElementById('bridgeCameras').children.length === 4);
  await page.evaluate(() => window.OV_OPEN_CAMERA_SETTINGS());
  await page.locator('summary', { hasText: 'Advanced connection' }).click();
  await page.click('#bridgeDisconnect');
  assert.equal(await page.inputValue('#bridgeToken'), '');
  assert.equal(await page.isHidden('#bridgePlainHttpRow'), true);
  await page.fill('#bridgeAddress', 'http://192.168.1.20:8088');
  await page.fill('#bridgeToken', 'operator-token');
  assert.equal(await page.isVisible('#bridgePlainHttpRow'), true);
  calls.length = 0;
  await page.click('#bridgeConnect');
  await page.waitForFunction(() => /^Unavailable/.test(document.getElementById('bridgeStatus').textContent));
  const first = calls.find((c) => c.cmd === 'lensgate_state');
  assert.equal(first.args.plainHttp, undefined);
  await page.click('#bridgeDisconnect');
  await page.fill('#bridgeToken', 'operator-token');
  await page.check('#bridgePlainHttp');
  calls.length = 0;
  await page.evaluate(() => document.getElementById('bridgeConnect').click());
  await page.waitForFunction(() => document.getElementById('bridgeStatus').textContent !== 'Connecting…');
  assert.equal(calls.find((c) => c.cmd === 'lensgate_state').args.plainHttp, true);
  // https needs no consent.
  await page.click('#bridgeDisconnect');
  await page.fill('#bridgeAddress', 'https://192.168.1.20:8088');
  await page.fill('#bridgeToken', 'operator-token');
  assert.equal(await page.isHidden('#bridgePlainHttpRow'), true);
  await context.close();
});

test('Camera settings: the vendor-SDK kind says it is not available, and cameras are configured', async () => {
  cams.control.setSony({ available: false, error: 'Sony cameras are not available on this system.' });
  const { page, context } = await openWorkspace();
  await page.evaluate(() => window.OV_CAMERA_MENU.open());
  const dlg = page.locator('#ov-camera-menu');
  await dlg.getByRole('heading', { name: 'Your cameras' }).waitFor();
  assert.equal(await dlg.getByRole('heading', { name: 'Camera settings' }).count(), 1);
  await dlg.locator('summary', { hasText: 'Sony camera · USB or network' }).click();
  assert.equal(await dlg.getByText('Sony camera support is not included in this installation. Install a Orlavoce build that includes Sony support.').count(), 1);
  assert.equal(await dlg.getByText('Sony cameras are not available on this system.').count(), 1);
  const cards = dlg.locator('.ov-camera-card');
  assert.equal(await cards.count(), 4);

  // Studio A: a name, properties with a value outside the list, a range.
  const a = cards.nth(0);
  await a.locator('summary').click();
  assert.match(await a.textContent(), /ILME-FX3 · Connected/);
  const wb = a.locator('select[aria-label="White Balance"]');
  assert.equal(await wb.locator('option:checked').textContent(), 'Current: Auto (not in this list — choose a value)');
  await a.locator('.ov-property', { hasText: 'White Balance' }).getByRole('button', { name: 'Apply' }).click();
  await page.waitForFunction(() => document.querySelector('.ov-camera-status').textContent === 'Error: Choose a White Balance value first.');
  await a.locator('select[aria-label="Iso"]').selectOption('800');
  await a.locator('.ov-property', { hasText: 'Iso' }).getByRole('button', { name: 'Apply' }).click();
  await page.waitForFunction(() => /^Iso change sent\./.test(document.querySelector('.ov-camera-status').textContent));
  const put = cams.control.log().find((e) => e.method === 'PUT');
  assert.equal(put.path, '/api/cameras/cam-a/properties/iso');
  assert.deepEqual(JSON.parse(put.body), { value: 800 });
  await a.getByLabel('Camera name').fill('Studio East');
  await a.getByRole('button', { name: 'Save name' }).click();
  await page.waitForFunction(() => document.querySelector('.ov-camera-status').textContent === 'Camera name saved.');
  assert.equal(cams.control.cameras()[0].label, 'Studio East');

  // The PTZ camera: holding a direction repeats the move; releasing stops it.
  const ptz = cards.nth(1);
  await ptz.locator('summary').click();
  const right = ptz.getByRole('button', { name: 'Pan right' });
  await right.focus();
  await page.keyboard.down('Enter');
  await page.waitForFunction(() => true);
  await new Promise((resolve) => {
    const check = () => (cams.control.log().filter((e) => e.path.endsWith('/ptzMove')).length >= 2 ? resolve() : setTimeout(check, 20));
    check();
  });
  await page.keyboard.up('Enter');
  await new Promise((resolve) => {
    const check = () => (cams.control.log().some((e) => e.path.endsWith('/ptzStop')) ? resolve() : setTimeout(check, 20));
    check();
  });
  const moves = cams.control.log().filter((e) => e.path === '/api/cameras/ptz-1/actions/ptzMove').map((e) => JSON.parse(e.body));
  assert.deepEqual(moves.slice(0, 2).map((m) => [m.sequence, m.pan, m.tilt, m.zoom, m.leaseMs]), [[1, 0.25, 0, 0, 700], [2, 0.25, 0, 0, 700]]);
  const stop = JSON.parse(cams.control.log().find((e) => e.path.endsWith('/ptzStop')).body);
  assert.equal(stop.controlId, moves[0].controlId);
  assert.equal(stop.sequence, moves.length + 1);
  await ptz.getByRole('button', { name: 'Home' }).click();
  await page.waitForFunction(() => document.querySelector('.ov-camera-status').textContent === 'The camera confirmed it is moving to home.');

  // Network cameras: checks before anything is sent.
  await dlg.locator('summary', { hasText: 'Network camera' }).click();
  await dlg.getByLabel('Camera model').locator('option').first().waitFor({ state: 'attached' });
  await dlg.getByRole('button', { name: 'Add network camera' }).click();
  await page.waitForFunction(() => document.querySelector('.ov-camera-status').textContent === 'Error: Choose a camera model and enter its IP address.');

  // Other USB cameras.
  await dlg.locator('summary', { hasText: 'Other USB camera' }).click();
  await dlg.getByRole('button', { name: 'Find other USB cameras' }).click();
  await dlg.getByText('EOS R6 · usb:002,003').waitFor();
  await dlg.getByRole('button', { name: 'Add USB camera' }).click();
  await page.waitForFunction(() => document.querySelectorAll('#ov-camera-menu .ov-camera-card').length === 5);
  const added = cams.control.cameras().at(-1);
  assert.equal(added.provider, 'gphoto2');
  assert.match(added.id, /^ext-[0-9a-z]+$/);

  // Removing asks first (accepted here) and sends the camera's provider.
  await dlg.locator('.ov-camera-card').nth(1).locator('summary').click();
  await dlg.locator('.ov-camera-card').nth(1).getByRole('button', { name: 'Remove camera' }).click();
  await page.waitForFunction(() => document.querySelectorAll('#ov-camera-menu .ov-camera-card').length === 4);
  assert.ok(cams.control.log().some((e) => e.method === 'DELETE' && e.path === '/api/ptz/cameras/ptz-1'));

  // Done closes; "Open recording controls" opens the panel's dialog.
  await dlg.getByRole('button', { name: 'Open recording controls' }).click();
  assert.equal(await page.evaluate(() => document.getElementById('ov-camera-menu').open), false);
  assert.equal(await page.evaluate(() => document.getElementById('cameraSettings').open), true);
  await context.close();
});

test('a failing first render leaves only Try again, and names from the network are text', async () => {
  cams.control.fault({ path: '/_orlavoce/sony-status', status: 503, body: { ok: false, error: 'Camera service is starting up' } });
  cams.control.setCameras([{ id: 'x', label: '<img src=y onerror="window.__hacked=3">', state: 'connected', capabilities: {} }]);
  const { page, context } = await openWorkspace();
  await page.evaluate(() => window.OV_CAMERA_MENU.open());
  const dlg = page.locator('#ov-camera-menu');
  await dlg.getByRole('button', { name: 'Try again' }).waitFor();
  assert.equal(await page.locator('.ov-camera-status').textContent(), 'Camera service is starting up');
  await dlg.getByRole('button', { name: 'Try again' }).click();
  await dlg.locator('.ov-camera-card').waitFor();
  assert.equal(await dlg.locator('.ov-camera-card summary').textContent(), '<img src=y onerror="window.__hacked=3">');
  assert.equal(await dlg.locator('.ov-camera-card img').count(), 0);
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.getElementById('ov-camera-menu').open), false);
  assert.equal(await page.evaluate(() => window.__hacked), undefined);
  await context.close();
});

const status = (page) => page.evaluate(() => document.querySelector('.ov-camera-status').textContent);
const sent = (method, path) => cams.control.log().filter((e) => e.method === method && e.path === path).map((e) => JSON.parse(e.body));

test('Camera settings: the vendor terms must be accepted before Sony cameras are enabled', async () => {
  cams.control.setSony({ available: true, accepted: false, notice: 'Warranty void if opened.', version: '7' });
  cams.control.setCameras([]);
  const { page, context } = await openWorkspace();
  await page.evaluate(() => window.OV_CAMERA_MENU.open());
  const dlg = page.locator('#ov-camera-menu');
  await dlg.getByRole('heading', { name: 'Your cameras' }).waitFor();
  await dlg.locator('summary', { hasText: 'Sony camera · USB or network' }).click();
  const enable = dlg.getByRole('button', { name: 'Enable Sony cameras' });
  const box = dlg.getByLabel('I have read and consent to these warranty and prohibited-use conditions.');
  assert.equal(await enable.isDisabled(), true, 'not before the terms are accepted');
  await dlg.locator('summary', { hasText: 'Warranty notice & Sony terms' }).click();
  assert.equal(await dlg.locator('.ov-notice').textContent(), 'Warranty void if opened.');
  await box.check();
  assert.equal(await enable.isDisabled(), false);
  await box.uncheck();
  assert.equal(await enable.isDisabled(), true, 'unticking takes it back');
  assert.deepEqual(sent('POST', '/_orlavoce/sony-consent'), []);
  await box.check();
  await enable.click();
  await dlg.getByRole('button', { name: 'Find cameras' }).waitFor();
  assert.deepEqual(sent('POST', '/_orlavoce/sony-consent'), [{ version: '7', accepted: true }]);
  assert.equal(await status(page), 'Sony support enabled. Connect your camera, then search for cameras.');
  assert.equal(await dlg.locator('details', { has: page.locator('summary', { hasText: 'Sony camera · USB or network' }) }).first().evaluate((d) => d.open), true,
    'the panel stays open after the render');
  await context.close();
});

test('Camera settings: a camera whose key changed is trusted again only after the comparison, with the presented key', async () => {
  cams.control.setCameras([
    { id: 'cam-x', label: 'Stage Left', model: 'ILME-FX3', state: 'identityChanged', hostKey: 'mismatch', fingerprint: 'SHA256:old', observedFingerprint: 'SHA256:new', capabilities: {} },
    { id: 'cam-y', label: 'Stage Right', model: 'ILME-FX3', state: 'identityChanged', fingerprint: 'SHA256:old2', capabilities: {} },
  ]);
  const { page, context } = await openWorkspace();
  await page.evaluate(() => window.OV_CAMERA_MENU.open());
  const dlg = page.locator('#ov-camera-menu');
  const cards = dlg.locator('.ov-camera-card');
  await cards.nth(1).waitFor();
  const left = cards.nth(0);
  const right = cards.nth(1);
  assert.equal(await left.evaluate((d) => d.open), true, 'a changed camera opens by itself');
  assert.match(await left.textContent(), /ILME-FX3 · Blocked — camera identity changed/);
  assert.match(await left.textContent(), /Paired key: SHA256:old.*Key presented now: SHA256:new/);
  assert.match(await right.textContent(), /Key presented now: unknown/);
  const compared = 'I compared the key on the camera’s Access Authen. Info screen and it matches.';
  const trust = (card) => card.getByRole('button', { name: 'Trust the new key' });
  assert.equal(await trust(left).isDisabled(), true);
  await left.getByLabel(compared).check();
  assert.equal(await trust(left).isDisabled(), false);
  // Without a presented key there is nothing to trust, ticked or not.
  await right.getByLabel(compared).check();
  assert.equal(await trust(right).isDisabled(), true);
  assert.deepEqual(sent('POST', '/api/cameras/cam-x/adoption/repin'), []);
  await trust(left).click();
  await page.waitForFunction(() => document.querySelector('.ov-camera-status').textContent === 'New key trusted. Reconnecting to the camera.');
  assert.deepEqual(questions, ['Trust the new key for Stage Left? Only do this if it matches the camera’s own screen.']);
  assert.deepEqual(sent('POST', '/api/cameras/cam-x/adoption/repin'), [{ fingerprint: 'SHA256:new' }]);
  // The render after the re-pin replaces the cards: wait for the new first one.
  await page.waitForFunction(() => /ILME-FX3 · Connected/.test(document.querySelector('#ov-camera-menu .ov-camera-card')?.textContent || ''));
  await context.close();
});

test('Camera settings: a network camera takes its model\'s ports, keeps a typed one, and refuses a login over plain http', async () => {
  cams.control.setCameras([]);
  const { page, context } = await openWorkspace();
  await page.evaluate(() => window.OV_CAMERA_MENU.open());
  const dlg = page.locator('#ov-camera-menu');
  await dlg.getByRole('heading', { name: 'Your cameras' }).waitFor();
  await dlg.locator('summary', { hasText: 'Network camera' }).click();
  const model = dlg.getByLabel('Camera model');
  await model.locator('option').nth(1).waitFor({ state: 'attached' });
  await dlg.locator('summary', { hasText: 'Name, login & advanced connection' }).click();
  const port = dlg.getByLabel('Port', { exact: true });
  const reply = dlg.getByLabel('UDP reply port (0 for automatic)');
  const https = dlg.getByLabel('Use HTTPS (required for camera login)');
  const note = dlg.locator('details', { has: page.locator('summary', { hasText: 'Network camera' }) }).first().locator(':scope > p.ov-muted').last();
  const form = async () => [await port.inputValue(), await reply.isVisible(), await reply.inputValue(), await note.textContent()];
  // The VISCA profile brings its port and reply port; the web camera 443 with HTTPS, 80 without.
  assert.deepEqual(await form(), ['52381', true, '52380', 'VISCA over IP.']);
  await model.selectOption('pana-he');
  assert.deepEqual((await form()).slice(0, 2), ['443', false]);
  assert.equal(await note.textContent(), 'Supported profile; actual camera compatibility needs hardware verification.');
  await https.uncheck();
  assert.equal(await port.inputValue(), '80');
  // A port the user typed survives model changes; the hidden reply port comes back.
  await port.fill('8080');
  await model.selectOption('sony-brc');
  assert.deepEqual((await form()).slice(0, 3), ['8080', true, '52380']);
  await model.selectOption('pana-he');
  await https.check();
  assert.equal(await port.inputValue(), '8080');
  // Login details over plain http are refused before anything is sent.
  await https.uncheck();
  await dlg.getByLabel('Camera IP address').fill(' 10.0.0.5 ');
  await dlg.getByLabel('Camera username').fill('admin');
  await dlg.getByLabel('Camera password').fill('secret');
  await dlg.getByRole('button', { name: 'Add network camera' }).click();
  await page.waitForFunction(() => document.querySelector('.ov-camera-status').textContent === 'Error: Enable HTTPS before entering camera login credentials.');
  assert.deepEqual(sent('POST', '/api/ptz/cameras'), []);
  assert.equal(await dlg.getByLabel('Camera password').inputValue(), 'secret', 'nothing cleared when nothing was sent');
  await https.check();
  await dlg.getByRole('button', { name: 'Add network camera' }).click();
  await page.waitForFunction(() => document.querySelector('.ov-camera-status').textContent === 'Camera added.');
  const [added] = sent('POST', '/api/ptz/cameras');
  assert.match(added.id, /^ptz-[0-9a-z]+$/);
  assert.deepEqual({ ...added, id: undefined }, { id: undefined, label: '', host: '10.0.0.5', port: 8080, username: 'admin', password: 'secret', https: true, profile: 'pana-he', replyPort: 0 });
  await page.waitForFunction(() => document.querySelectorAll('#ov-camera-menu .ov-camera-card').length === 1);
  await context.close();
});

test('in an ordinary browser the panel says what it needs and asks nothing', async () => {
  const { page, context } = await openPage(browser, `${server.url}/index.html`);
  assert.equal(await page.evaluate(() => typeof window.OV_LENSGATE), 'undefined');
  assert.equal(await page.evaluate(() => typeof window.OV_CAMERA_MENU), 'undefined');
  assert.match(await page.locator('#bridgeStatus').textContent(), /^Desktop app required/);
  await page.evaluate(() => window.OV_OPEN_CAMERA_SETTINGS());
  assert.equal(await page.evaluate(() => document.getElementById('cameraSettings').open), false);
  await context.close();
});
