// The game controller: polled on the main window's animation frames while the
// setting is on; buttons drive Go, nudge and the cues, each once per press.

import { $ } from '../dom/page-elements.js';
import { settings } from '../settings/live-settings.js';
import { padPresses, padStatusText } from './keys.js';
import { nudge } from './transport-view.js';
import { jumpCue } from './cue-picker-view.js';

let prev = {};
let raf = null;

function firstPad() {
  let pads = [];
  try {
    pads = navigator.getGamepads ? Array.from(navigator.getGamepads() || []) : [];
  } catch {
    pads = [];
  }
  return pads.find((p) => p && p.connected !== false) || null;
}

function refreshPadStatus() {
  const el = $('padStatus');
  if (el) el.textContent = padStatusText(Boolean(settings.gamepad), firstPad());
}

function act(action) {
  if (action === 'play') {
    const go = $('goBtn');
    if (go) go.click();
  } else if (action === 'up') nudge(-1);
  else if (action === 'down') nudge(1);
  else if (action === 'prev') jumpCue(-1);
  else if (action === 'next') jumpCue(1);
}

function poll() {
  raf = null;
  if (!settings.gamepad) return;
  const pad = firstPad();
  if (pad && pad.mapping === 'standard') {
    for (const a of padPresses(pad.buttons, prev)) act(a);
  }
  raf = requestAnimationFrame(poll);
}

function startPadPolling() {
  refreshPadStatus();
  if (raf !== null || !settings.gamepad) return;
  raf = requestAnimationFrame(poll);
}

export function bindGamepad() {
  window.addEventListener('gamepadconnected', startPadPolling);
  window.addEventListener('gamepaddisconnected', refreshPadStatus);
  const btn = $('padBtn');
  if (btn) {
    // The settings binding flips the setting on the same click; read it afterwards.
    btn.addEventListener('click', () => {
      setTimeout(() => {
        prev = {};
        startPadPolling();
      }, 0);
    });
  }
  startPadPolling();
}
