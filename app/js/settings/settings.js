// Reading, voice and device preferences: defaults, the load-time migrations and
// the typing rules that turn a damaged saved object into valid settings.
// No DOM here: the store is handed in.

const SETTINGS_KEY = 'kv_settings';

import { VOICE_ENDPOINT } from '../build-facts.js';

// The relay address is a build setting (see scripts/build-facts.mjs).
export { VOICE_ENDPOINT };

// The custom colours a fresh install starts from: the studio scheme's, with the reading line
// in the reader's own line yellow.
export const DEFAULT_COLORS = Object.freeze({
  ink: '#f5f2e8', cur: '#e59c16', bg: '#0a0a0c', dim: '#5a5648', line: '#ffd23f',
});

export const SETTINGS_DEFAULTS = Object.freeze({
  textAlign: 'left',
  letterSpace: 0,
  wordSpace: 0,
  paragraphSpace: 1.1,
  textWeight: 400,
  speed: 60,
  fs: 52,
  lh: 1.55,
  mx: 7,
  eye: 38,
  glide: 2,
  lead: 3,
  scheme: 'studio',
  font: 'sans',
  cc: DEFAULT_COLORS,
  dim: true,
  marker: true,
  eyeline: true,
  dimParen: true,
  smoothFollow: true,
  tightPara: false,
  camId: '',
  mirrorCam: true,
  safeTop: 0,
  safeBottom: 0,
  cueSecs: 0,
  timedOn: false,
  timedSecs: 300,
  gamepad: false,
  engine: 'auto',
  proFallback: 'basic',
  proMode: 'thinking',
  deepgramUrl: VOICE_ENDPOINT,
  micId: '',
  mirror: false,
  flip: false,
  caps: false,
  countdown: false,
  loop: false,
});

// Numeric fields: range and step (a step snaps the value; none keeps it as is).
export const SETTING_RANGES = Object.freeze({
  letterSpace: { min: -1, max: 8 },
  wordSpace: { min: 0, max: 24 },
  paragraphSpace: { min: 0, max: 3 },
  textWeight: { min: 400, max: 700, step: 100 },
  speed: { min: 10, max: 300 },
  fs: { min: 18, max: 160, step: 0.5 },
  lh: { min: 0.9, max: 2.2 },
  mx: { min: 4, max: 22 },
  eye: { min: 20, max: 60 },
  glide: { min: 1, max: 3, step: 1 },
  lead: { min: 0, max: 8, step: 1 },
  safeTop: { min: 0, max: 15 },
  safeBottom: { min: 0, max: 15 },
  cueSecs: { min: 0, max: 5, step: 1, floor: true },
  timedSecs: { min: 10, max: 10800 },
});
const NUMBERS = SETTING_RANGES;

const CHOICES = {
  textAlign: ['left', 'center', 'right'],
  font: ['sans', 'serif', 'mono'],
};

const BOOLEANS = ['dim', 'marker', 'eyeline', 'dimParen', 'smoothFollow', 'tightPara', 'mirrorCam',
  'timedOn', 'gamepad', 'mirror', 'flip', 'caps', 'countdown', 'loop'];

const TEXTS = ['scheme', 'camId', 'micId', 'deepgramUrl'];

const HEX_COLOR = /^#[0-9a-f]{6}$/i;

