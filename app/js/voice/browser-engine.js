// The Basic engine: the web view's own speech recogniser. Hands the follower only fresh words
// (never a replay), restarts the recogniser after every end during a live session, and a
// watchdog catches a recogniser that goes quiet without ending.
//
// DOM-free: the page supplies the recogniser constructor, its shared state, the follower's
// advanceWith, the status line and label, timers and the transport stop.

const RECOVERABLE = new Set(['no-speech', 'aborted', 'network', 'audio-capture']);
const FATAL = new Set(['not-allowed', 'service-not-allowed']);
const RESTART_MS = 250;
export const WATCHDOG_MS = 2000;
const QUIET_MS = 25000;
const DEAD_NETWORK_RUN = 6;

export const MSG = Object.freeze({
  micDenied: 'Microphone permission denied. Click the lock icon in the address bar, allow the microphone, then try again.',
  noStart: 'Basic voice recognition could not start. Check microphone permission, then press Listen again, or use manual scrolling.',
  blocked: 'Microphone access is off for this site. Allow it from the lock icon in the address bar, then press Listen again.',
  offline: 'The browser’s speech service cannot be reached. Check your connection, or switch Engine to Sorrindel Pro in Settings.',
});

export function recognizerConstructor(scope = globalThis) {
  return scope.SpeechRecognition || scope.webkitSpeechRecognition || null;
}

function splitWords(text) {
  return String(text || '').split(/\s+/).filter(Boolean);
}

// One result event into the words that are new since the last event. `counters` holds
// finalCount, interimEmitted and lastTentative and is updated in place; `norm` gives a word's
// normal form. Totals over all slots make this immune to the recogniser reshaping its slots.
export function freshWords(results, counters, norm) {
  const finals = [];
  const interim = [];
  for (let i = 0; i < results.length; i++) {
    const slot = results[i];
    const alt = slot && slot[0];
    const words = splitWords(alt && alt.transcript);
    (slot && slot.isFinal ? finals : interim).push(...words);
  }
  const fresh = [];
  if (finals.length > counters.finalCount) {
    const added = finals.slice(counters.finalCount);
    fresh.push(...added.slice(Math.min(added.length, counters.interimEmitted)));
    counters.interimEmitted = Math.max(0, counters.interimEmitted - added.length);
    counters.finalCount = finals.length;
    counters.lastTentative = null;
  }
  if (interim.length > counters.interimEmitted) {
    fresh.push(...interim.slice(counters.interimEmitted));
    counters.interimEmitted = interim.length;
    const last = norm(interim[interim.length - 1]);
    counters.lastTentative = last || null;
  } else if (interim.length < counters.interimEmitted) {
    counters.interimEmitted = interim.length;
    counters.lastTentative = null;
  } else if (interim.length && counters.lastTentative) {
    const last = norm(interim[interim.length - 1]);
    if (last && last !== counters.lastTentative) {
      fresh.push(interim[interim.length - 1]);
      counters.lastTentative = last;
    }
  }
  return fresh;
}

function blankStats(t) {
  return {
    startedAt: t, results: 0, ends: 0, autoRestarts: 0, restarts: 0, audioStarts: 0, networkRun: 0,
    errors: {}, unknown: [], lastResultAt: t, lastEndAt: t, lastRestart: '', lastError: '',
    watchdogFired: 0, onAirWhileDead: 0, dead: 0,
  };
}

