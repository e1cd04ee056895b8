// The page's way to the host, and the one page module that touches window globals: the desktop
// layer's handle and what else it puts on the page (published by the injected desktop.js), the
// object the native side injects before it, the page's answers the desktop layer and the native
// side call, the knobs a developer sets by hand and the developer test hook. In an ordinary
// browser there is no handle and none of the desktop layer's globals.
//
// Read here:
//   __OVHOST__, __OVHOST_INTERNALS__   what the native side injects into every page of the program
//   OV_DESKTOP            the desktop layer's handle: invoke, events, the native log
//   OV_LENSGATE           the camera service: setup, state, frames, record
//   OV_STREAM_SAVE        a take streamed to a file the user chose
//   OV_NATIVE_SAVE        a whole take saved through the native save dialog
//   OV_SAVE_EXPORT        an exported script, scripts or backup saved the same way
//   OV_REC_CAP, OV_VOICE_DEBUG   set by a developer: a take's size cap, the cloud engine's debug log
// Put here:
//   OV_CAMERA_MENU, OV_OPEN_CAMERA_SETTINGS   the camera dialogs the desktop layer's menu opens
//   OV_CLOSE_GUARD        asked by the native side before the workspace window closes
//   OV_TEST_HOOK          with the developer flag only: what the page tests drive and observe

const READ = ['__OVHOST__', '__OVHOST_INTERNALS__', 'OV_DESKTOP', 'OV_LENSGATE', 'OV_STREAM_SAVE',
  'OV_NATIVE_SAVE', 'OV_SAVE_EXPORT', 'OV_REC_CAP', 'OV_VOICE_DEBUG'];
const PUT = ['OV_CAMERA_MENU', 'OV_OPEN_CAMERA_SETTINGS', 'OV_CLOSE_GUARD'];

function pageWindow() {
  return globalThis.window || null;
}

function read(name) {
  if (!READ.includes(name)) throw new Error(`not a host global: ${name}`);
  const win = pageWindow();
  return win ? win[name] : undefined;
}

/** Puts one of the page's answers where the desktop layer or the native side looks for it. */
export function publishForHost(name, value, win = pageWindow()) {
  if (!PUT.includes(name)) throw new Error(`not a host global: ${name}`);
  if (win) win[name] = value;
}

/** The native side's injected objects are there: the page runs in the desktop program. */
export function inDesktopProgram() {
  return Boolean(read('__OVHOST_INTERNALS__'));
}

export function desktopHandle() {
  if (!read('__OVHOST_INTERNALS__') || !read('OV_DESKTOP')) return null;
  return read('OV_DESKTOP');
}

/** The object the native side injects (core.invoke, event.listen, …), there before desktop.js runs; or null. */
export function injectedHost() {
  return read('__OVHOST__') || null;
}

/** A native command's answer as a promise; rejects when the host refuses or is not there. */
export function invoke(cmd, args) {
  const D = desktopHandle();
  if (!D) return Promise.reject(new Error('not in the desktop program'));
  try {
    return Promise.resolve(D.invoke(cmd, args || {}));
  } catch (e) {
    return Promise.reject(e);
  }
}

/**
 * Runs fn once the page's scripts have run: at DOMContentLoaded, which comes after every module
 * script of the page (the desktop program's screens start from the workspace's entry, before it
 * has run to its end),
 * or at load should that have passed already; at once on a loaded page.
 */
export function whenParsed(fn) {
  if (document.readyState === 'complete') {
    fn();
    return;
  }
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    fn();
  };
  document.addEventListener('DOMContentLoaded', once, { once: true });
  window.addEventListener('load', once, { once: true });
}

/** The desktop layer's camera service (setup, state, frames, record), or null. */
export function lensgate() {
  return read('OV_LENSGATE') || null;
}

const fnOrNull = (v) => (typeof v === 'function' ? v : null);

/** The desktop layer's saves: a take streamed to a file, a whole take, an export; each or null. */
export const streamSave = () => read('OV_STREAM_SAVE') || null;
export const nativeSave = () => fnOrNull(read('OV_NATIVE_SAVE'));
export const exportSave = () => fnOrNull(read('OV_SAVE_EXPORT'));

/** A take's size cap in bytes a developer set, or undefined. */
export function recordingCap() {
  const cap = read('OV_REC_CAP');
  return typeof cap === 'number' ? cap : undefined;
}

/** The cloud engine's debug log is on (set by a developer). */
export const voiceDebug = () => Boolean(read('OV_VOICE_DEBUG'));

/**
 * Adds members to the developer test hook, getters kept as getters; the sections call it only
 * with the developer flag.
 */
export function addTestHooks(members) {
  const win = pageWindow();
  if (!win) return;
  Object.defineProperties((win.OV_TEST_HOOK ||= {}), Object.getOwnPropertyDescriptors(members));
}
