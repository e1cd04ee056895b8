// A saved edit of the script being read, applied to the open reader in place: the
// same session goes on (its elapsed time kept) and the cue stays on the reader's
// place in the text. The one seam between the editor and the reader.

import { popupAlive } from '../reader/window-view.js';
import { currentScript } from '../reader/script-view.js';
import { loadScript } from '../reader/script-loader.js';
import { jumpToCurrent, restoreReaderPosition } from '../reader/motion-view.js';
import { restoreRunTime, runTime } from '../reader/run-state.js';
import { reanchorIndex, spkPosAtOrAfter } from '../voice/words/matcher-words.js';
import { liveEditCue } from './editor-core.js';

/** The library item shown in the reader, or null when none is. */
export function readerScript() {
  return popupAlive() ? currentScript().item : null;
}

function sameItem(a, b) {
  return Boolean(a && b && (a === b || (a.id != null && a.id === b.id)));
}

/**
 * The live edit over the page's follower (`follower`, and `currentIndex()` its current word):
 * answers `rebuildLiveEdit(item)`, which rebuilds the open reader from a saved item and answers
 * false when the reader shows another script.
 */
export function createLiveEdit({ follower, currentIndex }) {
  return { rebuildLiveEdit: (item) => rebuildLiveEdit(item, { follower, currentIndex }) };
}

function rebuildLiveEdit(item, { follower, currentIndex }) {
  const before = currentScript();
  if (!popupAlive() || !sameItem(before.item, item)) return false;
  const oldIndex = currentIndex();
  const finished = before.words.length > 0 && follower.followerFinished();
  const time = runTime();

  // Building a script starts its session figures over; this is the same session.
  const record = loadScript(item);
  restoreRunTime(time);

  const cue = liveEditCue({
    oldWords: before.words, oldIndex, finished,
    newWords: record.words, spokenIdx: record.spokenIdx,
    reanchorIndex, spkPosAtOrAfter,
  });
  if (record.words.length) restoreReaderPosition(cue.index, cue.finished);
  jumpToCurrent(true);
  return true;
}
