// One setting of a camera in its card: shown only, a list of options, or a number with a
// slider, and the Apply button that sends the chosen value.
// ctx: say(text).
import { el } from '../dom/el.js';
import { actionButton, cameraSetup, tie } from './camera-dialog-kit.js';
import { DialogError, spacedLabel } from './camera-devices-text.js';
import { currentOptionText, knownOption, propertyKind, shownValue } from './camera-card-rules.js';

function optionsInput(box, p, label) {
  const select = el('select', { attrs: { 'aria-label': label } });
  const known = knownOption(p);
  if (!known) select.append(el('option', { value: '', disabled: true, selected: true, text: currentOptionText(p) }));
  p.options.forEach((o) => {
    if (!o) return;
    select.append(el('option', { value: String(o.raw), text: String(o.label !== undefined ? o.label : o.raw), selected: known && String(o.raw) === String(p.raw) }));
  });
  box.append(select);
  return () => {
    if (select.value === '') throw new DialogError('Choose a ' + label + ' value first.');
    return Number(select.value);
  };
}

function rangeInput(box, p, label) {
  const step = p.range.step || 1;
  const num = el('input', { type: 'number', min: p.range.min, max: p.range.max, step, value: p.raw, attrs: { 'aria-label': label } });
  const slider = el('input', { type: 'range', min: p.range.min, max: p.range.max, step, value: p.raw, attrs: { 'aria-label': label + ' slider' } });
  tie(num, slider);
  box.append(num, slider);
  return () => {
    if (!num.checkValidity() || num.value === '') { num.reportValidity(); return null; }
    return Number(num.value);
  };
}

export function propertyControl(ctx, cam, key, p, connected) {
  const label = spacedLabel(key);
  const box = el('div', { className: 'ov-property' }, [el('strong', { text: label })]);
  const kind = propertyKind(p, connected);
  if (kind === 'fixed') {
    box.append(el('div', { text: shownValue(p) }));
    return box;
  }
  const read = kind === 'options' ? optionsInput(box, p, label) : rangeInput(box, p, label);
  box.append(actionButton(ctx.say, 'Apply', async () => {
    const value = read();
    if (value === null) return;
    await cameraSetup('property', { cameraId: cam.id, property: key, body: { value } });
    ctx.say(label + ' change sent. Refresh controls to read the camera’s current value.');
  }));
  return box;
}
