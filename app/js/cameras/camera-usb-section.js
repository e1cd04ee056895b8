// The camera-device dialog's panel for other USB cameras (through gphoto2): search and add.
// ctx: say(text), rerender(), isCurrent().
import { el } from '../dom/el.js';
import { actionButton, base36Id, cameraSetup, disclosure } from './camera-dialog-kit.js';

function foundCamera(ctx, cam) {
  return el('div', { className: 'ov-connect' }, [
    el('span', { text: String(cam.model || '') + ' · ' + String(cam.port || '') }),
    actionButton(ctx.say, 'Add USB camera', async () => {
      await cameraSetup('external-add', { ...cam, id: base36Id('ext-'), provider: 'gphoto2' });
      return ctx.rerender();
    }),
  ]);
}

export function usbSection(ctx) {
  const d = disclosure('Other USB camera', false, true);
  d.append(el('p', { className: 'ov-muted', text: 'Connect your camera by USB and enable its tethering mode. Other USB cameras need gphoto2 on this computer, which comes with Orlavoce on Linux. Changing their settings also needs Orlavoce’s USB helper; each camera below says whether that is available. Recording is not available for these cameras.' }));
  const found = el('div');
  d.append(actionButton(ctx.say, 'Find other USB cameras', async () => {
    const reply = await cameraSetup('external-discover', {});
    if (!ctx.isCurrent()) return;
    const list = reply && Array.isArray(reply.cameras) ? reply.cameras : [];
    found.replaceChildren();
    if (!list.length) {
      found.append(el('p', { text: 'No other USB cameras found. Enable camera tethering and close other camera apps.' }));
      return;
    }
    list.forEach((cam) => {
      if (cam && typeof cam === 'object') found.append(foundCamera(ctx, cam));
    });
  }), found);
  return d;
}
