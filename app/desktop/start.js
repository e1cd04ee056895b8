// Desktop layer, start-up: the layer's composition root. Makes the handle, publishes it, starts
// the sections in order and hands each the record of what the ones before it offer (the page's
// own fetch and window.open, the hidden viewport, keep-awake, the dialogs, the probe log), and
// names in the native log any section that did not start.
//
// A section is { name, start(D, offers) }: start answers what the section offers the others (an
// object, or nothing), or null when it found what it needs missing and did not start. A section
// reads a member of offers when it uses it, so one that starts later may offer it.
import { createHandle } from './handle.js';
import { publish } from './globals.js';

export function startDesktopLayer(sections) {
  const D = createHandle();
  if (!D) return null;
  publish('__KV_DESKTOP__', D);
  const offers = {};
  for (const s of sections) {
    const offered = s.start(D, offers);
    if (offered === null) continue;
    D.sections.push(s.name);
    if (offered) Object.assign(offers, offered);
  }
  return { D, offers };
}

export function reportMissing(layer, names) {
  if (!layer) return;
  const missing = names.filter((name) => layer.D.sections.indexOf(name) < 0);
  if (missing.length) layer.D.toNative('error', 'desktop layer sections missing: ' + missing.join(', '));
}
