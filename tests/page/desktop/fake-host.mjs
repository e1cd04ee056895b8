// Loads desktop-layer sections (modules under app/desktop/, bundled as the program bundles
// them, with a start-up that starts just those) into a stand-in window, with or without the
// framework global, and records what they ask of it. Same realm as the test, so values compare
// as plain objects.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { sectionsBundle } from '../../../scripts/desktop-bundle.mjs';
import { SECTIONS, withSection } from '../../../app/desktop/sections.js';

const APP = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../app');
const bundles = new Map();

function eventTarget(target) {
  const listeners = new Map();
  target.addEventListener = (type, fn) => {
    if (!listeners.has(type)) listeners.set(type, []);
    listeners.get(type).push(fn);
  };
  target.removeEventListener = (type, fn) => {
    if (listeners.has(type)) listeners.set(type, listeners.get(type).filter((f) => f !== fn));
  };
  target.fire = (type, ev = {}) => {
    for (const fn of listeners.get(type) || []) fn.call(target, { type, ...ev });
  };
  target.listenerCount = () => [...listeners.values()].reduce((n, l) => n + l.length, 0);
  return target;
}

/**
 * sections: names to load in order ('handle' is always there; 'entry' adds the check that
 * names the sections of a test build that did not start).
 * options.framework: false for an ordinary browser; options.answer(cmd, args) answers invoke;
 * options.win / options.doc / options.nav: members added to the stand-ins; options.standIns:
 * what sections left out answer, by section name (started before the others).
 * The answers: what each started section answered, by name.
 */
export function loadSections(sections, options = {}) {
  const calls = [];
  const emitted = [];
  const heard = new Map();
  const answer = options.answer || (() => null);
  const invoke = (cmd, args) => {
    calls.push([cmd, args]);
    try {
      return Promise.resolve(answer(cmd, args));
    } catch (err) {
      return Promise.reject(err);
    }
  };
  const doc = eventTarget({ readyState: 'complete', getElementById: () => null, ...options.doc });
  const nav = { ...options.nav };
  const win = eventTarget({ console: { log() {} }, ...options.win });
  if (options.framework !== false) {
    win.__OVHOST_INTERNALS__ = options.internals || { postMessage: async () => ({ ok: true, value: null }) };
    win.__OVHOST__ = options.host || {
      core: { invoke },
      event: {
        emitTo: async (label, event, payload) => { emitted.push([label, event, payload]); },
        listen: async (event, fn) => { heard.set(event, fn); return () => {}; },
      },
    };
  }
  const g = {
    requestAnimationFrame: () => 0,
    performance: { now: () => 0 },
    localStorage: { getItem: () => null },
    MutationObserver: class { observe() {} disconnect() {} },
    Event: class { constructor(type) { this.type = type; } },
    ...options.globals,
  };
  const standIns = Object.entries(options.standIns || {}).map(([name, answer]) => ({ name, start: () => answer }));
  const names = ['window', 'document', 'navigator', 'standIns', ...Object.keys(g)];
  const key = sections.join(',');
  if (!bundles.has(key)) bundles.set(key, sectionsBundle(APP, sections, ALL_SECTIONS.filter((s) => s !== 'entry')));
  // eslint-disable-next-line no-new-func
  const layer = new Function(...names, bundles.get(key))(win, doc, nav, standIns, ...Object.values(g));
  const emit = (event, payload) => heard.get(event)({ payload });
  return { win, doc, nav, calls, emitted, emit, heard, D: win.__KV_DESKTOP__, answers: layer ? Object.fromEntries(layer.answers) : null };
}

/** Every section of a test build, in its order, then the entry. */
export const ALL_SECTIONS = ['handle', ...withSection(SECTIONS, 'keep-above', { name: 'selftest' }).map((s) => s.name), 'entry'];

/** A bare element: attributes, children, class list, style text. */
export function fakeElement(tag) {
  const attrs = new Map();
  const classes = new Set();
  const el = eventTarget({
    tagName: String(tag).toUpperCase(),
    children: [],
    style: {},
    textContent: '',
    setAttribute: (k, v) => attrs.set(k, String(v)),
    getAttribute: (k) => (attrs.has(k) ? attrs.get(k) : null),
    appendChild: (c) => { el.children.push(c); return c; },
    classList: {
      add: (c) => classes.add(c),
      remove: (c) => classes.delete(c),
      contains: (c) => classes.has(c),
      toggle: (c) => (classes.has(c) ? (classes.delete(c), false) : (classes.add(c), true)),
    },
    querySelector: () => null,
  });
  return el;
}

/** Lets pending promise callbacks run. */
export const settle = () => new Promise((r) => setImmediate(r));
