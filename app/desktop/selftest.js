// Desktop layer, self-tests: launch flags ending in "-probe" arm a probe that drives the program
// through its own controls and writes what it saw to the probe log. Nothing runs without a flag.
// With the window global KV_SELFTEST, an outside harness also gets __KV_DESKTOP_TEST__.
import { publish, pageGlobal } from './globals.js';
import { errText } from './probes/kit.js';
import { cspProbe } from './probes/csp.js';
import { mediaProbe } from './probes/media.js';
import { cameraProbe } from './probes/camera.js';
import { signupProbe } from './probes/signup.js';
import { speechProbe } from './probes/speech.js';
import { onboardingProbe } from './probes/onboarding.js';
import { menuProbe } from './probes/menu.js';
import { closeProbe } from './probes/close.js';
import { focusProbe } from './probes/focus.js';

export const PROBES = Object.freeze({
  '--csp-probe': cspProbe,
  '--media-probe': mediaProbe,
  '--cam-probe': cameraProbe,
  '--signup-probe': signupProbe,
  '--speech-probe': speechProbe,
  '--onboarding-probe': onboardingProbe,
  '--menu-probe': menuProbe,
  '--close-probe': closeProbe,
  '--focus-probe': focusProbe,
});

function publishHarnessHandle(D, env) {
  publish('__KV_DESKTOP_TEST__', {
    doc: () => {
      const vp = env.overlayViewport;
      const w = vp && typeof vp.open === 'function' ? vp.open() : null;
      return w ? w.document : null;
    },
    invoke: D.invoke,
    listen: D.listen,
    emitTo: D.emitTo,
    nativeFetch: env.nativeFetch,
    nativeOpen: env.nativeOpen,
    toNative: D.toNative,
    isPatched: () => window.open !== env.nativeOpen,
  });
}

/** Runs the probe of every flag among the launch arguments, in the table's order. */
export function runProbes(D, args, env) {
  if (!Array.isArray(args)) return;
  Object.keys(PROBES).forEach((flag) => {
    if (args.indexOf(flag) < 0) return;
    env.armProbe();
    try { PROBES[flag](D, env); } catch (e) { env.probe('FAILED ' + flag + ' ' + errText(e)); }
  });
}

// What a probe is given besides the handle: the page's own fetch and window.open, the probe
// log (probe, armProbe), the hidden viewport and the count of refused content (violationCount).
export function start(D, given) {
  const env = {
    ...given,
    nativeFetch: given.nativeFetch || (typeof window.fetch === 'function' ? window.fetch.bind(window) : null),
    nativeOpen: given.nativeOpen || window.open,
  };
  if (pageGlobal('KV_SELFTEST')) publishHarnessHandle(D, env);
  Promise.resolve()
    .then(() => D.invoke('launch_args'))
    .then((args) => runProbes(D, args, env), () => { /* no flags: nothing runs */ });
}
