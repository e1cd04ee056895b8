// Auto mode: scrolls the reader at the set speed, or at the speed that finishes the
// script in the chosen time, looping or stopping at the end.

import { $, settings, state } from './page-state.js';
import { createAutoScroll } from './reader/motion.js';
import { END_SLACK_PX, REANCHOR_EVERY_MS, timedSpeed } from './reader/session-figures.js';
import { popupAlive } from './reader-window.js';
import { markOwnScroll, reanchorToEyeline, setCurrent } from './reader-motion.js';
import { beginRun, stopTransport } from './transport.js';

const scroller = createAutoScroll();

export function applyTimedSpeed() {
  if (!settings.timedOn || !popupAlive()) return;
  const el = state.scrollEl;
  const r = timedSpeed({
    remainingPx: el.scrollHeight - el.clientHeight - el.scrollTop,
    timedSecs: settings.timedSecs,
    spentMs: state.activeMs,
  });
  if (!r) return;
  settings.speed = r.speed;
  const ctl = $('speedCtl');
  const out = $('speedOut');
  if (ctl) ctl.value = String(r.slider);
  if (out) out.textContent = `${r.speed} px/s`;
}

function cancelAutoFrame() {
  if (state.autoRaf && state.pwin) {
    try {
      state.pwin.cancelAnimationFrame(state.autoRaf);
    } catch {
      // window gone
    }
  }
  state.autoRaf = null;
}

export function stopAutoFrame() {
  cancelAutoFrame();
  scroller.reset();
}

export function startAuto() {
  if (!popupAlive() || state.running) return;
  applyTimedSpeed();
  beginRun('rolling');
  scroller.reset();
  const win = state.pwin;
  let acc = 0;
  let prevT = null;
  const tick = (t) => {
    state.autoRaf = null;
    if (!state.running || !popupAlive()) return;
    const el = state.scrollEl;
    const next = scroller.step(t, el.scrollTop, Number(settings.speed) || 0);
    if (next !== null) {
      acc += Math.max(0, t - prevT);
      el.scrollTop = next;
      scroller.stored(el.scrollTop);
      markOwnScroll();
      if (acc > REANCHOR_EVERY_MS) {
        acc = 0;
        reanchorToEyeline();
      }
      const range = el.scrollHeight - el.clientHeight;
      if (el.scrollTop >= range - END_SLACK_PX) {
        if (settings.loop) {
          el.scrollTop = 0;
          markOwnScroll();
          scroller.reset();
          setCurrent(0);
        } else {
          stopTransport();
          return;
        }
      }
    }
    prevT = t;
    state.autoRaf = win.requestAnimationFrame(tick);
  };
  state.autoRaf = win.requestAnimationFrame(tick);
}
