// The panel's camera list: one item per camera with its selection box, title, detail, why
// recording control is missing, its preview button and alarms; and the Start and Stop buttons
// that follow the selection. Text from the camera service is only ever text.

import { el } from '../dom/el.js';
import { cameraRow, recordButtons } from './bridge-panel.js';
import { startPreview } from './bridge-preview-view.js';

export function updateButtons(p) {
  const { start, stop } = recordButtons(p.cameras, p.selected, { busy: p.busy, fresh: p.fresh });
  p.$('bridgeStart').disabled = !start;
  p.$('bridgeStop').disabled = !stop;
}

export function drawList(p) {
  p.$('bridgeCameras').replaceChildren(...p.cameras.map((cam) => cameraItem(p, cam)));
  updateButtons(p);
}

function cameraItem(p, cam) {
  const box = el('input', { type: 'checkbox', checked: p.selected.has(cam.id), disabled: p.busy });
  box.addEventListener('change', () => {
    if (box.checked) p.selected.add(cam.id);
    else p.selected.delete(cam.id);
    updateButtons(p);
  });
  const row = cameraRow(cam, p.fresh, p.alarms);
  let preview = null;
  if (row.preview) {
    preview = el('button', { type: 'button', className: 'ghost', text: row.preview });
    preview.addEventListener('click', () => startPreview(p, cam));
  }
  return el('li', { className: 'bridge-camera' }, [
    el('label', null, [box, el('span', { text: row.title })]),
    el('div', { className: 'small', text: row.detail }),
    row.why ? el('div', { className: 'small', text: row.why }) : null,
    preview,
    ...row.alarms.map((text) => el('p', { className: 'small bridge-alarm', attrs: { role: 'status' }, text })),
  ]);
}
