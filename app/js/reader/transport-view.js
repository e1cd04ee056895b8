// Transport controls: the launch button, Pop out / Read here, Back, Go, Restart,
// the mode segment, Focus, the keyboard shortcuts and nudge.

import { $, micLabel, micState } from '../dom/page-elements.js';
import { say } from '../shell/page-status.js';
import { keyAction, TEXT_STEP } from './keys.js';
import { JUMP_SUPPRESS_MS, NUDGE_PAUSE_MS } from './motion.js';
import { isRunning, restoreRunTime, runMode, runTime, setRunMode, startRun, stopRun } from './run-state.js';
import {
  closeReader, isInOverlay, openPrompterWindow, popupAlive, readerScroller, readerWindow, setInOverlay,
} from './window-view.js';
import { currentScript, nothingPrepared, prepareScript } from './script-view.js';
import { loadScript } from './script-loader.js';
import {
  holdReanchor, jumpToCurrent, markOwnScroll, pauseFollower, restoreReaderPosition, resyncToCandidate, setCurrent,
  resetFollowPosition, takeHandMove,
} from './motion-view.js';
import { jumpCue } from './cue-picker-view.js';
import { resetSessionFigures } from './readout-view.js';
import { cancelCountdown, countdownPending, withCue } from './countdown-view.js';
import { continueAuto, forgetTimedRun, startAuto, stopAutoFrame } from './auto-scroll-view.js';

const RECORDING_BUSY_TEXT = 'Stop and save your recording before leaving the reader.';

// The voice start (engine choice, notice, microphone) and stop, and the recording check and
// camera stop, given as the transport is bound (bindTransport); until then Listen runs the
// session alone and no take holds the reader.
let voice = {
  start: () => withCue(() => beginRun('listening')),
  connecting: () => false,
  stop: () => {},
  releaseMic: () => {},
  fillMics: () => {},
  clearBadge: () => {
    const badge = $('engineBadge');
    if (badge) badge.textContent = '';
  },
};
let recording = { busy: () => false, stopCamera: () => {} };
// The page's follower and its current word's index, given once as the transport is bound.
let follower = null;
let currentIndex = null;

export function goLabel() {
  if (runMode() === 'auto') return 'Play';
  if (runMode() === 'voice') return 'Listen';
  return 'Manual';
}

function setGo(text) {
  const go = $('goBtn');
  if (go) go.textContent = text;
}

/** A run begins: the tally shows it and the Go button pauses. */
export function beginRun(label) {
  startRun(Date.now());
  window.dispatchEvent(new Event('kv-session-start'));
  if (micState) micState.classList.add('listening');
  if (micLabel) micLabel.textContent = label;
  setGo('Pause');
}

export function stopTransport() {
  cancelCountdown();
  stopRun(Date.now());
  try {
    voice.stop();
  } catch (err) {
    console.error(err);
  }
  follower.resetFollowerRecovery(0);
  stopAutoFrame();
  if (micState) micState.classList.remove('listening');
  if (micLabel) micLabel.textContent = 'standby';
  voice.clearBadge();
  setGo(goLabel());
}

// An Auto run: it begins as a run of the transport and ends it at the end of a script that does not loop.
const autoRun = { begin: () => beginRun('rolling'), end: () => stopTransport() };

export function go() {
  if (isRunning() || countdownPending() || voice.connecting()) {
    stopTransport();
    return;
  }
  if (runMode() === 'voice') voice.start();
  else if (runMode() === 'auto') withCue(() => startAuto(autoRun));
}

export function restart() {
  if (!popupAlive()) return;
  setCurrent(0);
  forgetTimedRun();
  resetFollowPosition();
  resetSessionFigures();
  holdReanchor(JUMP_SUPPRESS_MS);
  readerScroller().scrollTop = 0;
  markOwnScroll();
}

function applyModeVisibility() {
  for (const el of document.querySelectorAll('[data-modes]')) {
    el.hidden = !String(el.dataset.modes).split(/\s+/).includes(runMode());
  }
}

