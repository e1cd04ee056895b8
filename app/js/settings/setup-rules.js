// Reading setups and the default snapshot, with no DOM: which keys they carry, the
// cleaning every setup passes (save, load, import, apply), the setup file, and the
// stored list. A setup file is outside input: it is size-limited, checked key by
// key, unknown keys are dropped and nothing in it is ever run.

import { isPlainObject } from './settings.js';
import { CC_KEYS } from './contrast.js';

export const SETUPS_KEY = 'ov_setups';
export const DEFAULTS_KEY = 'kv_defaults';
export const MAX_SETUPS = 50;
export const MAX_SETUP_NAME = 60;
export const MAX_SETUP_FILE_BYTES = 32768;
const SETUP_FORMAT = 'orlavoce-reading-setup';
export const SETUP_FILE_NAME = 'orlavoce-setup.json';

const LOOK_KEYS = Object.freeze(['textAlign', 'letterSpace', 'wordSpace', 'paragraphSpace', 'textWeight',
  'fs', 'lh', 'mx', 'eye', 'glide', 'lead', 'scheme', 'font', 'cc', 'dim', 'marker', 'eyeline', 'dimParen',
  'smoothFollow', 'tightPara', 'caps', 'mirror', 'flip', 'speed', 'timedOn', 'timedSecs', 'safeTop', 'safeBottom',
  'cueSecs']);

const range = (min, max) => ({ range: [min, max] });
const oneOf = (...values) => ({ oneOf: values });
const BOOL = { bool: true };

// The only keys a setup may hold, in the order they are written.
export const PRESENTATION_RULES = Object.freeze([
  ['fs', range(18, 160)],
  ['lh', range(0.9, 2.2)],
  ['mx', range(4, 22)],
  ['eye', range(20, 60)],
  ['glide', oneOf(1, 2, 3)],
  ['lead', range(0, 8)],
  ['safeTop', range(0, 15)],
  ['safeBottom', range(0, 15)],
  ['cueSecs', oneOf(0, 1, 2, 3, 4, 5)],
  ['speed', range(10, 300)],
  ['timedSecs', range(10, 10800)],
  ['letterSpace', range(-1, 8)],
  ['wordSpace', range(0, 24)],
  ['paragraphSpace', range(0, 3)],
  ['textWeight', oneOf(400, 500, 600, 700)],
  ['textAlign', oneOf('left', 'center', 'right')],
  ['font', oneOf('sans', 'serif', 'mono')],
  ...['dim', 'marker', 'eyeline', 'dimParen', 'smoothFollow', 'tightPara', 'caps', 'mirror', 'flip', 'timedOn'].map((k) => [k, BOOL]),
]);

export const MSG = Object.freeze({
  notObject: 'Choose a Orlavoce setup file.',
  badColor: 'Invalid color',
  empty: 'This file has no supported reading settings.',
  tooBig: 'Setup files must be smaller than 32 KB.',
  notOurs: 'Choose a Orlavoce setup exported by this app.',
  fullImport: 'Delete a saved setup before importing another.',
  fullSave: 'You have 50 setups. Delete one before adding another.',
  failedImport: 'Could not import setup.',
});

function passes(rule, v) {
  if (rule.bool) return typeof v === 'boolean';
  if (rule.oneOf) return rule.oneOf.includes(v);
  return typeof v === 'number' && Number.isFinite(v) && v >= rule.range[0] && v <= rule.range[1];
}

const own = (o, k) => Object.prototype.hasOwnProperty.call(o, k);
const HEX = /^#[0-9a-f]{6}$/i;

/** {ok: true, values} or {ok: false, error}. */
export function cleanSetup(input) {
  if (!isPlainObject(input)) return { ok: false, error: MSG.notObject };
  const values = {};
  for (const [key, rule] of PRESENTATION_RULES) {
    if (!own(input, key)) continue;
    if (!passes(rule, input[key])) return { ok: false, error: `Invalid ${key}` };
    values[key] = input[key];
  }
  if (own(input, 'cc')) {
    const cc = input.cc;
    if (!isPlainObject(cc)) return { ok: false, error: MSG.badColor };
    const colors = {};
    for (const key of ['bg', 'ink', 'dim', 'cur', 'line']) {
      if (typeof cc[key] !== 'string' || !HEX.test(cc[key])) return { ok: false, error: MSG.badColor };
      colors[key] = cc[key];
    }
    values.cc = colors;
    values.scheme = 'custom';
  }
  if (!Object.keys(values).length) return { ok: false, error: MSG.empty };
  return { ok: true, values };
}

/** The current setup from the settings and the colours on screen (`schemeColors` resolved). */
export function captureSetup(settings, shownScheme) {
  const input = {};
  for (const [key] of PRESENTATION_RULES) if (own(settings, key)) input[key] = settings[key];
  const src = shownScheme || settings.cc || {};
  const cc = {};
  for (const key of CC_KEYS) cc[key] = src[key];
  if (!cc.line) cc.line = cc.cur;
  input.cc = cc;
  return cleanSetup(input);
}

export function setupName(text, fallback) {
  const name = typeof text === 'string' ? text.trim().slice(0, MAX_SETUP_NAME) : '';
  return name || fallback;
}

/** The file's text: two-space JSON in field order. */
export function setupFileText(name, values) {
  return JSON.stringify({ format: SETUP_FORMAT, version: 1, name: setupName(name, 'My reading setup'), values }, null, 2);
}

/**
 * Reads an imported file. `size` is the file's byte length, checked before its text
 * is looked at. {ok, name, values} or {ok: false, error}.
 */
export function parseSetupFile(text, size) {
  if (size > MAX_SETUP_FILE_BYTES) return { ok: false, error: MSG.tooBig };
  let data;
  try {
    data = JSON.parse(text);
  } catch (err) {
    return { ok: false, error: err && err.message ? err.message : MSG.failedImport };
  }
  if (!isPlainObject(data) || data.format !== SETUP_FORMAT || data.version !== 1) return { ok: false, error: MSG.notOurs };
  const cleaned = cleanSetup(data.values);
  if (!cleaned.ok) return cleaned;
  const name = typeof data.name === 'string' || typeof data.name === 'number' ? String(data.name).slice(0, MAX_SETUP_NAME) : '';
  return { ok: true, name: name || 'Imported setup', values: cleaned.values };
}

/** The stored list: damaged entries dropped, cleaned again, the first 50 kept. */
export function loadSetups(stored) {
  if (!Array.isArray(stored)) return [];
  const out = [];
  for (const e of stored) {
    if (!isPlainObject(e) || typeof e.name !== 'string') continue;
    const cleaned = cleanSetup(e.values);
    if (!cleaned.ok) continue;
    out.push({ name: e.name.slice(0, MAX_SETUP_NAME), values: cleaned.values });
    if (out.length === MAX_SETUPS) break;
  }
  return out;
}

/** The appearance keys the source defines; colours as a fresh copy. */
export function copyLook(source) {
  const out = {};
  if (!isPlainObject(source)) return out;
  for (const key of LOOK_KEYS) {
    if (!own(source, key)) continue;
    out[key] = key === 'cc' && isPlainObject(source.cc) ? { ...source.cc } : source[key];
  }
  return out;
}

export function snapshotText(snapshot, formatDate) {
  if (!isPlainObject(snapshot)) return 'none saved yet';
  try {
    const when = formatDate(snapshot.__at);
    return when ? `saved ${when}` : 'saved';
  } catch {
    return 'saved';
  }
}
