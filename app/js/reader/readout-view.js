// The session readout under the transport: elapsed time, words per minute while
// voice tracking, and time left; refreshed once a second for the page's life.

import { $ } from '../dom/page-elements.js';
import { settings } from '../settings/live-settings.js';
import { spkPosAtOrAfter } from '../voice/words/matcher-words.js';
import { addSample, elapsedMs, readoutValues } from './session-figures.js';
import { isRunning, resetRunTime, runMode, runTime } from './run-state.js';
import { popupAlive, readerScroller } from './window-view.js';
import { rollingEndTop } from './motion-view.js';

let timer = null;
// The follower's current word's index, given once as the readout starts.
let currentIndex = null;
// Spoken positions over time while voice tracking, for the words per minute.
let samples = [];
// The script record read (its spoken words count for the words per minute and what is left).
let script = { words: [], spokenIdx: [] };

/** A new script record in the reader: its figures start over. */
export function readScript(record) {
  script = record;
  resetSessionFigures();
}

/** A new script or a restart: no samples, no accumulated time, and a running session restarts its clock. */
export function resetSessionFigures() {
  samples = [];
  resetRunTime(Date.now());
}

function controlViewActive() {
  const cv = $('controlView');
  return Boolean(cv && cv.classList.contains('active'));
}

function paint(values) {
  const stats = $('stats');
  if (!stats) return;
  const segs = stats.querySelectorAll('.ro-seg');
  const labels = ['Time', 'WPM', 'Left'];
  const texts = [values.time, values.wpm, values.left];
  if (segs.length !== 3) {
    const made = labels.map((l, i) => {
      const seg = document.createElement('span');
      seg.className = i === 1 ? 'ro-seg hot' : 'ro-seg';
      const a = document.createElement('span');
      a.className = 'ro-l';
      a.textContent = l;
      const b = document.createElement('span');
      b.className = 'ro-v';
      seg.append(a, b);
      return seg;
    });
    stats.replaceChildren(...made);
  }
  stats.querySelectorAll('.ro-seg').forEach((seg, i) => {
    const v = seg.lastElementChild;
    if (v && v.textContent !== texts[i]) v.textContent = texts[i];
  });
}

/** One readout refresh. */
function readoutTick() {
  if (!controlViewActive()) return;
  const now = Date.now();
  const { activeMs, startedAt, running } = runTime();
  const elapsed = elapsedMs(activeMs, startedAt, running, now);
  let voice = null;
  let auto = null;
  if (isRunning() && runMode() === 'voice') {
    // Stage directions are not read aloud: positions and what is left count spoken words.
    const spoken = script.spokenIdx;
    const pos = spkPosAtOrAfter(currentIndex(), spoken);
    addSample(samples, now, pos);
    voice = { samples, spokenLeft: spoken.length - pos };
  } else if (isRunning() && runMode() === 'auto' && popupAlive()) {
    const el = readerScroller();
    // The run ends with the last line at the eye line.
    auto = { range: rollingEndTop(), top: el.scrollTop, speed: settings.speed };
  }
  paint(readoutValues({ elapsed, voice, auto }));
}

/** Starts the readout's refresh; `currentIndex()` the follower's current word, which its voice figures count from. */
export function startReadout({ currentIndex: indexOf }) {
  currentIndex = indexOf;
  if (timer) return;
  timer = setInterval(readoutTick, 1000);
}
