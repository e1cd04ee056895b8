// The reader section of the workspace: wires the reader frame, the script, the
// motion, the transport, auto-scroll, the countdown, the readout, the resync chip
// and the game controller, and adds the reader's members to the test hook.

import { $ } from '../dom/page-elements.js';
import { devFlag } from '../shell/dev-flag.js';
import { onSettingsSaved, settings } from '../settings/live-settings.js';
import { addTestHooks } from '../shell/desktop-host.js';
import { initReaderWindow, onReaderClose, onReaderOpen, popupAlive, readerDocument, readerScroller } from './window-view.js';
import { currentScript } from './script-view.js';
import { bindCuePicker, wordClick } from './cue-picker-view.js';
import { currentIndex, follower, initFollower } from './page-follower.js';
import {
  attachPreviewInput, attachReaderInput, cancelReanchor, jumpToCurrent, lastVisibleIdx, motionState, resyncToCandidate,
  setCurrent, startFollower, startSyncLoop, stopFollower, stopSyncLoop, updateProgress, wakeFollower,
} from './motion-view.js';
import { onRunChange } from './run-state.js';
import { bindTransport, goLabel, handleKeys, setMode, openReaderFor } from './transport-view.js';
import { onCountdownChange, withCue } from './countdown-view.js';
import { stopAutoFrame } from './auto-scroll-view.js';
import { startReadout } from './readout-view.js';
import { bindResyncChip } from './resync-chip-view.js';
import { bindGamepad } from './gamepad-view.js';
import { bindLayoutAnchor } from './layout-anchor-view.js';

function readerOpened(win, doc) {
  doc.addEventListener('click', wordClick);
  doc.addEventListener('keydown', handleKeys);
  attachReaderInput(doc, readerScroller());
  startFollower();
  startSyncLoop();
}

function readerClosing() {
  cancelReanchor();
  stopFollower();
  stopAutoFrame();
  stopSyncLoop();
}

function addTestHook() {
  if (!devFlag) return;
  addTestHooks({
    advance: (words, quick = false) => follower.advanceWith(Array.isArray(words) ? words : String(words).split(/\s+/).filter(Boolean), quick),
    followerCandidate: () => follower.followerCandidate(),
    normAt: (i) => (currentScript().words[i] ? currentScript().words[i].norm : null),
    state: () => {
      const { words } = currentScript();
      const w = words[currentIndex()];
      return {
        currentIdx: currentIndex(),
        words: words.length,
        spoken: follower.matcherIdx().length,
        currentRaw: w ? w.raw : null,
        currentParen: Boolean(w && w.paren),
      };
    },
    cue: (fn) => withCue(fn),
    motion: () => motionState(),
    setMode: (m) => setMode(m),
    openReader: (item) => openReaderFor(item),
    settings,
    get readerDoc() {
      return readerDocument();
    },
  });
}

/**
 * Starts the reader section with what it uses from the other sections: `voice` the record the
 * transport calls to listen and stop, `recording` the one it asks whether a take holds the
 * reader and which stops the camera (see bindTransport), `diag` where the follower's
 * diagnostics events go, `style()` what applies the reading settings to a reader as it opens.
 */
export function initReader({ voice, recording, diag, style } = {}) {
  initReaderWindow({ style });
  initFollower({ motion: { lastVisibleIdx, setCurrent, jumpToCurrent, updateProgress, wake: wakeFollower }, diag });
  // What may move a resting reader: a run or mode change, a new eye line or lead.
  onRunChange(wakeFollower);
  onSettingsSaved(wakeFollower);
  onReaderOpen(readerOpened);
  onReaderClose(readerClosing);
  bindLayoutAnchor();
  const previewText = $('previewText');
  if (previewText) previewText.addEventListener('click', wordClick);
  attachPreviewInput();
  bindCuePicker();
  bindTransport({ voice, recording });
  onCountdownChange((pending) => {
    const go = $('goBtn');
    if (go) go.textContent = pending ? 'Cancel countdown' : goLabel();
  });
  bindResyncChip(() => resyncToCandidate());
  bindGamepad();
  startReadout();
  addTestHook();
}

export { popupAlive };
