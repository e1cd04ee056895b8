// An other-USB camera's controls in its card: read the controls, change one, take a photo.
// ctx: say(text), rerender().
import { el } from '../dom/el.js';
import { actionButton, cameraSetup } from './camera-dialog-kit.js';

function controlInput(c, blocked, row) {
  const label = String(c.label || c.key || '');
  if (Array.isArray(c.choices)) {
    const input = el('select', { attrs: { 'aria-label': label } });
    input.append(el('option', { value: '', text: 'Current: ' + String(c.current ?? '') }));
    c.choices.forEach((ch) => { if (ch) input.append(el('option', { value: String(ch.index), text: String(ch.label ?? ch.index) })); });
    row.append(input);
    return input;
  }
  const input = el('input', { type: 'number', value: c.current ?? '', step: c.step || 1, attrs: { 'aria-label': label } });
  if (typeof c.min === 'number') input.min = c.min;
  if (typeof c.max === 'number') input.max = c.max;
  row.append(input);
  if (typeof c.min === 'number' && typeof c.max === 'number') {
    const slider = el('input', { type: 'range', min: c.min, max: c.max, step: c.step || 1, value: c.current ?? c.min });
    slider.disabled = blocked;
    slider.addEventListener('input', () => { input.value = slider.value; });
    input.addEventListener('input', () => { slider.value = input.value; });
    row.append(slider);
  }
  return input;
}

function controlRow(ctx, cam, c, blocked) {
  const row = el('div', { className: 'ov-property' }, [el('strong', { text: String(c.label || c.key || '') })]);
  const input = controlInput(c, blocked, row);
  const apply = actionButton(ctx.say, 'Apply', async () => {
    if (input.value === '' || (input.checkValidity && !input.checkValidity())) {
      if (input.reportValidity) input.reportValidity();
      return;
    }
    await cameraSetup('external-action', { cameraId: cam.id, action: 'set', body: { key: c.key, value: Number(input.value) } });
    ctx.say('Change sent to the camera. Read camera controls to verify.');
  });
  input.disabled = blocked;
  apply.disabled = blocked;
  row.append(apply);
  return row;
}

export function usbControls(ctx, cam, connected) {
  const ext = cam.external;
  const caps = cam.capabilities || {};
  const box = el('div', { className: 'ov-usb' });
  box.append(actionButton(ctx.say, 'Read camera controls', async () => {
    await cameraSetup('external-action', { cameraId: cam.id, action: 'refresh', body: {} });
    return ctx.rerender();
  }));
  const set = caps.set || {};
  const setReason = set.reason ? String(set.reason) : 'Changing settings on this camera is not available on this computer. Change them on the camera itself.';
  if (set.available === false) box.append(el('p', { className: 'ov-muted', text: setReason }));
  const blocked = set.available === false || ext.busy === true || !connected;
  const grid = el('div', { className: 'ov-grid' });
  (Array.isArray(ext.controls) ? ext.controls : []).forEach((c) => {
    if (c && typeof c === 'object') grid.append(controlRow(ctx, cam, c, blocked));
  });
  if (grid.children.length) box.append(grid);
  const capture = caps.capture || {};
  if (capture.available === true) {
    box.append(actionButton(ctx.say, 'Take photo to memory card', () =>
      cameraSetup('external-action', { cameraId: cam.id, action: 'capture', body: {} })));
  } else if (capture.reason && String(capture.reason) !== setReason) {
    box.append(el('p', { className: 'ov-muted', text: String(capture.reason) }));
  }
  return box;
}
