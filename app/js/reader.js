// The reader section of the workspace: wires the reader window, the script, the
// motion, the transport, auto-scroll, the countdown, the readout, the resync chip
// and the game controller, and adds the reader's members to the test hook.

import { $, devFlag, settings, state } from './page-state.js';
import { onReaderClose, onReaderOpen, popupAlive } from './reader-window.js';
import { bindCuePicker, wordClick } from './reader-script.js';
import { follower } from './reader-follower.js';
import {
  attachPreviewInput, attachReaderInput, motionState, startFollower, startSyncLoop, stopFollower, stopSyncLoop,
} from './reader-motion.js';
import { bindTransport, goLabel, handleKeys, setMode, openReaderFor } from './transport.js';
import { onCountdownChange, withCue } from './countdown.js';
import { stopAutoFrame } from './auto-scroll.js';
import { startReadout } from './readout.js';
import { bindResyncChip } from './resync-chip.js';
import { bindGamepad } from './gamepad.js';

function readerOpened(win, doc) {
  doc.addEventListener('click', wordClick);
  doc.addEventListener('keydown', handleKeys);
  attachReaderInput(doc, state.scrollEl);
  startFollower();
  startSyncLoop();
}

function readerClosing() {
  if (state.scrollDebounce) clearTimeout(state.scrollDebounce);
  state.scrollDebounce = null;
  stopFollower();
  stopAutoFrame();
  stopSyncLoop();
}

function addTestHook() {
  if (!devFlag) return;
  const hook = (globalThis.__KV_TEST__ = globalThis.__KV_TEST__ || {});
  Object.assign(hook, {
    advance: (words, quick = false) => follower.advanceWith(Array.isArray(words) ? words : String(words).split(/\s+/).filter(Boolean), quick),
    followerCandidate: () => follower.followerCandidate(),
    normAt: (i) => (state.words[i] ? state.words[i].norm : null),
    state: () => ({
      currentIdx: state.currentIdx,
      words: state.words.length,
      spoken: follower.matcherIdx().length,
      currentRaw: state.words[state.currentIdx] ? state.words[state.currentIdx].raw : null,
      currentParen: Boolean(state.words[state.currentIdx] && state.words[state.currentIdx].paren),
    }),
    cue: (fn) => withCue(fn),
    motion: () => motionState(),
    setMode: (m) => setMode(m),
    openReader: (item) => openReaderFor(item),
    settings,
  });
  Object.defineProperty(hook, 'readerDoc', { get: () => state.pdoc, configurable: true, enumerable: true });
}

export function initReader() {
  onReaderOpen(readerOpened);
  onReaderClose(readerClosing);
  const previewText = $('previewText');
  if (previewText) previewText.addEventListener('click', wordClick);
  attachPreviewInput();
  bindCuePicker();
  bindTransport();
  onCountdownChange((pending) => {
    const go = $('goBtn');
    if (go) go.textContent = pending ? 'Cancel countdown' : goLabel();
  });
  bindResyncChip(() => follower.acceptFollowerCandidate());
  bindGamepad();
  startReadout();
  addTestHook();
}

export { popupAlive };
