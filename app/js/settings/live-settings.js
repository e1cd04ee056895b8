// The live settings of the page: the settings record, owned here (other modules read it and
// change it through setSetting, setSpeed and assignSettings), and its save.

import { store } from '../shell/store.js';
import { devFlag } from '../shell/dev-flag.js';
import { loadSettings, writeSettings, typeSetting, clampNumber, cleanSettings, SETTING_RANGES } from './settings.js';
import { readOnlyView } from '../shell/read-only.js';

const record = loadSettings(store, { dev: devFlag });
if (record.cc) record.cc = Object.freeze(record.cc);

// What other modules see: reads only. An assignment from outside throws.
export const settings = readOnlyView(record, 'settings');

// Every write from a control goes through here: typed and clamped, never raw.
export function setSetting(key, value) {
  const typed = typeSetting(key, value, record[key]);
  record[key] = key === 'cc' ? Object.freeze(typed) : typed;
  return record[key];
}

// Several values at once (a setup, a saved look), cleaned as loading cleans them.
export function assignSettings(values) {
  Object.assign(record, values);
  cleanSettings(record);
  record.cc = Object.freeze(record.cc);
  return settings;
}

// The auto-scroll speed. A timed run may leave the slider's range to finish on time,
// so it hands in its own bounds.
export function setSpeed(px, range = SETTING_RANGES.speed) {
  record.speed = clampNumber(px, range, record.speed);
  return record.speed;
}

const afterSave = [];

// Settings sections that mirror values elsewhere (numeric twins) register here.
export function onSettingsSaved(fn) {
  afterSave.push(fn);
}

export function saveSettings() {
  writeSettings(store, record);
  for (const fn of afterSave) {
    try {
      fn(settings);
    } catch (err) {
      console.error(err);
    }
  }
}
