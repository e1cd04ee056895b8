// Which control shows which setting, and how values cross between them: the tables
// the settings panel is built from, and the conversions, with no DOM.

import { GLIDE_LABELS } from './design.js';
import { clampNumber, SETTING_RANGES } from './settings.js';

const pct = (v) => `${v}%`;
const oneDecimal = (unit) => (v) => `${Number(v).toFixed(1)} ${unit}`;

function formatTextSize(v) {
  return String(Math.round(Number(v) * 2) / 2);
}

function formatGlide(v) {
  return GLIDE_LABELS[v] || GLIDE_LABELS[2];
}

export function formatLead(v) {
  return `${v} ${Number(v) === 1 ? 'word' : 'words'}`;
}

// Sliders with a readout; every scale here is 1.
export const SLIDERS = Object.freeze([
  { id: 'speedCtl', out: 'speedOut', field: 'speed', format: (v) => `${v} px/s` },
  { id: 'fsCtl', out: 'fsOut', field: 'fs', format: formatTextSize },
  { id: 'lhCtl', out: 'lhOut', field: 'lh', format: (v) => Number(v).toFixed(2) },
  { id: 'mxCtl', out: 'mxOut', field: 'mx', format: pct },
  { id: 'eyeCtl', out: 'eyeOut', field: 'eye', format: pct },
  { id: 'satCtl', out: 'satOut', field: 'safeTop', format: pct },
  { id: 'sabCtl', out: 'sabOut', field: 'safeBottom', format: pct },
  { id: 'glideCtl', out: 'glideOut', field: 'glide', format: formatGlide },
  { id: 'leadCtl', out: 'leadOut', field: 'lead', format: formatLead },
  { id: 'letterSpace', out: 'letterSpaceOut', field: 'letterSpace', format: oneDecimal('px') },
  { id: 'wordSpace', out: 'wordSpaceOut', field: 'wordSpace', format: oneDecimal('px') },
  { id: 'paragraphSpace', out: 'paragraphSpaceOut', field: 'paragraphSpace', format: oneDecimal('em') },
]);

// Switches of role switch; `after` names what else must follow a flip.
export const SWITCHES = Object.freeze([
  { id: 'mirrorBtn', field: 'mirror' },
  { id: 'flipBtn', field: 'flip' },
  { id: 'capsBtn', field: 'caps' },
  { id: 'loopBtn', field: 'loop' },
  { id: 'parenBtn', field: 'dimParen' },
  { id: 'smoothBtn', field: 'smoothFollow' },
  { id: 'tightBtn', field: 'tightPara' },
  { id: 'dimBtn', field: 'dim' },
  { id: 'markBtn', field: 'marker' },
  { id: 'lineBtn', field: 'eyeline' },
  { id: 'timedBtn', field: 'timedOn', after: 'timed' },
]);

// The plain toggle button: class only.
export const TOGGLES = Object.freeze([{ id: 'mirrorCamBtn', field: 'mirrorCam', after: 'camera' }]);

// Selects whose value is the setting's text.
export const SELECTS = Object.freeze([
  { id: 'fontSel', field: 'font' },
  { id: 'engineSel', field: 'engine', choices: ['auto', 'deepgram', 'browser'] },
  { id: 'fallbackSel', field: 'proFallback', choices: ['basic', 'never'] },
  { id: 'textAlign', field: 'textAlign' },
]);

// The weight is a range whose value is stored as a number.
export const WEIGHT = Object.freeze({ id: 'textWeight', field: 'textWeight' });

// What a select may store: its own choice list, else the setting's typing decides.
export function selectValue(binding, raw, current) {
  if (binding.choices) return binding.choices.includes(raw) ? raw : current;
  return raw;
}

export const TEXT_SIZE_STEP = 0.5;

// The text-size buttons: one decimal, as the slider then clamps and snaps it.
export function nudgedTextSize(value, delta) {
  return Math.round((Number(value) + delta) * 10) / 10;
}

const TIMED_DEFAULT = 300;

// Whole minutes and the remaining seconds of the timed-scroll target.
export function timedParts(secs) {
  const n = Number.isFinite(Number(secs)) && secs !== null && secs !== '' ? Number(secs) : TIMED_DEFAULT;
  const total = Math.round(n);
  return { min: Math.floor(total / 60), sec: total % 60 };
}

// The target from the two fields: non-numbers count 0, then clamped into range.
export function timedFromParts(min, sec) {
  const num = (v) => {
    const n = Number(v);
    return v === '' || v === null || !Number.isFinite(n) ? 0 : n;
  };
  return clampNumber(num(min) * 60 + num(sec), SETTING_RANGES.timedSecs, SETTING_RANGES.timedSecs.min);
}

// The pre-roll segment marks the whole part of the setting.
export function cueChoice(cueSecs) {
  return Math.trunc(Number(cueSecs) || 0);
}
