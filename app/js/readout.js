// The session readout under the transport: elapsed time, words per minute while
// voice tracking, and time left; refreshed once a second for the page's life.

import { $, state, settings } from './page-state.js';
import { spkPosAtOrAfter, matcherIdx, matcherWords } from './voice/matcher-words.js';
import { addSample, elapsedMs, readoutValues } from './reader/session-figures.js';
import { popupAlive } from './reader-window.js';

let timer = null;

/** A new script: no samples, no accumulated time, and a running session restarts its clock. */
export function resetSessionFigures() {
  state.samples = [];
  state.activeMs = 0;
  state.startedAt = state.running ? Date.now() : 0;
}

// The spoken position of the current word: stage directions are not read aloud.
function spokenPos(idx) {
  return state.words === matcherWords ? spkPosAtOrAfter(idx, matcherIdx) : idx;
}
function spokenCount() {
  return state.words === matcherWords ? matcherIdx.length : state.words.length;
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
export function readoutTick() {
  if (!controlViewActive()) return;
  const now = Date.now();
  const elapsed = elapsedMs(state.activeMs, state.startedAt, state.running, now);
  let voice = null;
  let auto = null;
  if (state.running && state.mode === 'voice') {
    const pos = spokenPos(state.currentIdx);
    addSample(state.samples, now, pos);
    voice = { samples: state.samples, spokenLeft: spokenCount() - pos };
  } else if (state.running && state.mode === 'auto' && popupAlive()) {
    const el = state.scrollEl;
    auto = { range: el.scrollHeight - el.clientHeight, top: el.scrollTop, speed: settings.speed };
  }
  paint(readoutValues({ elapsed, voice, auto }));
}

export function startReadout() {
  if (timer) return;
  timer = setInterval(readoutTick, 1000);
}
