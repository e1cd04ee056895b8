// The rules of the recording controls on the workspace page, without a page: the record
// button's text and whether it works in each phase, what a click on it does, and the values
// the section hands on. recording-section-view.js puts them on the page.

// How long a take saved in memory stays downloadable.
export const MEMORY_DOWNLOAD_RELEASE_MS = 30000;

const BUTTON_TEXT = Object.freeze({ idle: 'Start recording', starting: 'Preparing…', recording: 'Stop & save', saving: 'Saving…' });

// The record button in a phase; before a take it needs a camera picture.
export function recordButton(phase, hasCamera) {
  return {
    text: BUTTON_TEXT[phase],
    disabled: (phase !== 'idle' && phase !== 'recording') || (phase === 'idle' && !hasCamera),
  };
}

// 'start', 'stop' or null (the take is being prepared or saved).
export function recordButtonAction(phase) {
  if (phase === 'recording') return 'stop';
  if (phase === 'idle') return 'start';
  return null;
}

// Whether the camera list names a camera (and not only "Off"); the values of its options.
export function hasNamedCamera(values) {
  return values.some((v) => v);
}

export function scriptNameOf(item) {
  return item && typeof item.name === 'string' ? item.name : '';
}

// The delays (ms) a developer adds to the takes database's open and close: none below zero.
export function storageDelays(openMs, closeMs) {
  return { open: Math.max(0, Number(openMs) || 0), close: Math.max(0, Number(closeMs) || 0) };
}
