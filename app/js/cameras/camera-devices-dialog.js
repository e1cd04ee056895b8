// Camera-device dialog ("Camera settings"): adds professional cameras to the built-in camera
// service and controls them. Every action is one setup operation through the camera service.
// Runs only in the desktop program. Everything a camera service sends is written as text.
// This module is the dialog itself (open, close, render); each panel and card is its own module.
import { el } from '../dom/el.js';
import { inDesktopProgram, publishForHost } from '../shell/desktop-host.js';
import { openCameraSettings } from './camera-settings-link.js';
import { errorText } from './camera-devices-text.js';
import { actionButton, cameraSetup } from './camera-dialog-kit.js';
import { injectCameraDialogStyle } from './camera-dialog-style.js';
import { createPtzMotion, newControlId } from './ptz-motion.js';
import { vendorSection } from './camera-vendor-section.js';
import { networkSection } from './camera-network-section.js';
import { usbSection } from './camera-usb-section.js';
import { cameraCard } from './camera-card.js';

// The dialog's state: its elements (built on first open), the render generation (every pending
// render or search of an older one stops touching the dialog), where the focus goes back, whether
// the vendor panel is open, and the held PTZ move.
function createDialog() {
  const view = { dlg: null, content: null, statusLine: null, generation: 0, returnFocus: null, vendorOpen: false };
  const say = (text) => {
    view.statusLine.textContent = text || '';
    view.statusLine.hidden = !text;
  };
  view.say = say;
  view.motion = createPtzMotion({
    send: (payload) => cameraSetup('ptz-action', payload),
    say,
    errorText,
    setInterval: (fn, ms) => setInterval(fn, ms),
    clearInterval: (t) => clearInterval(t),
    newControlId: () => newControlId(),
  });
  return view;
}

const current = (view, gen) => gen === view.generation && view.dlg && view.dlg.open;

// What the panels and cards of one render use.
function renderContext(view, gen) {
  return {
    say: view.say,
    motion: view.motion,
    isCurrent: () => current(view, gen),
    rerender: () => rerender(view, gen),
    vendorOpen: view.vendorOpen,
    keepVendorOpen: (open) => { view.vendorOpen = open; },
  };
}

function failedRender(view, gen, e) {
  if (gen !== view.generation) return;
  view.say(errorText(e));
  const again = el('button', { type: 'button', text: 'Try again' });
  again.addEventListener('click', () => {
    again.disabled = true;
    render(view, gen).catch((err) => { failedRender(view, gen, err); });
  });
  view.content.replaceChildren(again);
}

function rerender(view, gen) {
  return render(view, gen).catch((e) => { failedRender(view, gen, e); });
}

function yourCameras(ctx, state) {
  const cameras = state && state.view && Array.isArray(state.view.cameras) ? state.view.cameras : [];
  const yours = el('section', { className: 'ov-yours' }, [el('h3', { text: 'Your cameras' })]);
  if (!cameras.length) yours.append(el('p', { className: 'ov-muted', text: 'Your connected cameras will appear here.' }));
  cameras.forEach((cam) => { if (cam && typeof cam === 'object') yours.append(cameraCard(ctx, cam)); });
  return yours;
}

async function render(view, gen) {
  view.motion.stop();
  const sony = await cameraSetup('sony-status', {});
  if (!current(view, gen)) return;
  const ctx = renderContext(view, gen);
  view.content.replaceChildren(
    el('h3', { text: 'Add a camera' }),
    el('p', { className: 'ov-muted', text: 'Choose your camera to get connected.' }),
    vendorSection(ctx, sony || {}),
    networkSection(ctx),
    usbSection(ctx),
  );
  const state = await cameraSetup('state', {});
  if (!current(view, gen)) return;
  const refresh = actionButton(view.say, 'Refresh controls', () => rerender(view, gen));
  const recording = el('button', { type: 'button', text: 'Open recording controls' });
  recording.addEventListener('click', () => {
    close(view);
    openCameraSettings();
  });
  view.content.append(yourCameras(ctx, state), el('div', { className: 'ov-actions' }, [refresh, recording]));
}

function close(view) {
  view.motion.stop();
  view.generation += 1;
  if (view.dlg && view.dlg.open) view.dlg.close();
  const back = view.returnFocus;
  view.returnFocus = null;
  if (back && typeof back.focus === 'function') {
    try { back.focus(); } catch { /* gone */ }
  }
}

function build(view) {
  injectCameraDialogStyle();
  view.dlg = el('dialog', { id: 'ov-camera-menu', attrs: { 'aria-labelledby': 'ov-camera-title' } });
  const done = el('button', { type: 'button', text: 'Done' });
  done.addEventListener('click', () => close(view));
  view.dlg.append(el('header', null, [el('h2', { id: 'ov-camera-title', text: 'Camera settings' }), done]));
  view.content = el('div', { className: 'ov-camera-content' });
  view.statusLine = el('p', { className: 'ov-camera-status', attrs: { role: 'status', 'aria-live': 'polite' } });
  view.statusLine.hidden = true;
  view.dlg.append(view.content, view.statusLine);
  view.dlg.addEventListener('cancel', (e) => { e.preventDefault(); close(view); });
  document.body.append(view.dlg);
  // A held move stops when the window loses the keyboard or the page is hidden.
  const stop = () => view.motion.stop();
  window.addEventListener('blur', stop);
  document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'hidden') stop(); });
  window.addEventListener('pagehide', stop);
}

function open(view) {
  if (!view.dlg) build(view);
  if (view.dlg.open) return Promise.resolve();
  view.returnFocus = document.activeElement;
  view.dlg.showModal();
  view.generation += 1;
  const gen = view.generation;
  view.content.replaceChildren(el('p', { text: 'Starting camera service…' }));
  view.say('');
  return rerender(view, gen);
}

export function startCameraDevicesDialog() {
  if (!inDesktopProgram()) return;
  const view = createDialog();
  publishForHost('OV_CAMERA_MENU', { open: () => open(view) });
}
