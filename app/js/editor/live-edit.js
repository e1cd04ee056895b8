// A saved edit of the script being read, applied to the open reader in place: the
// same session goes on (its elapsed time kept) and the cue stays on the reader's
// place in the text. The one seam between the editor and the reader.

import { state } from '../page-state.js';
import { popupAlive } from '../reader-window.js';
import { buildScript } from '../reader-script.js';
import { jumpToCurrent, restoreReaderPosition } from '../reader-motion.js';
import { follower } from '../reader-follower.js';
import * as matcher from '../voice/matcher-words.js';
import { liveEditCue } from './editor-core.js';

/** The script shown in the reader, or null when none is. */
export function readerScript() {
  return popupAlive() && state.activeScript ? state.activeScript : null;
}

function sameItem(a, b) {
  return Boolean(a && b && (a === b || (a.id != null && a.id === b.id)));
}

/** Rebuilds the open reader from a saved item; false when the reader shows another script. */
export function rebuildLiveEdit(item) {
  if (!popupAlive() || !sameItem(state.activeScript, item)) return false;
  const oldWords = state.words;
  const oldIndex = state.currentIdx;
  const finished = oldWords.length > 0 && follower.followerFinished();
  const { activeMs, startedAt } = state;

  buildScript(item);
  state.activeMs = activeMs;
  state.startedAt = startedAt;

  const cue = liveEditCue({
    oldWords, oldIndex, finished,
    newWords: state.words,
    // Read after the build: the spoken positions belong to the new words.
    spokenIdx: matcher.matcherIdx,
    reanchorIndex: matcher.reanchorIndex,
    spkPosAtOrAfter: matcher.spkPosAtOrAfter,
  });
  if (state.words.length) restoreReaderPosition(cue.index, cue.finished);
  jumpToCurrent(true);
  return true;
}
