// The reading session's run state: the mode (voice, auto, off), whether a run is going,
// and the time spent running. One per page; changed only through these functions.
// DOM-free.

const MODES = new Set(['voice', 'auto', 'off']);

let mode = 'voice';
let running = false;
let startedAt = 0;
let activeMs = 0;
// Told of every change of mode or of whether a run is going (what rests wakes up on them).
const changeListeners = [];

/** fn() is called after every change of the mode or of the run flag. */
export function onRunChange(fn) {
  changeListeners.push(fn);
}

function changed() {
  for (const fn of changeListeners) fn();
}

export const runMode = () => mode;

/** Sets the mode (anything unknown is voice) and answers it. */
export function setRunMode(next) {
  mode = MODES.has(next) ? next : 'voice';
  changed();
  return mode;
}

export const isRunning = () => running;

/** A run begins at time t. */
export function startRun(t) {
  running = true;
  startedAt = t;
  changed();
}

/** A run ends at time t; its time is added to the time spent. */
export function stopRun(t) {
  if (running) activeMs += Math.max(0, t - startedAt);
  running = false;
  startedAt = 0;
  changed();
}

/**
 * The speech engine's own view of the flag (it starts and fails runs by itself). A run it
 * ends at time t counts as spent, as a stop's does.
 */
export function setRunning(on, t = Date.now()) {
  if (running && !on) {
    stopRun(t);
    return;
  }
  running = Boolean(on);
  changed();
}
export function setStartedAt(t) {
  startedAt = t;
}

/** No time spent yet; a going run counts from t. */
export function resetRunTime(t) {
  activeMs = 0;
  startedAt = running ? t : 0;
}

export const runTime = () => ({ running, startedAt, activeMs });

/** The same session goes on across a rebuild of its script: its time is put back. */
export function restoreRunTime(saved) {
  activeMs = Math.max(0, Number(saved.activeMs) || 0);
  startedAt = running ? Number(saved.startedAt) || 0 : 0;
}
