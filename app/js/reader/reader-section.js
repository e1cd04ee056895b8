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
import {
  attachPreviewInput, attachReaderInput, cancelReanchor, initMotion, motionState, resyncToCandidate,
  startFollower, startSyncLoop, stopFollower, stopSyncLoop, wakeFollower,
} from './motion-view.js';
import { initScriptLoader } from './script-loader.js';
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

function addTestHook({ follower, currentIndex }) {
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
 * reader and which stops the camera (see bindTransport), `pageFollower` the page's follower (see
 * createPageFollower) its views read and move, `style()` what applies the reading settings to a
 * reader as it opens.
 */
export function initReader({ voice, recording, pageFollower, style }) {
  const { follower, currentIndex } = pageFollower;
  initReaderWindow({ style });
  initMotion(pageFollower);
  initScriptLoader(pageFollower);
  // What may move a resting reader: a run or mode change, a new eye line or lead.
  onRunChange(wakeFollower);
  onSettingsSaved(wakeFollower);
  onReaderOpen(readerOpened);
  onReaderClose(readerClosing);
  bindLayoutAnchor();
  const previewText = $('previewText');
  if (previewText) previewText.addEventListener('click', wordClick);
  attachPreviewInput();
  bindCuePicker({ currentIndex });
  bindTransport({ voice, recording, follower, currentIndex });
  onCountdownChange((pending) => {
    const go = $('goBtn');
    if (go) go.textContent = pending ? 'Cancel countdown' : goLabel();
  });
  bindResyncChip(() => resyncToCandidate());
  bindGamepad();
  startReadout({ currentIndex });
  addTestHook({ follower, currentIndex });
}

export { popupAlive };
