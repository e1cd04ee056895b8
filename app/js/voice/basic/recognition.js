// One run of the Basic engine's recogniser over the engine's record (`b`, see
// createBrowserEngine): its start after the notice and the microphone, its result, error and
// end handlers, the restart after every end during a live session, and the watchdog that
// replaces a recogniser gone quiet without ending. A run (`run`: its recogniser, the start's
// generation and message) acts only while it is the engine's live recogniser.

import { MSG } from './texts.js';
import { freshWords, resetCounters } from './words.js';

const RECOVERABLE = new Set(['no-speech', 'aborted', 'network', 'audio-capture']);
const FATAL = new Set(['not-allowed', 'service-not-allowed']);
const RESTART_MS = 250;
export const WATCHDOG_MS = 2000;
const QUIET_MS = 25000;
const DEAD_NETWORK_RUN = 6;

export function blankStats(t) {
  return {
    startedAt: t, results: 0, ends: 0, autoRestarts: 0, restarts: 0, audioStarts: 0, networkRun: 0,
    errors: {}, unknown: [], lastResultAt: t, lastEndAt: t, lastRestart: '', lastError: '',
    watchdogFired: 0, onAirWhileDead: 0, dead: 0,
  };
}

/** What a recogniser error is: 'fatal' (access refused), 'network', 'recoverable' or 'unknown'. */
export function errorKind(name) {
  if (FATAL.has(name)) return 'fatal';
  if (name === 'network') return 'network';
  return RECOVERABLE.has(name) ? 'recoverable' : 'unknown';
}

/** The label while the speech service is unreachable, by how many network errors came in a row. */
export function networkLabel(networkRun) {
  return networkRun > 2 ? 'speech engine offline — retrying…' : 'reconnecting…';
}

/** How long (ms) the recogniser has gone without a result or an end at t; past QUIET_MS the watchdog replaces it. */
export function quietFor(stats, t) {
  return t - Math.max(stats.lastResultAt, stats.lastEndAt);
}

/** Whether an end after this run of network errors means the speech service is gone. */
export const serviceDead = (networkRun) => networkRun >= DEAD_NETWORK_RUN;

export function stopWatchdog(b) {
  if (b.srWatchdog !== null) b.stopEvery(b.srWatchdog);
  b.srWatchdog = null;
}

function detach(sr) {
  sr.onstart = null;
  sr.onresult = null;
  sr.onerror = null;
  sr.onaudiostart = null;
  sr.onend = null;
}

export function stopRecognition(b) {
  stopWatchdog(b);
  const sr = b.recognition;
  b.recognition = null;
  if (!sr) return;
  detach(sr);
  try { sr.abort(); } catch { /* already stopped */ }
}

const owned = (run) => run.b.recognition === run.sr && run.current();
const live = (run) => owned(run) && run.b.state.running && run.b.state.mode === 'voice' && !run.b.hasGraph();

// resume: a wedged recogniser replaced within a running session, which goes on as the
// same run (its start time and its one session start are kept).
export async function startListening(b, message = '', gen, resume = false) {
  const { deps } = b;
  const Recognition = deps.Recognition;
  if (!Recognition || (b.state.running && !resume)) return;
  if (!deps.noticeAccepted()) {
    deps.noticeRefused();
    return;
  }
  const current = () => gen == null || gen === deps.currentGen();
  if (!current()) return;
  if (!deps.hasMicStream() && !(await micReady(b, current))) return;
  const run = openRun(b, new Recognition(), { message, gen, current });
  b.srStats = blankStats(b.now());
  b.diag('sr-start');
  stopWatchdog(b);
  const watchdog = b.every(() => watchdogTick(run, watchdog), WATCHDOG_MS);
  b.srWatchdog = watchdog;
  resetCounters(b.counters);
  if (deps.clearHeard) deps.clearHeard();
  beginRun(run, resume);
}

// Asks for the microphone; false when the start is to go no further (saying why when it is still current).
async function micReady(b, current) {
  try {
    await b.deps.acquireMic();
  } catch (err) {
    if (err && err.name === 'AbortError') return false;
    if (!current()) return false;
    b.ui.setLabel('mic blocked');
    b.ui.say((err && err.userMessage) || MSG.micDenied, true);
    return false;
  }
  return current();
}

