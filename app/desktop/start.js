// Desktop layer, start-up: makes the handle, publishes it, installs the sections in order and
// names in the native log any section that did not install (it found what it needs missing).
import { createHandle } from './handle.js';
import { publish } from './globals.js';

export function startDesktopLayer(sections) {
  const D = createHandle();
  if (!D) return null;
  publish('__KV_DESKTOP__', D);
  for (const s of sections) s.install(D);
  return D;
}

export function reportMissing(D, names) {
  if (!D) return;
  const missing = names.filter((name) => D.sections.indexOf(name) < 0);
  if (missing.length) D.toNative('error', 'desktop layer sections missing: ' + missing.join(', '));
}
