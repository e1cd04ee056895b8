// Desktop layer, the hidden viewport the overlay's reader is drawn in: an off-screen frame of
// this page at the overlay window's page size, never below 200 x 150.
import { OVERLAY_SIZE } from '../js/build-facts.js';

export function createShadowViewport() {
  return { frame: null, width: OVERLAY_SIZE.width, height: OVERLAY_SIZE.height };
}

/** Makes the frame once; answers it. */
export function ensureShadow(vp) {
  if (vp.frame) return vp.frame;
  const frame = document.createElement('iframe');
  frame.id = 'kv-shadow-viewport';
  frame.setAttribute('aria-hidden', 'true');
  frame.setAttribute('tabindex', '-1');
  frame.style.cssText = 'position:fixed;left:-30000px;top:0;border:0;margin:0;padding:0;' +
    'pointer-events:none;opacity:0;z-index:-2147483647;';
  (document.body || document.documentElement).appendChild(frame);
  vp.frame = frame;
  return frame;
}

export function sizeShadow(vp) {
  const frame = vp.frame;
  if (!frame) return;
  const w = Math.max(200, Math.round(vp.width));
  const h = Math.max(150, Math.round(vp.height));
  if (frame.getAttribute('width') === String(w) && frame.getAttribute('height') === String(h)) return;
  frame.setAttribute('width', String(w));
  frame.setAttribute('height', String(h));
  frame.style.width = w + 'px';
  frame.style.height = h + 'px';
}

/** The overlay window's page size, as it reports it. */
export function resizeShadow(vp, width, height) {
  if (typeof width === 'number' && isFinite(width)) vp.width = width;
  if (typeof height === 'number' && isFinite(height)) vp.height = height;
  sizeShadow(vp);
}

export function shadowDoc(vp) {
  try { return vp.frame && vp.frame.contentWindow ? vp.frame.contentWindow.document : null; } catch { return null; }
}

export function shadowElement(vp, id) {
  const d = shadowDoc(vp);
  return d ? d.getElementById(id) : null;
}
