// The camera-device dialog's vendor-SDK panel: not included, the terms to accept first, or the
// steps and the search for cameras to add.
// ctx: say(text), rerender(), isCurrent(), vendorOpen, keepVendorOpen(open).
import { el } from '../dom/el.js';
import { actionButton, cameraSetup, checkLabel, disclosure, field } from './camera-dialog-kit.js';
import { vendorMissingLines } from './camera-devices-text.js';

const VENDOR_LICENCE_URL = 'https://www.sony.net/Products/CameraRemoteSDK/';

function termsPart(ctx, d, sony) {
  d.append(el('p', { text: 'One-time setup: review Sony’s terms before connecting your first camera.' }));
  d.append(el('p', { className: 'ov-muted', text: 'Sony’s terms include a manufacturer-warranty notice and restrictions on use. Review them below before continuing.' }));
  const terms = disclosure('Warranty notice & Sony terms', false, false);
  terms.append(el('div', { className: 'ov-notice', text: String(sony.notice || '') }));
  terms.append(el('a', { href: VENDOR_LICENCE_URL, target: '_blank', rel: 'noopener', text: 'Read Sony’s SDK license' }));
  d.append(terms);
  const box = el('input', { type: 'checkbox' });
  const enable = actionButton(ctx.say, 'Enable Sony cameras', async () => {
    await cameraSetup('sony-consent', { version: sony.version, accepted: true });
    ctx.keepVendorOpen(true);
    ctx.say('Sony support enabled. Connect your camera, then search for cameras.');
    return ctx.rerender();
  }, 'ov-primary');
  enable.disabled = true;
  box.addEventListener('change', () => { enable.disabled = !box.checked; });
  d.append(checkLabel(box, 'I have read and consent to these warranty and prohibited-use conditions.'), enable);
}

function adoptPanel(ctx, cam) {
  const named = disclosure('Give this camera a name', false, false);
  const name = el('input', { type: 'text', value: String(cam.model || 'Camera') });
  named.append(field('Camera name', name));
  let user = null;
  let pass = null;
  if (cam.accessAuthRequired || cam.ip) {
    user = el('input', { type: 'text', autocomplete: 'off' });
    pass = el('input', { type: 'password', autocomplete: 'off' });
    named.append(field('Camera username', user), field('Camera password', pass));
  }
  named.append(actionButton(ctx.say, 'Add camera', async () => {
    const password = pass ? pass.value : '';
    if (pass) pass.value = '';
    await cameraSetup('adopt', { id: cam.suggestedId, deviceId: cam.deviceId, mac: cam.mac, label: name.value,
      username: user ? user.value : '', password });
    ctx.say('Camera added. Waiting for its connection and controls.');
    return ctx.rerender();
  }, 'ov-primary'));
  return named;
}

async function findCameras(ctx, found) {
  ctx.say('Searching for cameras…');
  const reply = await cameraSetup('discover', {});
  if (!ctx.isCurrent()) return;
  const list = reply && Array.isArray(reply.discovered) ? reply.discovered : [];
  found.replaceChildren(el('p', { text: reply && typeof reply.credentialHint === 'string' ? reply.credentialHint : 'Choose a camera to add.' }));
  list.forEach((cam) => {
    if (!cam || typeof cam !== 'object') return;
    const card = el('div', { className: 'ov-connect' }, [
      el('strong', { text: String(cam.model || 'Sony camera') }),
      el('div', { className: 'ov-muted', text: cam.adopted ? 'Already added' : cam.ip ? String(cam.ip) : 'USB connection' }),
    ]);
    if (!cam.adopted && cam.adoptable) card.append(adoptPanel(ctx, cam));
    found.append(card);
  });
  ctx.say(list.length ? 'Camera search complete.' : 'No cameras found. Check PC Remote mode, the USB cable, or network connection and try again.');
}

function acceptedPart(ctx, d, sony) {
  if (typeof sony.error === 'string' && sony.error) d.append(el('p', { text: sony.error }));
  d.append(el('ol', null, [
    el('li', { text: 'Connect your camera by USB, or join the same network.' }),
    el('li', { text: 'Enable PC Remote on the camera. Close other camera-control apps.' }),
    el('li', { text: 'Find your camera below and add it to Orlavoce.' }),
  ]));
  if (sony.daemonRunning === false) {
    d.append(actionButton(ctx.say, 'Restart Sony support', async () => {
      await cameraSetup('sony-consent', { version: sony.version, accepted: true });
      return ctx.rerender();
    }));
  }
  const found = el('div', { className: 'ov-found' });
  d.append(actionButton(ctx.say, 'Find cameras', () => findCameras(ctx, found), 'ov-primary'), found);
}

export function vendorSection(ctx, sony) {
  const d = disclosure('Sony camera · USB or network', ctx.vendorOpen, true);
  d.addEventListener('toggle', () => { ctx.keepVendorOpen(d.open); });
  if (sony.available !== true) {
    vendorMissingLines(sony).forEach((text, i) => d.append(el('p', { className: i ? 'ov-muted' : '', text })));
  } else if (sony.accepted !== true) {
    termsPart(ctx, d, sony);
  } else {
    acceptedPart(ctx, d, sony);
  }
  return d;
}
