// The overlay window's remembered box: what is kept, what a new window is opened
// with, and when a saved box is worth applying. No DOM here.

import { OVERLAY_SIZE } from '../build-facts.js';

export const GEOM_KEY = 'kv_wingeom';
const DEFAULT_FEATURES = `width=${OVERLAY_SIZE.width},height=${OVERLAY_SIZE.height}`;
export const PLACE_DELAYS = [0, 120, 400]; // some windows finish their layout a frame or two late

const finite = (v) => typeof v === 'number' && Number.isFinite(v);

/** The stored box, or null when nothing usable is stored. */
export function readGeom(store) {
  const g = store.get(GEOM_KEY, null);
  if (!g || typeof g !== 'object') return null;
  if (![g.x, g.y, g.width, g.height].every(finite)) return null;
  return { x: g.x, y: g.y, width: g.width, height: g.height };
}

/** The box to remember for an open window, or null when it is minimised (under 120 either way). */
export function geomOf(win) {
  const width = win.outerWidth;
  const height = win.outerHeight;
  if (!finite(width) || !finite(height) || width < 120 || height < 120) return null;
  return { x: win.screenX, y: win.screenY, width, height };
}

/** window.open features for the remembered box. */
export function featuresFor(geom) {
  if (geom && geom.width > 200 && geom.height > 150) {
    return `width=${Math.round(geom.width)},height=${Math.round(geom.height)},left=${Math.round(geom.x)},top=${Math.round(geom.y)}`;
  }
  return DEFAULT_FEATURES;
}

/** Whether a remembered box is applied to a newly opened overlay window. */
export function shouldPlace(geom) {
  return Boolean(geom && geom.width >= 200);
}
