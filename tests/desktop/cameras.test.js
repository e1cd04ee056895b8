// Professional cameras in the real program: it starts the built-in camera service at launch
// (here the camera-service double, standing in as the built-in runtime), the panel lists the
// double's cameras, records and previews; quitting stops the service, and so does a crash.
// Last, the program's own built-in service on a machine without USB cameras.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchApp, BINARY } from './lib/app.mjs';
import { DEADLINE_MS } from '../lib/wait.mjs';
import { tempFolder } from '../lib/temp-folders.mjs';

const TOP = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const PLACEHOLDER = 'mckgmjtk-zosidpx-nzpzvol';

// A resources folder whose camera runtime runs the double as the built-in service.
function doubleRuntime() {
  const dir = tempFolder('ov-cams-');
  const runtime = path.join(dir, 'resources', 'lensgate');
  fs.mkdirSync(runtime, { recursive: true });
  fs.symlinkSync(process.execPath, path.join(runtime, 'node'));
  const cli = path.join(TOP, 'tests/doubles/camera-service/cli.js');
  fs.writeFileSync(path.join(runtime, 'launcher.mjs'),
    `process.argv.splice(2, 0, '--readiness', '--watch-stdin');\nawait import(${JSON.stringify('file://' + cli)});\n`);
  return { resources: path.join(dir, 'resources'), info: path.join(dir, 'info.json') };
}

function alive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

async function control(info, p) {
  const r = await fetch(info.url + '/__control' + p);
  return r.json();
}

async function launchWithDouble() {
  const rt = doubleRuntime();
  const app = await launchApp({ env: { OV_TEST_RESOURCES_DIR: rt.resources, CAMERA_DOUBLE_INFO: rt.info } });
  await app.ready('main');
  await app.waitFor(() => fs.existsSync(rt.info) && fs.readFileSync(rt.info, 'utf8').length > 0);
  return { app, info: JSON.parse(fs.readFileSync(rt.info, 'utf8')) };
}

const listed = (n) => `return document.getElementById('bridgeCameras').children.length === ${n}`;

test('the panel lists, records and previews the built-in service\'s cameras; quitting stops the service', async () => {
  const { app, info } = await launchWithDouble();
  try {
    await app.waitFor(() => app.eval(listed(4)));
    const panel = await app.eval(`return {
      token: document.getElementById('bridgeToken').value,
      address: document.getElementById('bridgeAddress').value,
      status: document.getElementById('bridgeStatus').textContent,
      first: document.querySelector('#bridgeCameras > li').textContent,
    };`);
    assert.equal(panel.token, PLACEHOLDER);
    assert.equal(panel.address, info.url);
    assert.match(panel.status, /^Camera service online · status updated /);
    assert.match(panel.first, /Studio A · Not recording/);
    const bundled = await app.eval(`return await window.OV_LENSGATE.bundled();`);
    assert.deepEqual(bundled, { address: info.url, sony: null, token: PLACEHOLDER });

    // Record on the first camera.
    await app.eval(`
      window.OV_OPEN_CAMERA_SETTINGS();
      const box = document.querySelector('#bridgeCameras input[type=checkbox]');
      box.click();
      document.getElementById('bridgeStart').click();
      return true;`);
    await app.waitFor(() => app.eval(`return /Command accepted/.test(document.getElementById('bridgeCommandStatus').textContent)`));
    await app.waitFor(() => app.eval(`return /Studio A · ● Recording on camera/.test(document.getElementById('bridgeCameras').textContent)`));
    const log = await control(info, '/log');
    const start = log.find((e) => e.path === '/api/cameras/cam-a/actions/recordStart');
    assert.equal(start.method, 'POST');
    assert.equal(start.authorization, 'Bearer double-token');
    assert.ok(log.every((e) => e.authorization === 'Bearer double-token'));

    // Preview it.
    await app.eval(`
      const li = document.querySelector('#bridgeCameras > li');
      [...li.querySelectorAll('button')].find((b) => b.textContent === 'Preview').click();
      return true;`);
    await app.waitFor(() => app.eval(`return document.getElementById('bridgePreview').naturalWidth === 160`));
    assert.match(await app.eval(`return document.getElementById('bridgePreviewStatus').textContent`), /^Studio A · frame received /);

    // Camera settings lists the same cameras through the setup operations.
    await app.eval(`document.getElementById('cameraSettings').close(); window.OV_CAMERA_MENU.open(); return true;`);
    await app.waitFor(() => app.eval(`return document.querySelectorAll('#ov-camera-menu .ov-camera-card').length === 4`));
    assert.ok(alive(info.pid));
  } finally {
    await app.close('main').catch(() => {});
    await app.exited;
  }
  assert.equal(alive(info.pid), false);
});

test('a program that crashes leaves no camera service behind', async () => {
  const { app, info } = await launchWithDouble();
  assert.ok(alive(info.pid));
  app.child.kill('SIGKILL');
  await app.exited;
  const end = Date.now() + DEADLINE_MS;
  while (alive(info.pid) && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
  assert.equal(alive(info.pid), false);
});

test('the program\'s own built-in service: an honest empty list, and the vendor kind not available', async () => {
  const resources = path.join(path.dirname(BINARY), 'resources');
  assert.ok(fs.existsSync(path.join(resources, 'lensgate', 'launcher.mjs')), 'the build puts the camera runtime beside the program');
  const app = await launchApp();
  try {
    await app.ready('main');
    await app.waitFor(() => app.eval(`return document.getElementById('bridgeStatus').textContent.startsWith('No cameras added yet')`), { timeout: 30000 });
    assert.equal(await app.eval(`return document.getElementById('bridgeBuiltInStatus').textContent`), 'Camera controls are built into Orlavoce.');
    await app.eval(`window.OV_CAMERA_MENU.open(); return true;`);
    await app.waitFor(() => app.eval(`return !!document.querySelector('#ov-camera-menu .ov-yours')`), { timeout: 30000 });
    const text = await app.eval(`return document.getElementById('ov-camera-menu').textContent`);
    assert.match(text, /Sony cameras are not available on this system/);
    assert.match(text, /Your connected cameras will appear here\./);
    const usb = await app.eval(`return await window.OV_LENSGATE.setup('external-discover')`);
    assert.deepEqual(usb, { cameras: [] });
  } finally {
    await app.close('main').catch(() => {});
    await app.exited;
  }
});
