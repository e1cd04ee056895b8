// The rules of voice input on the workspace page, without a page: where Basic can run, the
// first-use notice's choices and what they store, and the texts the voice controls show.
// voice-input-view.js wires them to the microphone, the engines and the reader.

import { ENGINES } from './engine-select.js';

export const NOTICE_KEY = 'ov_voice_notice';
export const NOT_STARTED = 'Voice tracking has not started. Nothing was sent. Press Listen to review where audio goes and start.';

// Basic needs the web view's own speech recogniser; the desktop program has none, so there
// it is offered nowhere (a browser without one keeps the choice and says why it cannot start).
export function basicRunsHere(inDesktop, hasRecognizer) {
  return !inDesktop || Boolean(hasRecognizer);
}

export function badgeClassName(className) {
  return ['engine-badge', className].filter(Boolean).join(' ');
}

// What the notice's selects show as it opens.
export function noticeShown(settings, basicRuns) {
  return {
    engine: basicRuns ? settings.engine : 'deepgram',
    fallback: settings.proFallback === 'never' || !basicRuns ? 'never' : 'basic',
  };
}

// The settings the notice's choices store (a select that is missing stores nothing).
export function noticeSettings(engineValue, fallbackValue) {
  const out = {};
  if (engineValue !== undefined && ENGINES.includes(engineValue)) out.engine = engineValue;
  if (fallbackValue !== undefined) out.proFallback = fallbackValue === 'never' ? 'never' : 'basic';
  return out;
}

// Where Basic cannot run, the cloud engine with no fallback is the only choice left.
export function needsCloudOnly(settings) {
  return settings.engine !== 'deepgram' || settings.proFallback !== 'never';
}

export function noticeAcceptLabel(force, accepted) {
  return force && accepted ? 'Save' : 'Start listening';
}

export function copiedText(report) {
  const n = report.split('\n').length;
  return `copied ${n} ${n === 1 ? 'line' : 'lines'}`;
}
