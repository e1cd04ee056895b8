// Desktop layer, the window globals: every name the layer puts on the page's window or reads
// from it, here and nowhere else. The layer arrives as one classic script the host injects
// ahead of the page's modules, so the page and the host's harness can only meet it on window.
//
// Put there by the layer:
//   OV_DESKTOP            the handle (invoke, events, the native log); the page's host module
//                         and the test harness reach the host through it
//   OV_LENSGATE           the camera service: setup, state, frames, record
//   OV_STREAM_SAVE        begin/chunk/end/abort of a take streamed to a file the user chose
//   OV_NATIVE_SAVE        a whole take saved through the native save dialog
//   OV_SAVE_EXPORT        an exported script, scripts or backup saved the same way
//   OV_DESKTOP_TEST       test builds only, with OV_SELFTEST set: the probe harness's handle
// Read by the layer:
//   OV_SELFTEST, OV_DESKTOP_DEBUG   set by a harness: probes armed, the page log sent to the host
//   OV_CAMERA_MENU, OV_OPEN_CAMERA_SETTINGS   the page's camera dialogs, opened from the menu
const PUBLISHED = ['OV_DESKTOP', 'OV_LENSGATE', 'OV_STREAM_SAVE', 'OV_NATIVE_SAVE', 'OV_SAVE_EXPORT', 'OV_DESKTOP_TEST'];
const READ = ['OV_SELFTEST', 'OV_DESKTOP_DEBUG', 'OV_CAMERA_MENU', 'OV_OPEN_CAMERA_SETTINGS', ...PUBLISHED];

export function publish(name, value) {
  if (PUBLISHED.indexOf(name) < 0) throw new Error('not a desktop-layer global: ' + name);
  window[name] = value;
}

export function pageGlobal(name) {
  if (READ.indexOf(name) < 0) throw new Error('not a desktop-layer global: ' + name);
  return window[name];
}
