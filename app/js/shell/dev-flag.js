// The developer flag, read once as the page starts by the sections that offer developer-only
// controls: from the page's address, the test build or the program's launch arguments.

import { store } from './store.js';
import { TEST_BUILD } from '../build-facts.js';
import { readDevFlag } from '../settings/settings.js';
import { injectedHost } from './desktop-host.js';

function pageSearch() {
  try {
    return globalThis.location ? globalThis.location.search : '';
  } catch {
    return '';
  }
}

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

export const devFlag = readDevFlag(store, { search: pageSearch(), testBuild: TEST_BUILD, launchArgs: await launchArgs() });
