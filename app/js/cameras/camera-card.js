// One camera of "Your cameras": its state, the changed-key check, its name, settings, PTZ or
// USB controls, and removal.
// ctx: say(text), rerender(), motion.
import { el } from '../dom/el.js';
import { actionButton, cameraSetup, checkLabel, disclosure, field } from './camera-dialog-kit.js';
import { cameraStatus, mayTrust, removeQuestion, trustQuestion } from './camera-card-rules.js';
import { propertyControl } from './camera-property-control.js';
import { ptzControls } from './camera-ptz-controls.js';
import { usbControls } from './camera-usb-controls.js';

function identityChanged(ctx, d, cam, name) {
  d.append(el('p', { text: 'This camera is not the one Orlavoce paired with, or it was reset. Orlavoce stopped before sending its password and will not reconnect on its own.' }),
    el('p', { text: 'Paired key: ' + String(cam.fingerprint || 'unknown') }),
    el('p', { text: 'Key presented now: ' + String(cam.observedFingerprint || 'unknown') }),
    el('p', { className: 'ov-muted', text: 'On the camera, open Network › Access Authen. Info and compare its fingerprint with the “presented now” key. Only if they match (for example after a camera reset), trust the new key.' }));
  const box = el('input', { type: 'checkbox' });
  const trust = actionButton(ctx.say, 'Trust the new key', async () => {
    if (!window.confirm(trustQuestion(name))) return;
    await cameraSetup('repin', { cameraId: cam.id, body: { fingerprint: cam.observedFingerprint } });
    ctx.say('New key trusted. Reconnecting to the camera.');
    return ctx.rerender();
  });
  trust.disabled = true;
  box.addEventListener('change', () => { trust.disabled = !mayTrust(box.checked, cam); });
  d.append(checkLabel(box, 'I compared the key on the camera’s Access Authen. Info screen and it matches.'), trust);
}

function namePart(ctx, d, cam) {
  const label = el('input', { type: 'text', value: String(cam.label || cam.id || '') });
  d.append(field('Camera name', label), actionButton(ctx.say, 'Save name', async () => {
    await cameraSetup('configure', { cameraId: cam.id, body: { label: label.value } });
    ctx.say('Camera name saved.');
  }));
}

function propertiesPart(ctx, d, cam, connected) {
  const props = cam.properties && typeof cam.properties === 'object' ? cam.properties : null;
  if (!props) return;
  const grid = el('div', { className: 'ov-grid' });
  Object.keys(props).forEach((key) => {
    const p = props[key];
    if (p && typeof p === 'object') grid.append(propertyControl(ctx, cam, key, p, connected));
  });
  if (grid.children.length) d.append(grid);
}

export function cameraCard(ctx, cam) {
  const { name, changed, connected, record, stateText } = cameraStatus(cam);
  const d = disclosure(name, changed, false);
  d.className = 'ov-connect ov-camera-card';
  d.append(el('p', { text: String(cam.model || 'Camera') + ' · ' + stateText }));
  if (changed) identityChanged(ctx, d, cam, name);
  if (record && record.available === false) {
    d.append(el('p', { className: 'ov-muted', text: record.reason ? String(record.reason) : 'This camera is not reporting recording controls.' }));
  }
  if (!cam.provider && !cam.ptz && !cam.external) namePart(ctx, d, cam);
  propertiesPart(ctx, d, cam, connected);
  if (cam.ptz !== undefined) d.append(ptzControls(ctx, cam));
  if (cam.external && typeof cam.external === 'object') d.append(usbControls(ctx, cam, connected));
  d.append(actionButton(ctx.say, 'Remove camera', async () => {
    if (!window.confirm(removeQuestion(name))) return;
    await cameraSetup('remove', { cameraId: cam.id, provider: typeof cam.provider === 'string' ? cam.provider : 'sony' });
    return ctx.rerender();
  }));
  return d;
}
