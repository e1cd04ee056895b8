// A PTZ camera's controls in its card: speed, six hold-to-move buttons, stop, check, home and
// presets. The held move itself is the dialog's PTZ motion (ptz-motion.js).
// ctx: say(text), motion.
import { el } from '../dom/el.js';
import { actionButton, cameraSetup, field, tie } from './camera-dialog-kit.js';
import { ptzOutcome } from './camera-devices-text.js';

const DIRECTIONS = [['Tilt up', [0, 1, 0]], ['Tilt down', [0, -1, 0]], ['Pan left', [-1, 0, 0]], ['Pan right', [1, 0, 0]], ['Zoom in', [0, 0, 1]], ['Zoom out', [0, 0, -1]]];

function holdButton(ctx, cam, speed, [label, dir]) {
  const start = () => {
    ctx.motion.stop();
    if (!speed.checkValidity()) return;
    ctx.motion.start(cam.id, Number(speed.value), dir);
  };
  const stop = () => ctx.motion.stop();
  const b = el('button', { type: 'button', text: label });
  b.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    try { b.setPointerCapture(e.pointerId); } catch { /* no capture */ }
    start();
  });
  ['pointerup', 'pointercancel', 'lostpointercapture', 'blur'].forEach((t) => { b.addEventListener(t, stop); });
  b.addEventListener('keydown', (e) => {
    if ((e.key === ' ' || e.key === 'Enter') && !e.repeat) { e.preventDefault(); start(); }
  });
  b.addEventListener('keyup', (e) => { if (e.key === ' ' || e.key === 'Enter') stop(); });
  return b;
}

// A button that sends one PTZ command and reports the camera's answer.
function commandButton(ctx, cam, label, action, body) {
  return actionButton(ctx.say, label, async () => {
    const payload = typeof body === 'function' ? body() : body;
    if (payload === null) return;
    ctx.say(ptzOutcome(action, await cameraSetup('ptz-action', { cameraId: cam.id, action, body: payload })));
  });
}

function presetPart(ctx, cam, box) {
  const presets = cam.capabilities && cam.capabilities.presets;
  const max = presets && typeof presets.max === 'number' ? presets.max : 0;
  const slot = el('input', { type: 'number', min: 0, max, step: 1, value: '0' });
  const slotSlider = el('input', { type: 'range', min: 0, max, step: 1, value: '0', attrs: { 'aria-label': 'Preset slot slider' } });
  tie(slot, slotSlider);
  const slotBody = () => {
    if (!slot.checkValidity() || slot.value === '') { slot.reportValidity(); return null; }
    return { slot: Number(slot.value) };
  };
  box.append(field('Preset slot', slot), slotSlider, el('div', { className: 'ov-actions' }, [
    commandButton(ctx, cam, 'Recall preset', 'ptzPresetRecall', slotBody),
    commandButton(ctx, cam, 'Save preset', 'ptzPresetSave', slotBody),
  ]));
}

export function ptzControls(ctx, cam) {
  const box = el('div', { className: 'ov-ptz' });
  box.append(el('p', { className: 'ov-muted', text: cam.detail ? String(cam.detail) : 'Hold a direction to move; release to stop. Physical camera position is not verified.' }));
  const speed = el('input', { type: 'number', min: 0.05, max: 1, step: 0.05, value: '0.25' });
  const speedSlider = el('input', { type: 'range', min: 0.05, max: 1, step: 0.05, value: '0.25', attrs: { 'aria-label': 'Movement speed slider' } });
  tie(speed, speedSlider);
  box.append(field('Movement speed', speed), speedSlider);
  box.append(el('div', { className: 'ov-grid' }, DIRECTIONS.map((d) => holdButton(ctx, cam, speed, d))));
  box.append(el('div', { className: 'ov-actions' }, [
    actionButton(ctx.say, 'Stop movement', async () => {
      ctx.motion.stop();
      ctx.say(ptzOutcome('ptzStop', await cameraSetup('ptz-action', { cameraId: cam.id, action: 'ptzStop', body: {} })));
    }),
    commandButton(ctx, cam, 'Check connection', 'ptzProbe', {}),
    commandButton(ctx, cam, 'Home', 'ptzHome', {}),
  ]));
  presetPart(ctx, cam, box);
  return box;
}
