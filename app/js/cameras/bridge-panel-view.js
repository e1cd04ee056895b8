// The "Your cameras" panel of the camera recording dialog: connects to a camera service (the
// built-in one as soon as the page loads), polls its cameras every 3 s for as long as the
// session lasts, records on the selected cameras and shows a low-rate preview of one of them.
// It reaches the native side only through window.OV_LENSGATE; in an ordinary browser it only
// shows what it needs.
//
// Everything that comes from a camera service (names, states, alarms, errors) is written with
// textContent. What the panel says about the cameras is decided in bridge-panel.js.

import { lensgate as hostLensgate } from '../shell/desktop-host.js';
import { setCameraSettingsOpener } from './camera-settings-link.js';
import {
  POLL_MS, PREVIEW_MS, cameraName, errorText, recordButtons, cameraRow, needsPlainHttpConsent,
} from './bridge-panel.js';

export function initBridgePanel({ win = window, doc = document, setTimer = setTimeout, clearTimer = clearTimeout, now = () => new Date() } = {}) {
  const $ = (id) => doc.getElementById(id);
  const lensgate = hostLensgate;
  const dialog = $('cameraSettings');

  let bridgeSession = null;
  let bridgeGeneration = 0;
  let bridgeTimer = null;
  let bridgeCameras = [];
  let bridgeSelected = new Set();
  let bridgeBusy = false;
  let bridgeFresh = false;
  let bridgeAlarms = [];
  let bridgePreviewGeneration = 0;
  let bridgePreviewTimer = null;
  let bridgePreviewUrl = null;
  let bundledStarted = false;

  const setText = (id, text) => {
    const el = $(id);
    if (el) el.textContent = text;
  };

  function updateConsentRow() {
    const row = $('bridgePlainHttpRow');
    if (!row) return;
    const needed = needsPlainHttpConsent($('bridgeAddress').value) && $('bridgeToken').value !== '';
    row.hidden = !needed;
    if (!needed) $('bridgePlainHttp').checked = false;
  }

  function cancelPoll() {
    if (bridgeTimer !== null) clearTimer(bridgeTimer);
    bridgeTimer = null;
  }

  function updateButtons() {
    const { start, stop } = recordButtons(bridgeCameras, bridgeSelected, { busy: bridgeBusy, fresh: bridgeFresh });
    $('bridgeStart').disabled = !start;
    $('bridgeStop').disabled = !stop;
  }

  function drawList() {
    const list = $('bridgeCameras');
    list.replaceChildren();
    for (const cam of bridgeCameras) {
      const li = doc.createElement('li');
      li.className = 'bridge-camera';
      const head = doc.createElement('label');
      const box = doc.createElement('input');
      box.type = 'checkbox';
      box.checked = bridgeSelected.has(cam.id);
      box.disabled = bridgeBusy;
      box.addEventListener('change', () => {
        if (box.checked) bridgeSelected.add(cam.id);
        else bridgeSelected.delete(cam.id);
        updateButtons();
      });
      const row = cameraRow(cam, bridgeFresh, bridgeAlarms);
      const name = doc.createElement('span');
      name.textContent = row.title;
      head.append(box, name);
      li.append(head);

      const small = doc.createElement('div');
      small.className = 'small';
      small.textContent = row.detail;
      li.append(small);

      if (row.why) {
        const why = doc.createElement('div');
        why.className = 'small';
        why.textContent = row.why;
        li.append(why);
      }
      if (row.preview) {
        const b = doc.createElement('button');
        b.type = 'button';
        b.className = 'ghost';
        b.textContent = row.preview;
        b.addEventListener('click', () => startPreview(cam));
        li.append(b);
      }
      for (const text of row.alarms) {
        const p = doc.createElement('p');
        p.className = 'small bridge-alarm';
        p.setAttribute('role', 'status');
        p.textContent = text;
        li.append(p);
      }
      list.append(li);
    }
    updateButtons();
  }

  function schedulePoll(gen, delay) {
    cancelPoll();
    bridgeTimer = setTimer(() => {
      bridgeTimer = null;
      poll(gen);
    }, delay);
  }

  async function poll(gen) {
    if (!bridgeSession || gen !== bridgeGeneration) return;
    const session = bridgeSession;
    try {
      const reply = await lensgate().state(session.address, session.token, session.plainHttp);
      if (gen !== bridgeGeneration) return;
      const cameras = reply && reply.view && reply.view.cameras;
      if (!Array.isArray(cameras)) throw new Error('This address did not return LensGate camera state.');
      bridgeCameras = cameras.filter((c) => c && typeof c === 'object');
      bridgeFresh = true;
      const ids = new Set(bridgeCameras.map((c) => c.id));
      bridgeSelected = new Set([...bridgeSelected].filter((id) => ids.has(id)));
      bridgeAlarms = Array.isArray(reply.alarms) ? reply.alarms : [];
      drawList();
      setText('bridgeStatus', bridgeCameras.length
        ? 'Camera service online · status updated ' + now().toLocaleTimeString()
        : 'No cameras added yet. Choose Add or manage cameras to get started.');
    } catch (e) {
      if (gen !== bridgeGeneration) return;
      bridgeFresh = false;
      drawList();
      setText('bridgeStatus', 'Unavailable — camera recording state is unknown. ' + errorText(e));
    }
    if (gen === bridgeGeneration) schedulePoll(gen, POLL_MS);
  }

  // Starts a connection from the fields; resolves after its first poll.
  function connect() {
    if (!lensgate()) {
      setText('bridgeStatus', 'Use the updated Orlavoce desktop app to connect to LensGate on your local network.');
      return Promise.resolve();
    }
    bridgeGeneration += 1;
    const gen = bridgeGeneration;
    cancelPoll();
    bridgeSession = {
      address: $('bridgeAddress').value.trim(),
      token: $('bridgeToken').value,
      plainHttp: $('bridgePlainHttp') ? $('bridgePlainHttp').checked : false,
    };
    bridgeFresh = false;
    bridgeBusy = false;
    $('bridgeAddress').disabled = true;
    $('bridgeToken').disabled = true;
    $('bridgeConnect').disabled = true;
    if ($('bridgePlainHttp')) $('bridgePlainHttp').disabled = true;
    $('bridgeDisconnect').disabled = false;
    setText('bridgeStatus', 'Connecting…');
    updateButtons();
    return poll(gen);
  }

  function disconnect() {
    bridgeGeneration += 1;
    cancelPoll();
    bridgeSession = null;
    bridgeFresh = false;
    bridgeBusy = false;
    bridgePreviewEnd();
    bridgeCameras = [];
    bridgeSelected = new Set();
    bridgeAlarms = [];
    $('bridgeToken').value = '';
    $('bridgeAddress').disabled = false;
    $('bridgeToken').disabled = false;
    $('bridgeConnect').disabled = false;
    if ($('bridgePlainHttp')) $('bridgePlainHttp').disabled = false;
    $('bridgeDisconnect').disabled = true;
    updateConsentRow();
    setText('bridgeStatus', 'Disconnected. Cameras may continue recording; disconnect does not stop them.');
    setText('bridgeCommandStatus', '');
    drawList();
  }

  async function bridgeUseBundled() {
    const lg = lensgate();
    if (!lg || typeof lg.bundled !== 'function') {
      setText('bridgeBuiltInStatus', 'Install Orlavoce desktop to use its built-in camera service.');
      return;
    }
    const button = $('bridgeBuiltIn');
    button.disabled = true;
    setText('bridgeBuiltInStatus', 'Starting built-in cameras…');
    try {
      const info = await lg.bundled();
      $('bridgeAddress').value = info && typeof info.address === 'string' ? info.address : '';
      $('bridgeToken').value = info && typeof info.token === 'string' ? info.token : '';
      if ($('bridgePlainHttp')) $('bridgePlainHttp').checked = false;
      updateConsentRow();
      await connect();
      setText('bridgeBuiltInStatus', 'Camera controls are built into Orlavoce.');
    } catch (e) {
      setText('bridgeBuiltInStatus', errorText(e));
    } finally {
      button.disabled = false;
    }
  }

  async function recordCommand(start) {
    const selected = bridgeCameras.filter((c) => bridgeSelected.has(c.id));
    if (bridgeBusy || !bridgeFresh || !bridgeSession || !selected.length) return;
    const gen = bridgeGeneration;
    const session = bridgeSession;
    bridgeBusy = true;
    cancelPoll();
    drawList();
    setText('bridgeCommandStatus', (start ? 'Sending start to ' : 'Sending stop to ') + selected.length + ' selected camera(s)…');
    const results = await Promise.all(selected.map((cam) =>
      Promise.resolve()
        .then(() => lensgate().record(session.address, session.token, cam.id, start, session.plainHttp))
        .then(() => null, (e) => (cam.label || cam.id) + ': ' + errorText(e))));
    if (gen !== bridgeGeneration) return;
    bridgeBusy = false;
    const failures = results.filter((r) => r !== null);
    setText('bridgeCommandStatus', failures.length
      ? failures.join(' · ')
      : 'Command accepted. Check each camera’s reported recording state below; acceptance does not confirm a take.');
    await poll(gen);
  }

  function previewHidden() {
    const wrap = $('bridgePreviewWrap');
    const img = $('bridgePreview');
    img.hidden = true;
    img.removeAttribute('src');
    wrap.hidden = true;
  }

  function bridgePreviewEnd() {
    bridgePreviewGeneration += 1;
    if (bridgePreviewTimer !== null) clearTimer(bridgePreviewTimer);
    bridgePreviewTimer = null;
    if (bridgePreviewUrl) URL.revokeObjectURL(bridgePreviewUrl);
    bridgePreviewUrl = null;
    previewHidden();
  }

  function startPreview(cam) {
    bridgePreviewEnd();
    if (!bridgeSession || !bridgeFresh) return;
    const gen = bridgePreviewGeneration;
    const session = bridgeSession;
    $('bridgePreviewWrap').hidden = false;
    setText('bridgePreviewStatus', 'Opening ' + cameraName(cam) + ' preview…');
    const round = async () => {
      bridgePreviewTimer = null;
      if (gen !== bridgePreviewGeneration) return;
      if (!dialog.open || doc.visibilityState === 'hidden') {
        bridgePreviewEnd();
        return;
      }
      try {
        const bytes = await lensgate().frame(session.address, session.token, cam.id, session.plainHttp);
        if (gen !== bridgePreviewGeneration) return;
        const url = URL.createObjectURL(new Blob([new Uint8Array(bytes)], { type: 'image/jpeg' }));
        const img = $('bridgePreview');
        img.src = url;
        img.hidden = false;
        if (bridgePreviewUrl) URL.revokeObjectURL(bridgePreviewUrl);
        bridgePreviewUrl = url;
        setText('bridgePreviewStatus', cameraName(cam) + ' · frame received ' + now().toLocaleTimeString());
        bridgePreviewTimer = setTimer(round, PREVIEW_MS);
      } catch {
        if (gen !== bridgePreviewGeneration) return;
        const img = $('bridgePreview');
        img.hidden = true;
        img.removeAttribute('src');
        setText('bridgePreviewStatus', 'The camera is not sending a preview. Check its remote-control mode and close other camera apps, then try again.');
      }
    };
    round();
  }

  function openCameraSettings() {
    if (!lensgate()) return;
    if (!dialog.open) dialog.showModal();
  }

  // Wiring.
  $('bridgeSetup').addEventListener('click', () => {
    const lg = lensgate();
    if (!lg || typeof lg.open !== 'function') {
      setText('bridgeBuiltInStatus', 'Camera setup is built into Orlavoce desktop.');
      return;
    }
    Promise.resolve().then(() => lg.open()).catch((e) => setText('bridgeBuiltInStatus', errorText(e)));
  });
  $('bridgeBuiltIn').addEventListener('click', () => bridgeUseBundled());
  $('bridgeConnect').addEventListener('click', () => connect());
  $('bridgeDisconnect').addEventListener('click', () => disconnect());
  $('bridgeStart').addEventListener('click', () => recordCommand(true));
  $('bridgeStop').addEventListener('click', () => recordCommand(false));
  $('bridgePreviewStop').addEventListener('click', () => bridgePreviewEnd());
  $('bridgeAddress').addEventListener('input', updateConsentRow);
  $('bridgeToken').addEventListener('input', updateConsentRow);
  $('cameraSettingsClose').addEventListener('click', () => dialog.close());
  dialog.addEventListener('close', () => bridgePreviewEnd());
  doc.addEventListener('visibilitychange', () => {
    if (doc.visibilityState === 'hidden') bridgePreviewEnd();
  });
  setCameraSettingsOpener(openCameraSettings);

  // The built-in service once, as soon as the desktop layer is there.
  const startBundled = () => {
    if (bundledStarted) return;
    bundledStarted = true;
    bridgeUseBundled();
  };
  if (lensgate() && typeof lensgate().bundled === 'function') startBundled();
  else win.addEventListener('ov:lensgate-ready', startBundled, { once: true });

  return { bridgePreviewEnd, connect, disconnect, useBundled: bridgeUseBundled };
}