export function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// A number from a number or numeric text; null for anything else.
function toNumber(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

export function clampNumber(value, { min, max, step, floor }, fallback) {
  let n = toNumber(value);
  if (n === null) return fallback;
  if (floor) n = Math.floor(n);
  if (step) n = Math.round(n / step) * step;
  n = Math.min(max, Math.max(min, n));
  // Snapping by a fractional step can leave binary noise (52.50000000001).
  return Math.round(n * 1e6) / 1e6;
}

function toBoolean(value, fallback) {
  if (typeof value === 'boolean') return value;
  if (value === 'true' || value === 1) return true;
  if (value === 'false' || value === 0) return false;
  return fallback;
}

function normaliseColor(value) {
  if (typeof value !== 'string') return null;
  let text = value.trim();
  if (!text.startsWith('#')) text = '#' + text;
  return HEX_COLOR.test(text) ? text.toLowerCase() : null;
}

// The five colours: defaults overlaid with whatever valid colours were saved.
function completeColors(saved) {
  const out = { ...DEFAULT_COLORS };
  if (isPlainObject(saved)) {
    for (const key of Object.keys(DEFAULT_COLORS)) {
      const c = normaliseColor(saved[key]);
      if (c) out[key] = c;
    }
  }
  return out;
}

// Types and clamps every known field in place; unknown (retired) keys stay untouched.
function typeSettings(settings) {
  for (const [key, range] of Object.entries(NUMBERS)) {
    settings[key] = clampNumber(settings[key], range, SETTINGS_DEFAULTS[key]);
  }
  for (const [key, allowed] of Object.entries(CHOICES)) {
    if (!allowed.includes(settings[key])) settings[key] = SETTINGS_DEFAULTS[key];
  }
  for (const key of BOOLEANS) settings[key] = toBoolean(settings[key], SETTINGS_DEFAULTS[key]);
  for (const key of TEXTS) {
    if (typeof settings[key] !== 'string') settings[key] = SETTINGS_DEFAULTS[key];
  }
  return settings;
}

// One field typed as loading would type it; a value that cannot be typed keeps `current`.
// Keys without a rule (scheme references, engine choices) must at least be text.
export function typeSetting(key, value, current = SETTINGS_DEFAULTS[key]) {
  if (NUMBERS[key]) return clampNumber(value, NUMBERS[key], current);
  if (CHOICES[key]) return CHOICES[key].includes(value) ? value : current;
  if (BOOLEANS.includes(key)) return toBoolean(value, current);
  if (key === 'cc') return completeColors({ ...(isPlainObject(current) ? current : {}), ...(isPlainObject(value) ? value : {}) });
  return typeof value === 'string' ? value : current;
}

// Values copied in from elsewhere (a stored snapshot) pass the same cleaning as a load.
export function cleanSettings(settings) {
  typeSettings(settings);
  settings.cc = completeColors(settings.cc);
  return settings;
}

function convertsToNumber(value) {
  if (value === null || value === undefined) return false;
  if (typeof value === 'object') return false;
  return Number.isFinite(Number(value));
}

// Loads `kv_settings` in the fixed order: merge, colours, then the migrations,
// each of which looks at what was saved rather than at the merged view.
export function loadSettings(store, { dev = false } = {}) {
  const stored = store.get(SETTINGS_KEY, {});
  const saved = isPlainObject(stored) ? stored : {};

  const settings = { ...SETTINGS_DEFAULTS, ...saved };
  settings.cc = completeColors(saved.cc);

  if (settings.proMode !== 'instant' && settings.proMode !== 'quick') settings.proMode = 'thinking';

  // An unknown engine is reset and written back. The pre-roll is migrated first so
  // that the written object cannot carry the default 0 over a legacy countdown.
  const badEngine = !['auto', 'deepgram', 'browser'].includes(settings.engine);
  if (badEngine) settings.engine = 'auto';

  if (settings.proFallback !== 'basic' && settings.proFallback !== 'never') settings.proFallback = 'basic';

  if (!('cueSecs' in saved) || !convertsToNumber(saved.cueSecs)) {
    settings.cueSecs = saved.countdown === true ? 3 : 0;
  }

  if (!('dimParen' in saved)) settings.dimParen = true;

  typeSettings(settings);
  if (badEngine) store.set(SETTINGS_KEY, settings);

  // A saved relay address never survives a release, unless a developer set it.
  if (!dev && settings.deepgramUrl !== VOICE_ENDPOINT) {
    settings.deepgramUrl = VOICE_ENDPOINT;
    store.set(SETTINGS_KEY, settings);
  }

  return settings;
}

// One saved setting, typed as a load types it, for a reader outside the page's modules (the
// desktop layer): nothing else is loaded, migrated or written.
export function savedSetting(store, key) {
  const stored = store.get(SETTINGS_KEY, {});
  const saved = isPlainObject(stored) ? stored : {};
  return typeSetting(key, saved[key], SETTINGS_DEFAULTS[key]);
}

// Preference writes are not checked: a failed write only means the change is not kept.
export function writeSettings(store, settings) {
  return store.set(SETTINGS_KEY, settings);
}

const DEV_LAUNCH_FLAG = '--kv-dev';

// The developer flag unlocks the test surface and the relay override, so only whoever starts
// the program arms it: the launch flag, or, in a test build, kv_dev=1 in the page's address for
// that one load. It is never stored: a flag an older version kept from an address is let go.
export function readDevFlag(store, { search = '', testBuild = false, launchArgs = [] } = {}) {
  if (store.get('kv_dev', null) !== null) store.remove('kv_dev');
  if (Array.isArray(launchArgs) && launchArgs.includes(DEV_LAUNCH_FLAG)) return true;
  if (testBuild !== true) return false;
  try {
    return new URLSearchParams(search || '').get('kv_dev') === '1';
  } catch {
    return false;
  }
}
