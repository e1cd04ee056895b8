// The "Your cameras" panel of the camera recording dialog: connects to a camera service (the
// built-in one as soon as the page loads), polls its cameras every 3 s for as long as the
// session lasts, records on the selected cameras and shows a low-rate preview of one of them.
// It reaches the native side only through window.OV_LENSGATE; in an ordinary browser it only
// shows what it needs.
//
// Everything that comes from a camera service (names, states, alarms, errors) is written with
// textContent. What the panel says about the cameras is decided in bridge-panel.js; its record
// is bridge-panel-record.js, the connection bridge-connection-view.js, the camera list
// bridge-list-view.js and the preview bridge-preview-view.js. This module wires the panel.

import { lensgate } from '../shell/desktop-host.js';
import { setCameraSettingsOpener } from './camera-settings-link.js';
import { PANEL_TEXT, errorText } from './bridge-panel.js';
import { createBridgeRecord, setText } from './bridge-panel-record.js';
import { connect, disconnect, recordCommand, updateConsentRow, useBundled } from './bridge-connection-view.js';
import { previewEnd } from './bridge-preview-view.js';

export function initBridgePanel({ win = window, doc = document, setTimer = setTimeout, clearTimer = clearTimeout, now = () => new Date() } = {}) {
  const p = createBridgeRecord({ win, doc, setTimer, clearTimer, now, lensgate });
  wire(p);
  setCameraSettingsOpener(() => openCameraSettings(p));
  startBundledOnce(p);
  return {
    bridgePreviewEnd: () => previewEnd(p),
    connect: () => connect(p),
    disconnect: () => disconnect(p),
    useBundled: () => useBundled(p),
  };
}

function openCameraSettings(p) {
  if (!p.lensgate()) return;
  if (!p.dialog.open) p.dialog.showModal();
}

function openSetup(p) {
  const lg = p.lensgate();
  if (!lg || typeof lg.open !== 'function') {
    setText(p, 'bridgeBuiltInStatus', PANEL_TEXT.setupMissing);
    return;
  }
  Promise.resolve().then(() => lg.open()).catch((e) => setText(p, 'bridgeBuiltInStatus', errorText(e)));
}

function wire(p) {
  const { $, doc, dialog } = p;
  $('bridgeSetup').addEventListener('click', () => openSetup(p));
  $('bridgeBuiltIn').addEventListener('click', () => useBundled(p));
  $('bridgeConnect').addEventListener('click', () => connect(p));
  $('bridgeDisconnect').addEventListener('click', () => disconnect(p));
  $('bridgeStart').addEventListener('click', () => recordCommand(p, true));
  $('bridgeStop').addEventListener('click', () => recordCommand(p, false));
  $('bridgePreviewStop').addEventListener('click', () => previewEnd(p));
  $('bridgeAddress').addEventListener('input', () => updateConsentRow(p));
  $('bridgeToken').addEventListener('input', () => updateConsentRow(p));
  $('cameraSettingsClose').addEventListener('click', () => dialog.close());
  dialog.addEventListener('close', () => previewEnd(p));
  doc.addEventListener('visibilitychange', () => {
    if (doc.visibilityState === 'hidden') previewEnd(p);
  });
}

// The built-in service once, as soon as the desktop layer is there.
function startBundledOnce(p) {
  const start = () => {
    if (p.bundledStarted) return;
    p.bundledStarted = true;
    useBundled(p);
  };
  if (p.lensgate() && typeof p.lensgate().bundled === 'function') start();
  else p.win.addEventListener('ov:lensgate-ready', start, { once: true });
}
