// Desktop layer, the sections of the release build in the order they install. Each one
// patches or adds what its part of the page needs on the handle; the first ones must have
// replaced fetch, window.open, getUserMedia and the audio context before the page's modules
// run, which is why the layer is injected ahead of them.
import { install as errors } from './errors.js';
import { install as gateCover } from './gate-cover.js';
import { install as apiFetch } from './api-fetch.js';
import { install as media } from './media.js';
import { install as controls } from './controls.js';
import { install as telemetry } from './telemetry.js';
import { install as overlayMirror } from './overlay-mirror.js';
import { install as overlayWindow } from './overlay-window.js';
import { install as keepAwake } from './keep-awake.js';
import { install as keepAbove } from './keep-above.js';
import { install as notices } from './notices.js';
import { install as shortcuts } from './shortcuts.js';
import { install as licences } from './licences.js';
import { install as menu } from './menu.js';
import { install as lensgate } from './lensgate.js';
import { install as updates } from './updates.js';
import { install as recordingSave } from './recording-save.js';
import { install as pageDiag } from './page-diag.js';

export const SECTIONS = Object.freeze([
  { name: 'errors', install: errors },
  { name: 'gate-cover', install: gateCover },
  { name: 'api-fetch', install: apiFetch },
  { name: 'media', install: media },
  { name: 'controls', install: controls },
  { name: 'telemetry', install: telemetry },
  { name: 'overlay-mirror', install: overlayMirror },
  { name: 'overlay-window', install: overlayWindow },
  { name: 'keep-awake', install: keepAwake },
  { name: 'keep-above', install: keepAbove },
  { name: 'notices', install: notices },
  { name: 'shortcuts', install: shortcuts },
  { name: 'licences', install: licences },
  { name: 'menu', install: menu },
  { name: 'lensgate', install: lensgate },
  { name: 'updates', install: updates },
  { name: 'recording-save', install: recordingSave },
  { name: 'page-diag', install: pageDiag },
]);

/** The list with one more section installed right after the one named `after`. */
export function withSection(sections, after, section) {
  const i = sections.findIndex((s) => s.name === after);
  if (i < 0) throw new Error('no desktop-layer section ' + after);
  return [...sections.slice(0, i + 1), section, ...sections.slice(i + 1)];
}
