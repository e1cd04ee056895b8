// Desktop layer, menu routing: the native menu sends only item ids ("kv:menu"); each id drives
// a control the workspace already has (its buttons, or a key sent into the reader document),
// so nothing here reimplements what it triggers. An id not in MENU does nothing.
import { pageGlobal } from './globals.js';

function call(D, cmd, args) {
  try { return Promise.resolve(D.invoke(cmd, args || {})); } catch (e) { return Promise.reject(e); }
}

function say(D, text) {
  if (typeof D.notice === 'function') D.notice(text);
}

const errorText = (e) => (e && e.message ? e.message : String(e));

/** Presses the page's button `id` when it is there and enabled. */
function click(id) {
  const el = document.getElementById(id);
  if (!el || el.disabled) return false;
  el.click();
  return true;
}

// The reader document on screen: the inline reader's frame while reading in the workspace,
// the hidden viewport while the overlay is open. A viewport left over from an earlier overlay is
// never the target.
function readerDoc(overlayViewport) {
  const frame = document.getElementById('readerFrame');
  if (frame) {
    try { if (frame.contentDocument) return frame.contentDocument; } catch { /* not ours */ }
  }
  const vp = overlayViewport;
  if (vp && typeof vp.active === 'function' && vp.active()) return vp.document();
  return null;
}

/** Sends a key press into the reader document, where the reader's own keys act on it. */
function shadowKey(overlayViewport, key, code) {
  const doc = readerDoc(overlayViewport);
  if (!doc) return false;
  const view = doc.defaultView || window;
  const Ctor = view.KeyboardEvent || window.KeyboardEvent;
  doc.dispatchEvent(new Ctor('keydown', { key, code: code || key, bubbles: true, cancelable: true }));
  return true;
}

// What the page's screens or another section added: run when it is there.
function runIfThere(fn) {
  if (typeof fn === 'function') fn();
}

// The system's opener can fail (no browser set up, no display): the user gets the address.
function openExternal(D, path) {
  return call(D, 'open_external', { path }).catch((e) => {
    say(D, 'Could not open the browser (' + errorText(e) + '). Open ' + (D.baseUrl || '') + path + ' in a browser yourself.');
  });
}

function checkForUpdates(D) {
  return call(D, 'check_for_updates').then((version) => {
    say(D, version ? 'Version ' + version + ' downloaded \u2014 restart Orlavoce to apply it.'
      : 'You\u2019re on the latest version.');
  }, (e) => { say(D, 'Could not check for updates: ' + errorText(e)); });
}

function exportDiagnostics(D) {
  return call(D, 'export_diagnostics').then((path) => {
    if (path) say(D, 'Diagnostics saved. Attach the file to your support email if you choose to send it.');
  }, (e) => { say(D, 'Could not export diagnostics: ' + errorText(e)); });
}

function openCameraSetup() {
  const lg = pageGlobal('OV_LENSGATE');
  if (!lg || typeof lg.open !== 'function') return;
  Promise.resolve().then(() => lg.open()).catch((e) => {
    try { window.console.error(errorText(e)); } catch { /* no console */ }
  });
}

// Each action is given the handle and what start.js hands the section from the others: the
// hidden viewport, showShortcuts and showLicences.
const MENU = {
  'open-prompter': () => { if (!click('startBtn')) click('reopenBtn'); },
  toggle: () => { click('goBtn'); },
  top: () => { click('restartBtn'); },
  resync: (D, given) => { shadowKey(given.overlayViewport, 'r', 'KeyR'); },
  'nudge-fwd': (D, given) => { shadowKey(given.overlayViewport, 'PageDown', 'PageDown'); },
  'nudge-back': (D, given) => { shadowKey(given.overlayViewport, 'PageUp', 'PageUp'); },
  'keep-on-top': () => {
    const el = document.getElementById('kv-top');
    if (el) el.click();
  },
  account: (D) => runIfThere(D.showAccount),
  guide: (D) => openExternal(D, '/help'),
  setup: (D) => runIfThere(D.startOnboarding),
  shortcuts: (D, given) => runIfThere(given.showShortcuts),
  updates: (D) => checkForUpdates(D),
  logs: (D) => exportDiagnostics(D),
  website: (D) => openExternal(D, '/'),
  licenses: (D, given) => runIfThere(given.showLicences),
  'camera-settings': () => runIfThere(pageGlobal('OV_OPEN_CAMERA_SETTINGS')),
  'camera-setup': openCameraSetup,
};

/** Runs the menu action for `id`; unknown ids do nothing. */
function route(D, given, id) {
  if (typeof id !== 'string' || !Object.prototype.hasOwnProperty.call(MENU, id)) return undefined;
  try {
    return MENU[id](D, given);
  } catch (e) {
    D.log('menu action failed:', id, errorText(e));
    return undefined;
  }
}

export function start(D, given) {
  if (typeof D.listen !== 'function') return;
  try {
    Promise.resolve(D.listen('kv:menu', (ev) => { route(D, given, ev && ev.payload); })).catch(() => {});
  } catch { /* without events the menu does nothing on the page */ }
}
