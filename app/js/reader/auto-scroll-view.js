// Auto mode: scrolls the reader at the set speed, or at the speed that finishes the
// script in the chosen time, looping or stopping at the end.

import { $ } from '../dom/page-elements.js';
import { settings, setSpeed } from '../settings/live-settings.js';
import { createAutoScroll } from './motion.js';
import { END_SLACK_PX, REANCHOR_EVERY_MS, SPEED_MAX, SPEED_MIN, timedSpeed } from './session-figures.js';
import { isRunning } from './run-state.js';
import { createTimedRun } from './timed-run.js';
import { popupAlive, readerScroller, readerWindow } from './window-view.js';
import { chooseLastWord, markOwnScroll, reanchorRolling, rollingDrifted, rollingEndTop, setCurrent } from './motion-view.js';
import { syncNumericPairs } from '../settings/numeric-twins-view.js';

const scroller = createAutoScroll();
const timedRun = createTimedRun();
let autoRaf = null;
let autoWin = null;
let rolling = false;

/** A jump, Restart or another script: the next timed Play gets the whole duration. */
export function forgetTimedRun() {
  timedRun.forget();
}

function applyTimedSpeed() {
  if (!settings.timedOn || !popupAlive()) {
    timedRun.forget();
    return;
  }
  const el = readerScroller();
  const r = timedSpeed({
    remainingPx: rollingEndTop() - el.scrollTop,
    timedSecs: settings.timedSecs,
    spentMs: timedRun.begin(Date.now(), el.scrollTop, settings.timedSecs),
  });
  if (!r) return;
  const speed = setSpeed(r.speed, { min: SPEED_MIN, max: SPEED_MAX });
  const ctl = $('speedCtl');
  const out = $('speedOut');
  if (ctl) ctl.value = String(r.slider);
  if (out) out.textContent = `${speed} px/s`;
  // The slider's number field shows what the slider now holds, as after a drag.
  syncNumericPairs();
}

function cancelAutoFrame() {
  if (autoRaf && autoWin) {
    try {
      autoWin.cancelAnimationFrame(autoRaf);
    } catch {
      // window gone
    }
  }
  autoRaf = null;
  autoWin = null;
}

export function stopAutoFrame() {
  cancelAutoFrame();
  scroller.reset();
  if (rolling) timedRun.end(Date.now(), popupAlive() ? readerScroller().scrollTop : -1);
  rolling = false;
}

/**
 * Starts rolling the open reader. run.begin() starts the session (the transport's),
 * run.end() ends it at the end of the script when it does not loop.
 */
export function startAuto(run) {
  if (!popupAlive() || isRunning()) return;
  applyTimedSpeed();
  run.begin();
  roll(run);
}

/** A running Auto session goes on in the reader opened again (its window was closed under it). */
export function continueAuto(run) {
  if (!popupAlive() || !isRunning() || rolling) return;
  applyTimedSpeed();
  roll(run);
}

function roll(run) {
  scroller.reset();
  rolling = true;
  const win = readerWindow();
  autoWin = win;
  let acc = 0;
  let prevT = null;
  let ownTop = null;
  const tick = (t) => {
    autoRaf = null;
    if (!isRunning() || !popupAlive()) return;
    const el = readerScroller();
    if (ownTop !== null && Math.abs(el.scrollTop - ownTop) > 1) timedRun.moved();
    const next = scroller.step(t, el.scrollTop, Number(settings.speed) || 0);
    if (next !== null) {
      acc += Math.max(0, t - prevT);
      el.scrollTop = next;
      scroller.stored(el.scrollTop);
      markOwnScroll();
      if (acc > REANCHOR_EVERY_MS || rollingDrifted()) {
        acc = 0;
        reanchorRolling();
      }
      if (el.scrollTop >= rollingEndTop() - END_SLACK_PX) {
        if (settings.loop) {
          el.scrollTop = 0;
          markOwnScroll();
          scroller.reset();
          setCurrent(0);
          timedRun.moved();
        } else {
          chooseLastWord();
          run.end();
          return;
        }
      }
    }
    prevT = t;
    ownTop = el.scrollTop;
    autoRaf = win.requestAnimationFrame(tick);
  };
  autoRaf = win.requestAnimationFrame(tick);
}
