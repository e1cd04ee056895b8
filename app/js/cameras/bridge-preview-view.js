// The panel's low-rate preview of one camera: a JPEG frame fetched every PREVIEW_MS while the
// dialog is open and the page shown; a new preview, a disconnect or the dialog closing ends it.

import { PREVIEW_MS, PANEL_TEXT, cameraName } from './bridge-panel.js';
import { setText } from './bridge-panel-record.js';

function hideFrame(p) {
  const img = p.$('bridgePreview');
  img.hidden = true;
  img.removeAttribute('src');
}

export function previewEnd(p) {
  const v = p.preview;
  v.generation += 1;
  if (v.timer !== null) p.clearTimer(v.timer);
  v.timer = null;
  if (v.url) URL.revokeObjectURL(v.url);
  v.url = null;
  hideFrame(p);
  p.$('bridgePreviewWrap').hidden = true;
}

export function startPreview(p, cam) {
  previewEnd(p);
  if (!p.session || !p.fresh) return;
  p.$('bridgePreviewWrap').hidden = false;
  setText(p, 'bridgePreviewStatus', 'Opening ' + cameraName(cam) + ' preview…');
  previewRound(p, cam, p.session, p.preview.generation);
}

async function previewRound(p, cam, session, gen) {
  const v = p.preview;
  v.timer = null;
  if (gen !== v.generation) return;
  if (!p.dialog.open || p.doc.visibilityState === 'hidden') {
    previewEnd(p);
    return;
  }
  try {
    const bytes = await p.lensgate().frame(session.address, session.token, cam.id, session.plainHttp);
    if (gen !== v.generation) return;
    const url = URL.createObjectURL(new Blob([new Uint8Array(bytes)], { type: 'image/jpeg' }));
    const img = p.$('bridgePreview');
    img.src = url;
    img.hidden = false;
    if (v.url) URL.revokeObjectURL(v.url);
    v.url = url;
    setText(p, 'bridgePreviewStatus', cameraName(cam) + ' · frame received ' + p.now().toLocaleTimeString());
    v.timer = p.setTimer(() => previewRound(p, cam, session, gen), PREVIEW_MS);
  } catch {
    if (gen !== v.generation) return;
    hideFrame(p);
    setText(p, 'bridgePreviewStatus', PANEL_TEXT.noPreview);
  }
}
