// The page's follower: the voice engine's decisions wired to the reader (its
// visibility, highlight, progress and jumps) and to the resync chip.

import { state } from './page-state.js';
import { createFollower } from './voice/follower.js';
import { setFollowerRecoveryReset } from './voice/matcher-words.js';
import { popupAlive } from './reader-window.js';
import { renderHighlight } from './reader-script.js';
import { jumpToCurrent, lastVisibleIdx, setCurrent, updateProgress } from './reader-motion.js';
import { showResyncHint } from './resync-chip.js';

let diagSink = () => {};

/** Where diagnostics events go (the voice diagnostics ring, when it exists). */
export function setFollowerDiag(fn) {
  diagSink = typeof fn === 'function' ? fn : () => {};
}

export const follower = createFollower({
  state,
  now: () => Date.now(),
  readerOpen: () => popupAlive(),
  lastVisibleIdx: () => lastVisibleIdx(),
  chipAllowed: () => state.mode === 'voice' && state.running,
  onMove: (m) => {
    renderHighlight(m.highlight);
    updateProgress();
  },
  onHint: (h) => showResyncHint(h),
  diag: (kind, d) => diagSink(kind, d),
  setCurrent: (idx) => setCurrent(idx),
  jumpToCurrent: () => jumpToCurrent(state.mode !== 'voice'),
});

setFollowerRecoveryReset((t) => follower.resetFollowerRecovery(t));
