// "My defaults" (one snapshot of the look on this device) and "Saved setups" (named,
// validated reading setups that move between devices as a small file).

import { $ } from '../dom/page-elements.js';
import { settings, assignSettings, saveSettings } from './live-settings.js';
import { store } from '../shell/store.js';
import { say } from '../shell/page-status.js';
import { SETTINGS_DEFAULTS } from './settings.js';
import { downloadBlob } from '../dom/download-blob.js';
import {
  DEFAULTS_KEY, MAX_SETUPS, MAX_SETUP_FILE_BYTES, MAX_SETUP_NAME, MSG, SETUPS_KEY, SETUP_FILE_NAME,
  captureSetup, cleanSetup, copyLook, loadSetups, parseSetupFile, setupFileText, snapshotText,
} from './setup-rules.js';
import { askYes } from './ask.js';

const SETUP_URL_RELEASE_MS = 1000;

let setups = [];
let hooks = { apply: () => {}, paintControls: () => {}, shownScheme: () => null, afterSetup: () => {} };
let reload = () => window.location.reload();

function status(text, bad = false) {
  const el = $('setupStatus');
  if (!el) return;
  el.textContent = text;
  el.classList.toggle('bad', bad);
}

function renderSetups(selected = null) {
  const sel = $('savedSetup');
  const first = document.createElement('option');
  first.value = '';
  first.textContent = 'Choose a setup';
  sel.replaceChildren(first, ...setups.map((s, i) => {
    const o = document.createElement('option');
    o.value = String(i);
    o.textContent = s.name;
    return o;
  }));
  sel.value = selected === null ? '' : String(selected);
  store.set(SETUPS_KEY, setups);
}

function selectedSetup() {
  const v = $('savedSetup').value;
  return v === '' ? null : setups[Number(v)] || null;
}

/** Copies a cleaned setup into the settings and repaints every control from them. */
export function applySetup(values) {
  const cleaned = cleanSetup(values);
  if (!cleaned.ok) return cleaned;
  assignSettings(cleaned.values);
  hooks.paintControls();
  hooks.afterSetup();
  hooks.apply();
  return cleaned;
}

function current() {
  return captureSetup(settings, hooks.shownScheme());
}
export const currentSetup = () => current();

function saveSetup() {
  const field = $('setupName');
  const name = field.value.trim().slice(0, MAX_SETUP_NAME);
  if (!name) {
    status('Give this setup a name.', true);
    field.focus();
    return;
  }
  if (setups.length >= MAX_SETUPS) return status(MSG.fullSave, true);
  const captured = current();
  if (!captured.ok) return status(captured.error, true);
  setups.push({ name, values: captured.values });
  renderSetups(setups.length - 1);
  status('Setup saved on this device.');
}

function applySelected() {
  const s = selectedSetup();
  if (!s) return status('Choose a saved setup first.', true);
  const done = applySetup(s.values);
  if (!done.ok) return status(done.error, true);
  status('Reading setup applied.');
}

function deleteSelected() {
  const s = selectedSetup();
  if (!s) return;
  askYes(`Delete the saved setup “${s.name}”? Your current settings stay as they are.`, 'Delete', () => {
    setups = setups.filter((x) => x !== s);
    renderSetups();
    status('Saved setup deleted.');
  });
}

function exportSetup() {
  const captured = current();
  if (!captured.ok) return status(captured.error, true);
  const text = setupFileText($('setupName').value, captured.values);
  downloadBlob(new Blob([text], { type: 'application/json' }), SETUP_FILE_NAME, SETUP_URL_RELEASE_MS);
  status('Setup exported.');
}

async function importSetup(input) {
  const file = input.files && input.files[0];
  try {
    if (!file) return;
    if (file.size > MAX_SETUP_FILE_BYTES) return status(MSG.tooBig, true);
    const parsed = parseSetupFile(await file.text(), file.size);
    if (!parsed.ok) return status(parsed.error, true);
    if (setups.length >= MAX_SETUPS) return status(MSG.fullImport, true);
    setups.push({ name: parsed.name, values: parsed.values });
    renderSetups(setups.length - 1);
    status('Imported. Choose Apply when you are ready.');
  } catch (err) {
    console.error(err);
    status(MSG.failedImport, true);
  } finally {
    input.value = '';
  }
}

function formatDate(ms) {
  const d = new Date(ms);
  return Number.isNaN(d.getTime()) ? '' : d.toLocaleString();
}

function paintDefaults() {
  const snap = store.get(DEFAULTS_KEY, null);
  const out = $('defOut');
  const has = snap && typeof snap === 'object' && !Array.isArray(snap);
  if (out) out.textContent = snapshotText(has ? snap : null, formatDate);
  const load = $('loadDefBtn');
  if (load) load.disabled = !has;
}

function saveDefaults() {
  store.set(DEFAULTS_KEY, { ...copyLook(settings), __at: Date.now() });
  paintDefaults();
  say('Saved these settings as your default.');
}

/** The snapshot goes through the same cleaning as loaded settings before it is kept. */
function restoreLook(source) {
  assignSettings(copyLook(source));
  saveSettings();
  reload();
}

function restoreDefaults() {
  const snap = store.get(DEFAULTS_KEY, null);
  if (!snap || typeof snap !== 'object' || Array.isArray(snap)) return;
  restoreLook(snap);
}

function factoryReset() {
  askYes('Reset every appearance setting back to the Orlavoce defaults? Your scripts are not affected.', 'Reset', () => {
    restoreLook(structuredClone(SETTINGS_DEFAULTS));
  });
}

export function bindSetups(opts) {
  hooks = { ...hooks, ...opts };
  if (opts.reload) reload = opts.reload;
  setups = loadSetups(store.get(SETUPS_KEY, []));
  renderSetups();
  const on = (id, fn) => $(id).addEventListener('click', fn);
  on('saveSetupBtn', saveSetup);
  on('applySetupBtn', applySelected);
  on('deleteSetupBtn', deleteSelected);
  on('exportSetupBtn', exportSetup);
  on('importSetupBtn', () => $('setupFile').click());
  $('setupFile').addEventListener('change', (ev) => importSetup(ev.target));
  on('saveDefBtn', saveDefaults);
  on('loadDefBtn', restoreDefaults);
  on('resetDefBtn', factoryReset);
  paintDefaults();
}
