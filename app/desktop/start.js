// Desktop layer, start-up: the layer's composition root. Makes the handle, publishes it, starts
// the sections in order, keeps what each one answers, hands each section only the named things
// it needs from the ones it depends on (NEEDS below says who needs what), and names in the
// native log any section that did not start.
//
// A section is { name, start(D, given) }: given holds what NEEDS names for it (a member is
// missing when the section it comes from was not started, and the section does without it);
// start answers what the section offers (an object, or nothing), or null when it found what it
// needs missing and did not start.
import { createHandle } from './handle.js';
import { publish } from './globals.js';

// A member of what the section `name` answered, when it started before.
const from = (answers, name, member) => (answers.has(name) ? answers.get(name)[member] : undefined);

// For a section that starts later: a function that calls that section's one once it is there,
// and answers `otherwise` until then or without it.
const later = (answers, name, member, otherwise) => (...args) => {
  const fn = from(answers, name, member);
  return typeof fn === 'function' ? fn(...args) : otherwise;
};

const NEEDS = {
  'overlay-window': (a) => ({
    overlayViewport: from(a, 'overlay-mirror', 'overlayViewport'),
    // The overlay window and keep-awake need each other: keep-awake asks overlayOpen() when Go
    // is pressed, the overlay window lets the display sleep again when it closes. keep-awake
    // starts after it, so the overlay window is handed a keepAwake that reaches it once started.
    keepAwake: later(a, 'keep-awake', 'keepAwake'),
  }),
  'keep-awake': (a) => ({ overlayOpen: from(a, 'overlay-window', 'overlayOpen') }),
  selftest: (a) => ({
    nativeFetch: from(a, 'api-fetch', 'nativeFetch'),
    nativeOpen: from(a, 'overlay-window', 'nativeOpen'),
    overlayViewport: from(a, 'overlay-mirror', 'overlayViewport'),
    probe: from(a, 'telemetry', 'probe'),
    armProbe: from(a, 'telemetry', 'armProbe'),
    // page-diag is the last section; the probes ask for the count only after the page loaded.
    violationCount: later(a, 'page-diag', 'violationCount', 0),
  }),
  shortcuts: (a) => ({ nativeFetch: from(a, 'api-fetch', 'nativeFetch') }),
  licences: (a) => ({ nativeFetch: from(a, 'api-fetch', 'nativeFetch') }),
  menu: (a) => ({
    overlayViewport: from(a, 'overlay-mirror', 'overlayViewport'),
    showShortcuts: from(a, 'shortcuts', 'showShortcuts'),
    showLicences: from(a, 'licences', 'showLicences'),
  }),
};

export function startDesktopLayer(sections) {
  const D = createHandle();
  if (!D) return null;
  publish('__KV_DESKTOP__', D);
  const answers = new Map();
  for (const s of sections) {
    const answer = s.start(D, NEEDS[s.name] ? NEEDS[s.name](answers) : {});
    if (answer === null) continue;
    D.sections.push(s.name);
    answers.set(s.name, answer || {});
  }
  return { D, answers };
}

export function reportMissing(layer, names) {
  if (!layer) return;
  const missing = names.filter((name) => layer.D.sections.indexOf(name) < 0);
  if (missing.length) layer.D.toNative('error', 'desktop layer sections missing: ' + missing.join(', '));
}
