// The countdown over the reader before a session starts.

import { settings } from '../settings/live-settings.js';
import { countdownSecs } from './session-figures.js';
import { popupAlive, readerDocument } from './window-view.js';

let cuePending = false;
let cueGeneration = 0;
let timer = null;
let labelHook = () => {};

export const countdownPending = () => cuePending;

/** fn(pending) updates the Go button when a countdown starts or ends. */
export function onCountdownChange(fn) {
  labelHook = fn;
}

function cdEl() {
  const doc = readerDocument();
  return doc ? doc.getElementById('cd') : null;
}

function hide() {
  const cd = cdEl();
  if (cd) {
    cd.style.display = 'none';
    cd.textContent = '';
  }
}

/** Runs start after the countdown (at once without one or with the reader closed). */
export function withCue(start) {
  let count = countdownSecs(settings.cueSecs);
  if (count === 0 || !popupAlive()) {
    start();
    return;
  }
  const gen = ++cueGeneration;
  cuePending = true;
  labelHook(true);
  const cd = cdEl();
  if (cd) {
    cd.textContent = String(count);
    cd.style.display = 'flex';
  }
  const tick = () => {
    if (gen !== cueGeneration) return;
    count -= 1;
    if (count <= 0) {
      timer = null;
      cuePending = false;
      hide();
      labelHook(false);
      start();
      return;
    }
    const el = cdEl();
    if (el) el.textContent = String(count);
    timer = setTimeout(tick, 1000);
  };
  timer = setTimeout(tick, 1000);
}

/** Cancels a pending countdown: a tick already scheduled does nothing. */
export function cancelCountdown() {
  cueGeneration++;
  if (timer) clearTimeout(timer);
  timer = null;
  cuePending = false;
  hide();
}