// deps: Recognition (constructor or null), state (running, mode, startedAt), hasMicStream(),
// clearHeard() (the follower's heard tokens), norm, advanceWith(tokens),
// currentGen(), hasCaptureGraph(), noticeAccepted(), noticeRefused(), acquireMic(),
// stopTransport(), ui {getLabel, setLabel, say, setListening, setBadge, setGo},
// diagEvent, sessionStarted(), now, setTimeout, setInterval, clearInterval.
export function createBrowserEngine(deps) {
  const state = deps.state;
  const ui = deps.ui;
  const diag = deps.diagEvent || (() => {});
  const now = deps.now || (() => Date.now());
  const later = deps.setTimeout || ((fn, ms) => setTimeout(fn, ms));
  const every = deps.setInterval || ((fn, ms) => setInterval(fn, ms));
  const stopEvery = deps.clearInterval || ((id) => clearInterval(id));
  const hasGraph = deps.hasCaptureGraph || (() => false);

  let srStats = null;
  let srWatchdog = null;
  // The live recogniser and the intake's high-water marks over its results.
  let recognition = null;
  const counters = { finalCount: 0, interimEmitted: 0, lastTentative: null };

  function resetIntake() {
    counters.finalCount = 0;
    counters.interimEmitted = 0;
    counters.lastTentative = null;
  }

  function stopWatchdog() {
    if (srWatchdog !== null) stopEvery(srWatchdog);
    srWatchdog = null;
  }

  function detach(sr) {
    sr.onstart = null;
    sr.onresult = null;
    sr.onerror = null;
    sr.onaudiostart = null;
    sr.onend = null;
  }

  function stopRecognition() {
    stopWatchdog();
    const sr = recognition;
    recognition = null;
    if (!sr) return;
    detach(sr);
    try { sr.abort(); } catch { /* already stopped */ }
  }

  // resume: a wedged recogniser replaced within a running session, which goes on as the
  // same run (its start time and its one session start are kept).
  async function startListening(message = '', gen, resume = false) {
    const Recognition = deps.Recognition;
    if (!Recognition || (state.running && !resume)) return;
    if (!deps.noticeAccepted()) {
      deps.noticeRefused();
      return;
    }
    const current = () => gen == null || gen === deps.currentGen();
    if (!current()) return;
    if (!deps.hasMicStream()) {
      try {
        await deps.acquireMic();
      } catch (err) {
        if (err && err.name === 'AbortError') return;
        if (!current()) return;
        ui.setLabel('mic blocked');
        ui.say((err && err.userMessage) || MSG.micDenied, true);
        return;
      }
      if (!current()) return;
    }

    const sr = new Recognition();
    sr.continuous = true;
    sr.interimResults = true;
    sr.lang = 'en-US';
    sr.maxAlternatives = 1;
    recognition = sr;
    let forcedRestart = false;

    const owned = () => recognition === sr && current();
    const live = () => owned() && state.running && state.mode === 'voice' && !hasGraph();

    function forceRestart(reason) {
      if (!live()) return;
      srStats.restarts++;
      srStats.lastRestart = reason;
      diag('sr-restart', reason);
      resetIntake();
      forcedRestart = true;
      try { sr.abort(); } catch { /* not running */ }
      later(() => {
        forcedRestart = false;
        if (!live()) return;
        try {
          sr.start();
        } catch {
          // The instance is wedged ("already started"): replace it.
          sr.onend = null;
          try { sr.stop(); } catch { /* ignore */ }
          recognition = null;
          startListening('', gen, true);
        }
      }, RESTART_MS);
    }

    sr.onstart = () => {
      if (owned()) ui.say(message, false);
    };
    sr.onaudiostart = () => {
      if (live()) srStats.audioStarts++;
    };
    sr.onresult = (ev) => {
      if (!live()) return;
      srStats.results++;
      srStats.lastResultAt = now();
      srStats.networkRun = 0;
      ui.setLabel('on air');
      const fresh = freshWords(ev.results || [], counters, deps.norm)
        .map((w) => deps.norm(w))
        .filter((w) => w);
      if (fresh.length) deps.advanceWith(fresh);
    };
    sr.onerror = (ev) => {
      if (!live()) return;
      const name = (ev && ev.error) || 'unknown';
      srStats.errors[name] = (srStats.errors[name] || 0) + 1;
      srStats.lastError = name;
      diag('sr-error', name);
      if (FATAL.has(name)) {
        deps.stopTransport();
        ui.setLabel('mic blocked');
        ui.say(MSG.blocked, true);
        return;
      }
      if (name === 'network') {
        srStats.networkRun++;
        ui.setLabel(srStats.networkRun > 2 ? 'speech engine offline — retrying…' : 'reconnecting…');
        return;
      }
      if (!RECOVERABLE.has(name)) srStats.unknown.push(name);
    };
    sr.onend = () => {
      if (!live()) return;
      srStats.lastEndAt = now();
      srStats.ends++;
      if (srStats.networkRun >= DEAD_NETWORK_RUN) {
        srStats.dead = now();
        diag('sr-dead', { networkRun: srStats.networkRun });
        deps.stopTransport();
        ui.setLabel('speech engine offline');
        ui.say(MSG.offline, true);
        return;
      }
      resetIntake();
      if (forcedRestart) return;
      srStats.autoRestarts++;
      diag('sr-auto-restart', srStats.lastError || '');
      later(() => {
        if (!live()) return;
        try {
          sr.start();
        } catch {
          forceRestart('start-threw');
        }
      }, RESTART_MS);
    };

    srStats = blankStats(now());
    diag('sr-start');
    stopWatchdog();
    const watchdog = every(() => {
      if (!live()) {
        stopEvery(watchdog);
        if (srWatchdog === watchdog) srWatchdog = null;
        return;
      }
      const quietFor = now() - Math.max(srStats.lastResultAt, srStats.lastEndAt);
      if (quietFor <= QUIET_MS) return;
      srStats.watchdogFired++;
      const label = ui.getLabel();
      if (label === 'on air') srStats.onAirWhileDead++;
      diag('sr-watchdog', { quietForMs: quietFor, label });
      ui.setLabel('reconnecting…');
      forceRestart('watchdog');
    }, WATCHDOG_MS);
    srWatchdog = watchdog;
    resetIntake();
    if (deps.clearHeard) deps.clearHeard();

    try {
      sr.start();
    } catch {
      recognition = null;
      if (resume) deps.stopTransport();
      state.running = false;
      ui.setLabel('browser voice unavailable');
      ui.say(MSG.noStart, true);
      ui.setGo('Listen');
      return;
    }
    ui.say(message, false);
    if (!resume) {
      state.running = true;
      state.startedAt = now();
      if (deps.sessionStarted) deps.sessionStarted();
    }
    ui.setListening(true);
    ui.setLabel('on air');
    ui.setBadge('browser');
    ui.setGo('Pause');
  }

  return {
    startListening,
    stopRecognition,
    resetIntake,
    get srStats() { return srStats; },
    get recognition() { return recognition; },
    get counters() { return { ...counters }; },
  };
}
