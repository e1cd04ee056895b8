// Each settings control bound to its field: painted from `settings` at start (and
// when a setup or restore replaces them), and on change the field is typed,
// clamped and applied at once. Painting never fires a control's events, so a
// slider's snapping cannot alter a value being painted.

import { $ } from '../dom/page-elements.js';
import { settings, setSetting, saveSettings } from './live-settings.js';
import {
  SLIDERS, SWITCHES, TOGGLES, SELECTS, WEIGHT, TEXT_SIZE_STEP,
  cueChoice, nudgedTextSize, selectValue, timedFromParts, timedParts,
} from './binding-rules.js';

/** The class "on", and for switches the checked state and the state word, together. */
function paintSwitch(el, on) {
  if (!el) return;
  el.classList.toggle('on', Boolean(on));
  if (el.getAttribute('role') === 'switch') {
    el.setAttribute('aria-checked', String(Boolean(on)));
    const word = el.querySelector('.sw-state');
    if (word) word.textContent = on ? 'On' : 'Off';
  } else {
    el.setAttribute('aria-pressed', String(Boolean(on)));
  }
}

// A readout says what the slider's number box does not (a unit, a word); a bare number would
// only repeat the box, so it is kept out of sight.
function showReadout(o, text) {
  if (!o) return;
  o.textContent = text;
  o.hidden = text.trim() !== '' && Number.isFinite(Number(text));
}

function paintSlider({ id, out, field, format }) {
  const ctl = $(id);
  if (ctl) ctl.value = String(settings[field]);
  showReadout($(out), format(settings[field]));
}

function paintCue() {
  const n = cueChoice(settings.cueSecs);
  const seg = $('cueSeg');
  if (seg) {
    for (const b of seg.querySelectorAll('button[data-secs]')) {
      const on = Number(b.dataset.secs) === n;
      b.classList.toggle('on', on);
      b.setAttribute('aria-pressed', String(on));
    }
  }
  const slider = $('cueDuration');
  if (slider) slider.value = String(n);
}

function paintTimed() {
  const { min, sec } = timedParts(settings.timedSecs);
  const m = $('timedMin');
  const s = $('timedSec');
  if (m && document.activeElement !== m) m.value = String(min);
  if (s && document.activeElement !== s) s.value = String(sec);
  const row = $('timedRow');
  if (row) row.hidden = !settings.timedOn;
}

/** Every control shows what `settings` holds now. */
export function paintControls() {
  for (const b of SLIDERS) paintSlider(b);
  for (const { id, field } of [...SWITCHES, ...TOGGLES]) paintSwitch($(id), settings[field]);
  for (const { id, field } of SELECTS) {
    const sel = $(id);
    if (sel) sel.value = settings[field];
  }
  const weight = $(WEIGHT.id);
  if (weight) weight.value = String(settings.textWeight);
  paintCue();
  paintTimed();
}

function on(id, type, fn) {
  const el = $(id);
  if (el) el.addEventListener(type, fn);
  return el;
}

export function bindSettingsControls({ apply, onCameraMirror = () => {}, onVoiceNotice = () => {} }) {
  for (const b of SLIDERS) {
    on(b.id, 'input', (ev) => {
      setSetting(b.field, ev.target.value);
      showReadout($(b.out), b.format(settings[b.field]));
      apply();
    });
  }
  for (const { id, field, after } of SWITCHES) {
    on(id, 'click', (ev) => {
      setSetting(field, !settings[field]);
      paintSwitch(ev.currentTarget, settings[field]);
      if (after === 'timed') paintTimed();
      apply();
    });
  }
  for (const { id, field } of TOGGLES) {
    on(id, 'click', (ev) => {
      setSetting(field, !settings[field]);
      paintSwitch(ev.currentTarget, settings[field]);
      apply();
      onCameraMirror();
    });
  }
  for (const b of SELECTS) {
    on(b.id, 'change', (ev) => {
      setSetting(b.field, selectValue(b, ev.target.value, settings[b.field]));
      ev.target.value = settings[b.field];
      apply();
    });
  }
  const weight = (ev) => {
    setSetting(WEIGHT.field, Number(ev.target.value));
    apply();
  };
  on(WEIGHT.id, 'change', weight);
  on(WEIGHT.id, 'input', weight);

  const nudge = (delta) => {
    const fs = $('fsCtl');
    if (!fs) return;
    fs.value = String(nudgedTextSize(fs.value, delta));
    fs.dispatchEvent(new Event('input', { bubbles: true }));
  };
  on('fsMinus', 'click', () => nudge(-TEXT_SIZE_STEP));
  on('fsPlus', 'click', () => nudge(TEXT_SIZE_STEP));

  // The pre-roll is read when a run starts; it changes nothing on screen.
  on('cueSeg', 'click', (ev) => {
    const b = ev.target.closest('button[data-secs]');
    if (!b) return;
    setSetting('cueSecs', Number(b.dataset.secs));
    paintCue();
    saveSettings();
  });
  on('cueDuration', 'input', (ev) => {
    setSetting('cueSecs', ev.target.value);
    paintCue();
    saveSettings();
  });

  const timed = () => {
    setSetting('timedSecs', timedFromParts($('timedMin')?.value, $('timedSec')?.value));
    const { min, sec } = timedParts(settings.timedSecs);
    $('timedMin').value = String(min);
    $('timedSec').value = String(sec);
    saveSettings();
  };
  on('timedMin', 'input', timed);
  on('timedSec', 'input', timed);

  on('voiceNoticeShow', 'click', () => onVoiceNotice());
  paintControls();
}
