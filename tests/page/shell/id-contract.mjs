// Element ids the workspace page's code and the desktop files look up, and those its own markup
// and styles refer to (a label's for=, a pane's data-pane, a #id rule): each must exist exactly
// once. Derived from the code, so the list keeps up with it: an id of index.html counts once a
// script, a style or the markup names it.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const APP = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../app');
// Copied-in libraries and generated files name no ids of ours.
const NOT_OURS = /\.min\.js$|^webm-muxer\.mjs$|^version\.js$|^js\/build-facts\.js$/;

function files(pattern, dir = APP) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const full = path.join(dir, e.name);
    if (e.isDirectory()) return ['fonts', 'licenses'].includes(e.name) && dir === APP ? [] : files(pattern, full);
    return pattern.test(e.name) && !NOT_OURS.test(path.relative(APP, full)) ? [full] : [];
  });
}

const html = fs.readFileSync(path.join(APP, 'index.html'), 'utf8');
const pageIds = new Set([...html.matchAll(/\bid="([^"]+)"/g)].map((m) => m[1]));
const named = new Set();
for (const file of files(/\.m?js$/)) {
  for (const m of fs.readFileSync(file, 'utf8').matchAll(/['"`]([A-Za-z][\w-]*)['"`]/g)) named.add(m[1]);
}
for (const file of files(/\.css$/)) {
  for (const m of fs.readFileSync(file, 'utf8').matchAll(/#([A-Za-z][\w-]*)/g)) named.add(m[1]);
}
for (const m of html.matchAll(/\b(?:for|data-pane|aria-labelledby|aria-describedby|aria-controls|list)="([^"]+)"/g)) {
  for (const id of m[1].split(/\s+/)) named.add(id);
}

// Readouts of the sliders, driven by the settings bindings.
export const READOUT_IDS = ['speedOut', 'fsOut', 'lhOut', 'mxOut', 'eyeOut', 'satOut', 'sabOut', 'glideOut', 'leadOut', 'letterSpaceOut', 'wordSpaceOut', 'paragraphSpaceOut'];

export const DEV_ONLY_IDS = ['endpointSet', 'deepgramUrl', 'diagCopyBtn', 'diagOut'];

export const ID_CONTRACT = [...pageIds].filter((id) => named.has(id) && !READOUT_IDS.includes(id)).sort();
