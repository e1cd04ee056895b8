// Choosing a place by hand: the cue picker, the previous and next cue, and a click on a
// word in either twin, each while the reader is open.

import { $ } from '../dom/page-elements.js';
import { say } from '../shell/page-status.js';
import { cueTarget } from './cues.js';
import { runMode } from './run-state.js';
import { popupAlive } from './window-view.js';
import { cueList } from './script-view.js';
import { jumpToCurrent, resumeFollower, setCurrent } from './motion-view.js';

// The follower's current word's index, given once as the cue picker is bound.
let currentIndex = null;

const NO_CUES_TEXT = 'This script has no headings to jump between. Add headings in the editor to make cue points.';

export function jumpCue(direction) {
  if (!popupAlive()) return;
  const cues = cueList();
  if (!cues.length) {
    say(NO_CUES_TEXT);
    return;
  }
  const c = cueTarget(cues, currentIndex(), direction);
  if (!c) return;
  setCurrent(c.index);
  jumpToCurrent(false);
}

/** The cue picker: choosing a cue goes there and resets the picker. `currentIndex()` the follower's current word. */
export function bindCuePicker({ currentIndex: indexOf }) {
  currentIndex = indexOf;
  const sel = $('cueSel');
  if (!sel) return;
  sel.addEventListener('change', () => {
    const v = sel.value;
    if (v !== '' && popupAlive()) {
      setCurrent(Number(v));
      jumpToCurrent(false);
    }
    sel.selectedIndex = 0;
  });
}

/** A click on a word in either twin chooses it while the reader is open. */
export function wordClick(ev) {
  if (!popupAlive()) return;
  const t = ev.target;
  const el = t && t.closest ? t.closest('[data-i]') : null;
  if (!el) return;
  const i = Number(el.dataset.i);
  if (!Number.isInteger(i)) return;
  setCurrent(i);
  resumeFollower();
  if (runMode() !== 'voice') jumpToCurrent(false);
}
