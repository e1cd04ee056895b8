// Script fonts, glide levels, workspace preferences and the reader's style for a settings
// object: values only, no DOM (design-view.js puts them on the page).

import { resolveColors } from './schemes.js';

export const FONTS = Object.freeze({
  sans: "'Helvetica Neue',Arial,sans-serif",
  serif: "Georgia,'Times New Roman',serif",
  mono: "'Cascadia Mono','Consolas',monospace",
});

export const GLIDE = Object.freeze({ 1: 0.09, 2: 0.15, 3: 0.24 });
export const GLIDE_LABELS = Object.freeze({ 1: 'Gentle', 2: 'Med', 3: 'Snappy' });

export function fontFor(id) {
  return Object.prototype.hasOwnProperty.call(FONTS, id) ? FONTS[id] : FONTS.sans;
}

export const WORKSPACE_KEY = 'ov_workspace';

const WORKSPACE_DEFAULTS = Object.freeze({
  theme: 'night',
  density: 'comfortable',
  editorSize: 20,
  editorLine: 1.8,
  editorWidth: 80,
});

// Editor canvas values: range, the custom property and its unit.
export const WORKSPACE_RANGES = Object.freeze({
  editorSize: { min: 14, max: 36, prop: '--editor-size', unit: 'px' },
  editorLine: { min: 1.2, max: 2.5, prop: '--editor-line', unit: '' },
  editorWidth: { min: 40, max: 100, prop: '--editor-width', unit: '%' },
});

// Saved (or typed) workspace preferences as valid values; other keys are kept.
export function normaliseWorkspace(saved) {
  const src = saved && typeof saved === 'object' && !Array.isArray(saved) ? saved : {};
  const out = { ...WORKSPACE_DEFAULTS, ...src };
  out.theme = out.theme === 'paper' ? 'paper' : 'night';
  out.density = out.density === 'compact' ? 'compact' : 'comfortable';
  for (const [key, { min, max }] of Object.entries(WORKSPACE_RANGES)) {
    let n = typeof out[key] === 'string' && out[key].trim() !== '' ? Number(out[key]) : out[key];
    if (typeof n !== 'number' || !Number.isFinite(n) || n === 0) n = WORKSPACE_DEFAULTS[key];
    out[key] = Math.min(max, Math.max(min, n));
  }
  return out;
}

// The reader variables and switches for a settings object, without touching a page.
export function readerStyle(s, userSchemes = []) {
  const colors = resolveColors(s, userSchemes);
  const gap = s.tightPara ? 0 : (typeof s.paragraphSpace === 'number' ? s.paragraphSpace : 1.1);
  return {
    colors,
    vars: {
      '--pgap': `${gap}em`,
      '--pbg': colors.bg,
      '--pink': colors.ink,
      '--pdim': colors.dim,
      '--pcur': colors.cur,
      '--pff': fontFor(s.font),
    },
    markerOff: s.marker === false,
    lineOn: s.eyeline !== false,
  };
}
