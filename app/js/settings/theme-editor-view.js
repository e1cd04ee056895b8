// The five reading colours with their pickers and hex fields, the contrast report,
// and the scheme select with the user's own schemes beside the built-in ones.

import { $ } from '../dom/page-elements.js';
import { settings, setSetting, saveSettings } from './live-settings.js';
import { store } from '../shell/store.js';
import { say } from '../shell/page-status.js';
import { SCHEMES, SCHEMES_KEY, CUSTOM_SCHEME, schemeColors } from './schemes.js';
import { CC_KEYS, contrastReport, normaliseHex } from './contrast.js';
import {
  addUserScheme, findUserScheme, migrateUserSchemes, removeUserScheme, schemeCountText, schemeOptions,
} from './user-schemes.js';
import { askName, askYes } from './ask.js';

const FIELD = { ink: 'ccInk', cur: 'ccCur', bg: 'ccBg', dim: 'ccDim', line: 'ccLine' };

let userSchemes = [];
let apply = () => {};

function writeSchemes(list) {
  userSchemes = list;
  store.set(SCHEMES_KEY, list);
}

/** The colours in force: the saved custom colours, each falling back to the studio's. */
function ccNow() {
  const studio = SCHEMES[0];
  const cc = settings.cc || {};
  const out = {};
  for (const key of ['ink', 'cur', 'bg', 'dim']) out[key] = normaliseHex(cc[key]) || studio[key];
  out.line = normaliseHex(cc.line) || normaliseHex(cc.cur) || studio.cur;
  return out;
}

/** The colours the current scheme resolves to, or null for custom. */
export function shownSchemeColors() {
  return schemeColors(settings.scheme, userSchemes);
}

function paintReport(cc) {
  const box = $('ccWarn');
  if (!box) return;
  box.replaceChildren(...contrastReport(cc).map((line) => {
    const p = document.createElement('p');
    p.className = line.ok ? 'ok' : 'warn';
    const b = document.createElement('b');
    b.textContent = line.ratio;
    p.append(`${line.label} `, b, line.suffix);
    return p;
  }));
}

export function paintColors() {
  const cc = ccNow();
  for (const key of CC_KEYS) {
    const picker = $(FIELD[key]);
    const hex = $(`${FIELD[key]}Hex`);
    if (picker) picker.value = cc[key];
    if (hex && document.activeElement !== hex) {
      hex.value = cc[key].toUpperCase();
      hex.classList.remove('bad');
    }
  }
  paintReport(cc);
}

export function renderSchemeList() {
  const sel = $('schemeSel');
  if (!sel) return;
  const options = schemeOptions(userSchemes);
  sel.replaceChildren(...options.map(({ value, label }) => {
    const o = document.createElement('option');
    o.value = value;
    o.textContent = label;
    return o;
  }));
  sel.value = options.some((o) => o.value === settings.scheme) ? settings.scheme : CUSTOM_SCHEME;
  const del = $('schemeDelBtn');
  if (del) del.disabled = !findUserScheme(userSchemes, settings.scheme);
  const out = $('schemeOut');
  if (out) out.textContent = schemeCountText(userSchemes.length);
}

function setColor(key, value) {
  setSetting('cc', { ...ccNow(), [key]: value });
  if (settings.scheme !== CUSTOM_SCHEME) {
    setSetting('scheme', CUSTOM_SCHEME);
    renderSchemeList();
  }
  $('schemeSel').value = CUSTOM_SCHEME;
  apply();
  paintColors();
}

/** Choosing a scheme copies its colours into the custom set, so the editor shows what is on screen. */
function chooseScheme(id) {
  setSetting('scheme', id);
  const colors = schemeColors(id, userSchemes);
  if (colors) setSetting('cc', { ...ccNow(), ...colors });
  saveSettings();
  apply();
  paintColors();
  renderSchemeList();
}

function saveScheme() {
  askName('Name this scheme', 'My scheme', (name) => {
    const made = addUserScheme(userSchemes, name, ccNow());
    writeSchemes(made.list);
    setSetting('scheme', made.scheme);
    saveSettings();
    renderSchemeList();
    apply();
    say(`Saved scheme "${made.entry.name}".`);
  });
}

function deleteScheme() {
  const entry = findUserScheme(userSchemes, settings.scheme);
  if (!entry) return;
  askYes(`Delete the scheme "${entry.name}"? Your other settings are not affected.`, 'Delete', () => {
    writeSchemes(removeUserScheme(userSchemes, settings.scheme));
    setSetting('scheme', CUSTOM_SCHEME);
    saveSettings();
    renderSchemeList();
    apply();
  });
}

/** Reads the saved schemes (converting a list saved by position once) before anything applies them. */
export function loadUserSchemes() {
  const migrated = migrateUserSchemes(store.get(SCHEMES_KEY, []), settings.scheme);
  userSchemes = migrated.list;
  if (migrated.changed) {
    store.set(SCHEMES_KEY, migrated.list);
    setSetting('scheme', migrated.scheme);
    saveSettings();
  }
}

export function bindThemeEditor({ apply: applyFn }) {
  apply = applyFn;
  for (const key of CC_KEYS) {
    const picker = $(FIELD[key]);
    const hex = $(`${FIELD[key]}Hex`);
    if (picker) picker.addEventListener('input', () => setColor(key, picker.value.toLowerCase()));
    if (!hex) continue;
    hex.addEventListener('input', () => {
      const c = normaliseHex(hex.value);
      hex.classList.toggle('bad', !c && hex.value.trim() !== '');
      if (c) setColor(key, c);
    });
    hex.addEventListener('blur', () => paintColors());
  }
  $('schemeSel').addEventListener('change', (ev) => chooseScheme(ev.target.value));
  $('schemeSaveBtn').addEventListener('click', saveScheme);
  $('schemeDelBtn').addEventListener('click', deleteScheme);
  renderSchemeList();
  paintColors();
}
