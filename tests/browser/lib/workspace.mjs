// The workspace as the browser tests open it: openWorkspace's page, then, as asked, signed out
// of the library, with `scripts` added to it, and with page modules imported as window
// globals (`modules`: global name to module path) for the test to reach.
import { openWorkspace } from '../reader/helpers.mjs';

export async function workspace(browser, server, { signedOut = false, scripts = [], modules = {}, ...options } = {}) {
  const opened = await openWorkspace(browser, server, options);
  await opened.page.evaluate(async ({ signedOut, scripts, modules }) => {
    const T = window.__KV_TEST__;
    if (signedOut) T.lib.libAccount.signedOut();
    for (const s of scripts) {
      T.lib.addToLibrary(s);
      window.__tick = (window.__tick || 0) + 1;
    }
    for (const [name, path] of Object.entries(modules)) window[name] = await import(path);
  }, { signedOut, scripts, modules });
  return opened;
}
