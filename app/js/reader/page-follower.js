// The page's follower: the voice engine's decisions wired to the reader (its
// visibility, highlight, progress and jumps) and to the resync chip. The follower owns
// the reading position (the current word, the heard words, the speaking rate).

import { createFollower } from '../voice/follower/speech-follower.js';
import { isRunning, runMode } from './run-state.js';
import { popupAlive } from './window-view.js';
import { renderHighlight } from './script-view.js';
import { showResyncHint } from './resync-chip-view.js';

/**
 * Builds the page's follower. `motion` the reader motion's moves ({ lastVisibleIdx, setCurrent,
 * jumpToCurrent(instant), updateProgress, wake }: wake runs a resting motion again), `diag(kind,
 * detail)` where diagnostics events go (the voice diagnostics ring). Answers `follower`, the
 * current word's index `currentIndex()`, the measured speaking rate `speakingRate()` (words a
 * second) and `followScript(record)`, which hands it a new script record.
 */
export function createPageFollower({ motion, diag }) {
  // The script record the follower reads (see followScript).
  let script = { words: [], spokenIdx: [] };
  const follower = createFollower({
    now: () => Date.now(),
    readerOpen: () => popupAlive(),
    lastVisibleIdx: () => motion.lastVisibleIdx(),
    chipAllowed: () => runMode() === 'voice' && isRunning(),
    matcherIdx: () => script.spokenIdx,
    onMove: (m) => {
      renderHighlight(m.highlight);
      motion.updateProgress();
      motion.wake();
    },
    onHint: (h) => showResyncHint(h),
    diag: (kind, d) => diag(kind, d),
    setCurrent: (idx) => motion.setCurrent(idx),
    jumpToCurrent: () => motion.jumpToCurrent(runMode() !== 'voice'),
  });

  // Whatever the voice delivers may move the eye line (a result carries the pace on even where it
  // moves no word): a resting motion runs again.
  for (const name of ['advanceWith', 'paceHeard', 'paceResult']) {
    const deliver = follower[name];
    follower[name] = (...args) => {
      const r = deliver(...args);
      motion.wake();
      return r;
    };
  }

  return {
    follower,
    currentIndex: () => follower.state.currentIdx,
    speakingRate: () => follower.state.wpsEst,
    /** A new script record ({words, spokenIdx}): the follower reads it from the first word, with nothing heard. */
    followScript: (record) => {
      script = record;
      follower.scriptBuilt(record.words);
    },
  };
}
