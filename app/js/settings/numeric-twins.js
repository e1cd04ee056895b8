// The rules of a slider's number field, without a page: what its labels say, which keyboard
// it asks for, which typed text is a number the slider may take, and when leaving the field
// must commit it.

export function twinLabels(label) {
  return { slider: `${label} slider`, value: `${label} value` };
}

export function inputModeFor(step) {
  return Number(step) < 1 ? 'decimal' : 'numeric';
}

// The text handed to the slider while typing, or null while it is not (yet) a number.
export function typedNumber(text) {
  return text === '' || !Number.isFinite(Number(text)) ? null : text;
}

// The text a committed field hands to the slider (which then clamps and snaps), or null.
export function committedNumber(text) {
  const n = Number(text);
  return text !== '' && Number.isFinite(n) ? String(n) : null;
}

// Leaving the field commits when its text is not what was last shown or what the slider holds.
export function commitOnLeave(text, shown, sliderValue) {
  return text !== shown || text !== sliderValue;
}

// The cue field shows whole seconds.
export function cueFieldText(cueSecs) {
  return String(Math.trunc(Number(cueSecs) || 0));
}
