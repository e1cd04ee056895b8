// The page's follower: the voice engine's decisions wired to the reader (its
// visibility, highlight, progress and jumps) and to the resync chip. The follower owns
// the reading position (the current word, the heard words, the speaking rate).

import { createFollower } from '../voice/follower/speech-follower.js';
import { isRunning, runMode } from './run-state.js';
import { popupAlive } from './window-view.js';
import { renderHighlight } from './script-view.js';
import { showResyncHint } from './resync-chip-view.js';

let diagSink = () => {};
// The script record the follower reads (see followScript).
let script = { words: [], spokenIdx: [] };
// The reader's motion (it builds on the follower), given as the reader section starts. It
// cannot be given at construction: the reader's views (motion, transport, readout, cue picker,
// live edit) read the follower as they are imported, so the follower is made first and the
// motion built on it joins it when the reader section starts.
let motion = {
  lastVisibleIdx: () => script.words.length - 1,
  setCurrent: () => {},
  jumpToCurrent: () => {},
  updateProgress: () => {},
  wake: () => {},
};

/**
 * Wires the follower as the reader section starts: `motion` the motion section's moves
 * ({ lastVisibleIdx, setCurrent, jumpToCurrent(instant), updateProgress, wake }: wake runs a
 * resting motion again), `diag` where diagnostics events go (the voice diagnostics ring).
 */
export function initFollower({ motion: moves, diag } = {}) {
  if (moves) motion = { ...motion, ...moves };
  diagSink = typeof diag === 'function' ? diag : () => {};
}

export const follower = createFollower({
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
  diag: (kind, d) => diagSink(kind, d),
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

/** The current word's index. */
export const currentIndex = () => follower.state.currentIdx;
/** The speaking rate the follower measured, in words a second. */
export const speakingRate = () => follower.state.wpsEst;

/** A new script record ({words, spokenIdx}): the follower reads it from the first word, with nothing heard. */
export function followScript(record) {
  script = record;
  follower.scriptBuilt(record.words);
}
