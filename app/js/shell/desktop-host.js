// The page's way to the host: the desktop layer's handle (published by the injected
// desktop.js) and its commands. In an ordinary browser there is no handle.

/** The framework's objects are there: the page runs in the desktop program. */
export function inDesktopProgram() {
  const win = globalThis.window;
  return Boolean(win && win.__OVHOST_INTERNALS__);
}

export function desktopHandle() {
  const win = globalThis.window;
  if (!win || !win.__OVHOST_INTERNALS__ || !win.__KV_DESKTOP__) return null;
  return win.__KV_DESKTOP__;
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
 * script of the page (these screens start while the workspace's modules are still being run),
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
  const win = globalThis.window;
  return (win && win.OV_LENSGATE) || null;
}