// The recogniser set up as the engine's live one, its handlers on the run.
function openRun(b, sr, { message, gen, current }) {
  sr.continuous = true;
  sr.interimResults = true;
  sr.lang = 'en-US';
  sr.maxAlternatives = 1;
  b.recognition = sr;
  const run = { b, sr, gen, current, message, forcedRestart: false };
  sr.onstart = () => {
    if (owned(run)) b.ui.say(message, false);
  };
  sr.onaudiostart = () => {
    if (live(run)) b.srStats.audioStarts++;
  };
  sr.onresult = (ev) => onResult(run, ev);
  sr.onerror = (ev) => onError(run, ev);
  sr.onend = () => onEnd(run);
  return run;
}

function beginRun(run, resume) {
  const { b, sr, message } = run;
  const { ui } = b;
  try {
    sr.start();
  } catch {
    b.recognition = null;
    if (resume) b.deps.stopTransport();
    b.state.running = false;
    ui.setLabel('browser voice unavailable');
    ui.say(MSG.noStart, true);
    ui.setGo('Listen');
    return;
  }
  ui.say(message, false);
  if (!resume) {
    b.state.running = true;
    b.state.startedAt = b.now();
    if (b.deps.sessionStarted) b.deps.sessionStarted();
  }
  ui.setListening(true);
  ui.setLabel('on air');
  ui.setBadge('browser');
  ui.setGo('Pause');
}

function onResult(run, ev) {
  if (!live(run)) return;
  const { b } = run;
  b.srStats.results++;
  b.srStats.lastResultAt = b.now();
  b.srStats.networkRun = 0;
  b.ui.setLabel('on air');
  const fresh = freshWords(ev.results || [], b.counters, b.deps.norm)
    .map((w) => b.deps.norm(w))
    .filter((w) => w);
  if (fresh.length) b.deps.advanceWith(fresh);
}

function onError(run, ev) {
  if (!live(run)) return;
  const { b } = run;
  const stats = b.srStats;
  const name = (ev && ev.error) || 'unknown';
  stats.errors[name] = (stats.errors[name] || 0) + 1;
  stats.lastError = name;
  b.diag('sr-error', name);
  const kind = errorKind(name);
  if (kind === 'fatal') {
    b.deps.stopTransport();
    b.ui.setLabel('mic blocked');
    b.ui.say(MSG.blocked, true);
  } else if (kind === 'network') {
    stats.networkRun++;
    b.ui.setLabel(networkLabel(stats.networkRun));
  } else if (kind === 'unknown') {
    stats.unknown.push(name);
  }
}

function onEnd(run) {
  if (!live(run)) return;
  const { b, sr } = run;
  const stats = b.srStats;
  stats.lastEndAt = b.now();
  stats.ends++;
  if (serviceDead(stats.networkRun)) {
    stats.dead = b.now();
    b.diag('sr-dead', { networkRun: stats.networkRun });
    b.deps.stopTransport();
    b.ui.setLabel('speech engine offline');
    b.ui.say(MSG.offline, true);
    return;
  }
  resetCounters(b.counters);
  if (run.forcedRestart) return;
  stats.autoRestarts++;
  b.diag('sr-auto-restart', stats.lastError || '');
  b.later(() => {
    if (!live(run)) return;
    try {
      sr.start();
    } catch {
      forceRestart(run, 'start-threw');
    }
  }, RESTART_MS);
}

// The recogniser is aborted and started again after RESTART_MS; one that will not start again
// is replaced by a new one in the same session.
function forceRestart(run, reason) {
  if (!live(run)) return;
  const { b, sr } = run;
  b.srStats.restarts++;
  b.srStats.lastRestart = reason;
  b.diag('sr-restart', reason);
  resetCounters(b.counters);
  run.forcedRestart = true;
  try { sr.abort(); } catch { /* not running */ }
  b.later(() => {
    run.forcedRestart = false;
    if (!live(run)) return;
    try {
      sr.start();
    } catch {
      // The instance is wedged ("already started"): replace it.
      sr.onend = null;
      try { sr.stop(); } catch { /* ignore */ }
      b.recognition = null;
      startListening(b, '', run.gen, true);
    }
  }, RESTART_MS);
}

function watchdogTick(run, watchdog) {
  const { b } = run;
  if (!live(run)) {
    b.stopEvery(watchdog);
    if (b.srWatchdog === watchdog) b.srWatchdog = null;
    return;
  }
  const quiet = quietFor(b.srStats, b.now());
  if (quiet <= QUIET_MS) return;
  b.srStats.watchdogFired++;
  const label = b.ui.getLabel();
  if (label === 'on air') b.srStats.onAirWhileDead++;
  b.diag('sr-watchdog', { quietForMs: quiet, label });
  b.ui.setLabel('reconnecting…');
  forceRestart(run, 'watchdog');
}
