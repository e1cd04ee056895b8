// The page's way to the host, and the one page module that touches window globals: the desktop
// layer's handle and what else it puts on the page (published by the injected desktop.js), the
// object the native side injects before it, the page's answers the desktop layer and the native
// side call, the knobs a developer sets by hand and the developer test hook. In an ordinary
// browser there is no handle and none of the desktop layer's globals.
//
// These are the program's published doors: a self-test, a developer or a tool looks for them by
// these names, which is why they are not all in the code's own OV_ prefix.
//
// Read here:
//   __OVHOST__, __OVHOST_INTERNALS__   what the native side injects into every page of the program
//   __KV_DESKTOP__        the desktop layer's handle: invoke, events, the native log; the page's
//                         sign-in, account and onboarding screens add their members to it
//   OV_LENSGATE           the camera service: setup, state, frames, record
//   KV_STREAM_SAVE        a take streamed to a file the user chose
//   KV_NATIVE_SAVE        a whole take saved through the native save dialog
//   OV_SAVE_EXPORT        an exported script, scripts or backup saved the same way
//   KV_REC_CAP, KV_DG_DEBUG   set by a developer: a take's size cap, the cloud engine's debug log
// Put here:
//   OV_CAMERA_MENU, OV_OPEN_CAMERA_SETTINGS   the camera dialogs the desktop layer's menu opens
//   OV_CLOSE_GUARD        asked by the native side before the workspace window closes
//   OV_TEARDOWN           the session teardown (bound in ms, default 30,000) → its result
//   OV_SIGNOUT_HOOKS      the list of hooks a sign-out runs after the teardown, in order
//   KV_VERSION, KV_CHANNEL   the program's version and release channel
//   __KV_TEST__           with the developer flag only: what the page tests drive and observe

const READ = ['__OVHOST__', '__OVHOST_INTERNALS__', '__KV_DESKTOP__', 'OV_LENSGATE', 'KV_STREAM_SAVE',
  'KV_NATIVE_SAVE', 'OV_SAVE_EXPORT', 'KV_REC_CAP', 'KV_DG_DEBUG'];
const PUT = ['OV_CAMERA_MENU', 'OV_OPEN_CAMERA_SETTINGS', 'OV_CLOSE_GUARD', 'OV_TEARDOWN', 'OV_SIGNOUT_HOOKS',
  'KV_VERSION', 'KV_CHANNEL'];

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
  if (!read('__OVHOST_INTERNALS__') || !read('__KV_DESKTOP__')) return null;
  return read('__KV_DESKTOP__');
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
export const streamSave = () => read('KV_STREAM_SAVE') || null;
export const nativeSave = () => fnOrNull(read('KV_NATIVE_SAVE'));
export const exportSave = () => fnOrNull(read('OV_SAVE_EXPORT'));

/** A take's size cap in bytes a developer set, or undefined. */
export function recordingCap() {
  const cap = read('KV_REC_CAP');
  return typeof cap === 'number' ? cap : undefined;
}

/** The cloud engine's debug log is on (set by a developer). */
export const voiceDebug = () => Boolean(read('KV_DG_DEBUG'));

/**
 * Adds members to the developer test hook, getters kept as getters; the sections call it only
 * with the developer flag.
 */
export function addTestHooks(members) {
  const win = pageWindow();
  if (!win) return;
  Object.defineProperties((win.__KV_TEST__ ||= {}), Object.getOwnPropertyDescriptors(members));
}
