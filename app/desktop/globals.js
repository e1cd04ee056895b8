// Desktop layer, the window globals: every name the layer puts on the page's window or reads
// from it, here and nowhere else. The layer arrives as one classic script the host injects
// ahead of the page's modules, so the page and the host's harness can only meet it on window.
//
// These are the program's published doors: a self-test, a developer or a tool looks for them by
// these names, which is why they are not all in the code's own OV_ prefix.
//
// Put there by the layer:
//   __KV_DESKTOP__        the handle (invoke, events, the native log, notice, diag, signedIn,
//                         user, showAccount, …); the page's host module and the test harness
//                         reach the host through it
//   OV_LENSGATE           the camera service: setup, state, frames, record
//   KV_STREAM_SAVE        begin/chunk/end/abort of a take streamed to a file the user chose
//   KV_NATIVE_SAVE        a whole take saved through the native save dialog
//   OV_SAVE_EXPORT        an exported script, scripts or backup saved the same way
//   __KV_DESKTOP_TEST__   test builds only, with KV_SELFTEST set: the probe harness's handle
// Read by the layer:
//   __OVHOST__, __OVHOST_INTERNALS__   what the native side injects ahead of the layer
//   KV_SELFTEST, KV_DESKTOP_DEBUG      set by a harness: probes armed, the page log sent to the host
//   OV_CAMERA_MENU, OV_OPEN_CAMERA_SETTINGS   the page's camera dialogs, opened from the menu
//   __cspPwned            test builds only: what the content-policy probe's refused scripts would set
const PUBLISHED = ['__KV_DESKTOP__', 'OV_LENSGATE', 'KV_STREAM_SAVE', 'KV_NATIVE_SAVE', 'OV_SAVE_EXPORT', '__KV_DESKTOP_TEST__'];
const READ = ['__OVHOST__', '__OVHOST_INTERNALS__', 'KV_SELFTEST', 'KV_DESKTOP_DEBUG', 'OV_CAMERA_MENU', 'OV_OPEN_CAMERA_SETTINGS',
  '__cspPwned', ...PUBLISHED];

export function publish(name, value) {
  if (PUBLISHED.indexOf(name) < 0) throw new Error('not a desktop-layer global: ' + name);
  window[name] = value;
}

export function pageGlobal(name) {
  if (READ.indexOf(name) < 0) throw new Error('not a desktop-layer global: ' + name);
  return window[name];
}
