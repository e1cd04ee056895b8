// The page's start-up facts and the live settings: the developer flag, the settings record
// (owned here: other modules read it and change it through setSetting, setSpeed and
// assignSettings), the status line and the few element handles several sections use. Loaded
// after the markup is parsed (module scripts are deferred), so the element handles resolve at once.

import { store } from './store.js';
import { createStatusLine } from './shell/status-line.js';
import { TEST_BUILD } from './build-facts.js';
import { loadSettings, writeSettings, readDevFlag, typeSetting, clampNumber, cleanSettings, SETTING_RANGES } from './settings/settings.js';
import { readOnlyView } from './read-only.js';
import { injectedHost } from './shell/desktop-host.js';

const hasDocument = typeof document !== 'undefined';

function pageSearch() {
  try {
    return globalThis.location ? globalThis.location.search : '';
  } catch {
    return '';
  }
}

export { store };

const LAUNCH_ARGS_MS = 1000;

// The program's launch arguments, in the desktop program only (asked of the host's injected
// object as the page starts); a host that does not answer in time counts as none.
function launchArgs() {
  const host = injectedHost();
  if (!host || !host.core || typeof host.core.invoke !== 'function') return [];
  let timer = null;
  const late = new Promise((resolve) => {
    timer = setTimeout(() => resolve([]), LAUNCH_ARGS_MS);
  });
  const asked = Promise.resolve()
    .then(() => host.core.invoke('launch_args'))
    .then((a) => (Array.isArray(a) ? a : []), () => []);
  return Promise.race([asked, late]).finally(() => clearTimeout(timer));
}

// Read once at start by the sections that offer developer-only controls.
export const devFlag = readDevFlag(store, { search: pageSearch(), testBuild: TEST_BUILD, launchArgs: await launchArgs() });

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

export const $ = (id) => (hasDocument ? document.getElementById(id) : null);

export const note = $('note');
export const micLabel = $('micLabel');
export const micState = $('micState');

const statusLine = createStatusLine(note);

// The one status line (app/js/shell/status-line.js): a passing message, errors styled "bad".
export const say = statusLine.say;
// The status line with several lines (an import summary).
export const sayLines = statusLine.sayLines;
// The status line holding one message until it is released (the close waiting for a take).
export const holdLine = statusLine.hold;
