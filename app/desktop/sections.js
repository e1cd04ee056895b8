// Desktop layer, the sections of the release build in the order they start (start.js says what
// a section is). Each one patches or adds what its part of the page needs; the first ones must have
// replaced fetch, window.open, getUserMedia and the audio context before the page's modules
// run, which is why the layer is injected ahead of them.
import { start as errors } from './errors.js';
import { start as gateCover } from './gate-cover.js';
import { start as apiFetch } from './api-fetch.js';
import { start as media } from './media.js';
import { start as controls } from './controls.js';
import { start as telemetry } from './telemetry.js';
import { start as overlayMirror } from './overlay-mirror.js';
import { start as overlayWindow } from './overlay-window.js';
import { start as keepAwake } from './keep-awake.js';
import { start as keepAbove } from './keep-above.js';
import { start as notices } from './notices.js';
import { start as shortcuts } from './shortcuts.js';
import { start as licences } from './licences.js';
import { start as menu } from './menu.js';
import { start as lensgate } from './lensgate.js';
import { start as updates } from './updates.js';
import { start as recordingSave } from './recording-save.js';
import { start as pageDiag } from './page-diag.js';

export const SECTIONS = Object.freeze([
  { name: 'errors', start: errors },
  { name: 'gate-cover', start: gateCover },
  { name: 'api-fetch', start: apiFetch },
  { name: 'media', start: media },
  { name: 'controls', start: controls },
  { name: 'telemetry', start: telemetry },
  { name: 'overlay-mirror', start: overlayMirror },
  { name: 'overlay-window', start: overlayWindow },
  { name: 'keep-awake', start: keepAwake },
  { name: 'keep-above', start: keepAbove },
  { name: 'notices', start: notices },
  { name: 'shortcuts', start: shortcuts },
  { name: 'licences', start: licences },
  { name: 'menu', start: menu },
  { name: 'lensgate', start: lensgate },
  { name: 'updates', start: updates },
  { name: 'recording-save', start: recordingSave },
  { name: 'page-diag', start: pageDiag },
]);

/** The list with one more section started right after the one named `after`. */
export function withSection(sections, after, section) {
  const i = sections.findIndex((s) => s.name === after);
  if (i < 0) throw new Error('no desktop-layer section ' + after);
  return [...sections.slice(0, i + 1), section, ...sections.slice(i + 1)];
}