export function setMode(mode) {
  stopTransport();
  const now = setRunMode(mode);
  const seg = $('modeSeg');
  if (seg) {
    for (const b of seg.querySelectorAll('button[data-mode]')) b.classList.toggle('on', b.dataset.mode === now);
  }
  const goBtn = $('goBtn');
  if (goBtn) goBtn.disabled = now === 'off';
  applyModeVisibility();
  stopTransport();
}

function setFocus(on) {
  document.body.classList.toggle('focus-workspace', on);
  if (on) closeInspector();
  const btn = $('focusBtn');
  if (btn) {
    btn.setAttribute('aria-pressed', String(on));
    btn.textContent = on ? 'Exit focus' : 'Focus';
  }
}

function inspectorOpen() {
  const cv = $('controlView');
  return Boolean(cv && cv.classList.contains('inspector-open'));
}

function closeInspector() {
  if (!inspectorOpen()) return;
  const close = $('closeInspector');
  if (close) close.click();
  const cv = $('controlView');
  if (cv) cv.classList.remove('inspector-open');
}

function showControlView(on) {
  const cv = $('controlView');
  const lib = $('libraryView');
  if (cv) cv.classList.toggle('active', on);
  if (lib) lib.hidden = on;
}

/** Opens the reader for a library item; false when no reader frame could be opened. */
// Stops the making of the records of a long script being opened, if one is.
let stopPreparing = null;

// A long script's records are made first, in tasks of their own; meanwhile the reader holds the
// item with no words (its name shows), so nothing runs over the script shown before and an edit
// opens the item itself.
function openScript(item) {
  if (stopPreparing) stopPreparing();
  stopPreparing = prepareScript(item, (prepared) => {
    stopPreparing = null;
    if (popupAlive()) loadScript(item, prepared);
  });
  if (stopPreparing) loadScript(item, nothingPrepared(item));
  else loadScript(item);
}

export function openReaderFor(item) {
  if (!item) return false;
  showControlView(true);
  if (!openPrompterWindow()) {
    showControlView(false);
    return false;
  }
  forgetTimedRun();
  openScript(item);
  try {
    voice.fillMics();
  } catch (err) {
    console.error(err);
  }
  return true;
}

export function reopen() {
  const idx = currentIndex();
  const { item, words } = currentScript();
  const finished = words.length > 0 && follower.followerFinished();
  // The user closed the overlay window: the reader comes back inline and the session
  // (listening or scrolling) goes on there. Pressed with the window open, it stops as ever.
  const keepSession = isInOverlay() && !popupAlive() && isRunning();
  const time = runTime();
  if (!keepSession) stopTransport();
  closeReader();
  setInOverlay(!isInOverlay());
  if (!openPrompterWindow()) {
    setInOverlay(false);
    openPrompterWindow();
  }
  // A script whose records are still being made has no place to keep yet: they are made again
  // for the new reader document.
  if (item && stopPreparing) openScript(item);
  else if (item) {
    loadScript(item);
    if (keepSession) restoreRunTime(time);
    restoreReaderPosition(idx, finished);
    jumpToCurrent(true);
  }
  if (keepSession && runMode() === 'auto') continueAuto(autoRun);
}

export function back() {
  if (recording.busy()) {
    say(RECORDING_BUSY_TEXT, true);
    return;
  }
  try {
    recording.stopCamera();
  } catch (err) {
    console.error(err);
  }
  stopTransport();
  if (stopPreparing) stopPreparing();
  stopPreparing = null;
  try {
    voice.releaseMic();
  } catch (err) {
    console.error(err);
  }
  closeReader();
  showControlView(false);
  setInOverlay(false);
  closeInspector();
  setFocus(false);
  window.dispatchEvent(new Event('kv-library-open'));
}

export function nudge(direction) {
  if (!popupAlive()) return;
  pauseFollower(NUDGE_PAUSE_MS);
  takeHandMove();
  readerScroller().scrollBy({ top: direction * 0.8 * readerWindow().innerHeight, behavior: 'smooth' });
}

function textSize(delta) {
  const fs = $('fsCtl');
  if (!fs) return;
  fs.value = String(Number(fs.value) + delta);
  fs.dispatchEvent(new Event('input', { bubbles: true }));
}

function click(id) {
  const el = $(id);
  if (el) el.click();
}

