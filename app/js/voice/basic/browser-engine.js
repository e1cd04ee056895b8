// The Basic engine: the web view's own speech recogniser. Hands the follower only fresh words
// (never a replay, words.js), restarts the recogniser after every end during a live
// session, and a watchdog catches a recogniser that goes quiet without ending
// (recognition.js). This is its record and interface.
//
// DOM-free: the page supplies the recogniser constructor, its shared state, the follower's
// advanceWith, the status line and label, timers and the transport stop.

import { newCounters, resetCounters } from './words.js';
import { startListening, stopRecognition } from './recognition.js';

export { MSG } from './texts.js';
export { freshWords } from './words.js';
export { WATCHDOG_MS } from './recognition.js';

export function recognizerConstructor(scope = globalThis) {
  return scope.SpeechRecognition || scope.webkitSpeechRecognition || null;
}

// deps: Recognition (constructor or null), state (running, mode, startedAt), hasMicStream(),
// clearHeard() (the follower's heard tokens), norm, advanceWith(tokens),
// currentGen(), hasCaptureGraph(), noticeAccepted(), noticeRefused(), acquireMic(),
// stopTransport(), ui {getLabel, setLabel, say, setListening, setBadge, setGo},
// diagEvent, sessionStarted(), now, setTimeout, setInterval, clearInterval.
export function basicRecord(deps) {
  return {
    deps,
    state: deps.state,
    ui: deps.ui,
    diag: deps.diagEvent || (() => {}),
    now: deps.now || (() => Date.now()),
    later: deps.setTimeout || ((fn, ms) => setTimeout(fn, ms)),
    every: deps.setInterval || ((fn, ms) => setInterval(fn, ms)),
    stopEvery: deps.clearInterval || ((id) => clearInterval(id)),
    hasGraph: deps.hasCaptureGraph || (() => false),
    srStats: null,
    srWatchdog: null,
    // The live recogniser and the intake's high-water marks over its results.
    recognition: null,
    counters: newCounters(),
  };
}

/** The Basic engine (deps: see basicRecord) with its operations bound. */
export function createBrowserEngine(deps) {
  const b = basicRecord(deps);
  return {
    startListening: (message, gen, resume) => startListening(b, message, gen, resume),
    stopRecognition: () => stopRecognition(b),
    resetIntake: () => resetCounters(b.counters),
    get srStats() { return b.srStats; },
    get recognition() { return b.recognition; },
    get counters() { return { ...b.counters }; },
  };
}