export function handleKeys(ev) {
  const a = keyAction(ev);
  if (!a) return;
  if (a.prevent) ev.preventDefault();
  switch (a.action) {
    case 'go': click('goBtn'); break;
    case 'textBigger': textSize(TEXT_STEP); break;
    case 'textSmaller': textSize(-TEXT_STEP); break;
    case 'nudgeForward': nudge(1); break;
    case 'nudgeBack': nudge(-1); break;
    case 'restart': click('restartBtn'); break;
    case 'mirror': click('mirrorBtn'); break;
    case 'resync':
      resyncToCandidate();
      jumpToCurrent(true);
      break;
    case 'prevCue': jumpCue(-1); break;
    case 'nextCue': jumpCue(1); break;
    case 'escape':
      if (document.body.classList.contains('focus-workspace')) click('focusBtn');
      else if (inspectorOpen()) closeInspector();
      else click('backBtn');
      break;
    default: break;
  }
}

function editorOpen() {
  const ed = $('editorModal');
  return Boolean(ed && !ed.hidden) || Boolean(document.querySelector('dialog[open]'));
}

// Inputs nothing is typed into: a slider keeps the shortcuts working once it was dragged.
const NON_TEXT_INPUTS = new Set(['range', 'checkbox', 'radio', 'button', 'submit', 'reset', 'color', 'file', 'image']);
// Enter and Space keep activating these when they have focus.
const ACTIVATED_BY_KEYS = 'button, a[href], input[type="checkbox"], input[type="radio"], input[type="button"], input[type="submit"], input[type="reset"], input[type="color"], input[type="file"], input[type="image"]';

/** Whether a key press in the workspace document is a reader shortcut. */
function workspaceKeyAllowed(ev) {
  if (editorOpen()) return false;
  const cv = $('controlView');
  if (!cv || !cv.classList.contains('active')) return false;
  if (ev.defaultPrevented) return false;
  const t = ev.target;
  if (t && t.closest) {
    if (t.closest('select, textarea, [contenteditable=""], [contenteditable="true"]')) return false;
    const input = t.closest('input');
    if (input && !NON_TEXT_INPUTS.has(String(input.type).toLowerCase())) return false;
    if (t.isContentEditable) return false;
    if ((ev.key === 'Enter' || ev.code === 'Space' || ev.key === ' ') && t.closest(ACTIVATED_BY_KEYS)) return false;
  }
  return true;
}

/**
 * Binds the transport's controls and keys. `voice` is the voice side's record the transport
 * calls: { start, connecting, stop, releaseMic, fillMics, clearBadge }; `recording` the
 * recording side's: { busy, stopCamera }. Both are kept as given. `follower` the page's follower
 * and `currentIndex()` its current word's index.
 */
export function bindTransport({ voice: voiceSide, recording: recordingSide, follower: pageFollower, currentIndex: indexOf }) {
  follower = pageFollower;
  currentIndex = indexOf;
  if (voiceSide) voice = voiceSide;
  if (recordingSide) recording = recordingSide;
  const on = (id, fn) => {
    const el = $(id);
    if (el) el.addEventListener('click', fn);
  };
  on('reopenBtn', reopen);
  on('backBtn', back);
  on('goBtn', go);
  on('restartBtn', restart);
  on('focusBtn', () => setFocus(!document.body.classList.contains('focus-workspace')));
  const seg = $('modeSeg');
  if (seg) {
    seg.addEventListener('click', (ev) => {
      const b = ev.target.closest('button[data-mode]');
      if (b) setMode(b.dataset.mode);
    });
    for (const b of seg.querySelectorAll('button[data-mode]')) b.classList.toggle('on', b.dataset.mode === runMode());
  }
  const goBtn = $('goBtn');
  if (goBtn) goBtn.disabled = runMode() === 'off';
  setGo(goLabel());
  applyModeVisibility();
  document.addEventListener('keydown', (ev) => {
    if (workspaceKeyAllowed(ev)) handleKeys(ev);
  });
  window.addEventListener('beforeunload', (ev) => {
    if (recording.busy()) {
      ev.preventDefault();
      ev.returnValue = '';
      return;
    }
    try {
      recording.stopCamera();
      voice.releaseMic();
    } catch (err) {
      console.error(err);
    }
    closeReader();
  });
}
