// The voice notice on the workspace page: the first-use dialog that says where the audio goes
// before anything listens, the engine and fallback chosen in it, and where Basic cannot run, the
// engines offered without it. Its rules without a page are in voice-input.js.

import { $, micState, micLabel } from '../dom/page-elements.js';
import { store } from '../shell/store.js';
import { say } from '../shell/page-status.js';
import { saveSettings, setSetting, settings } from '../settings/live-settings.js';
import { VOICE_NOTICE_VERSION, cloudAudioText } from './voice-notice-text.js';
import { NOTICE_KEY, NOT_STARTED, needsCloudOnly, noticeAcceptLabel, noticeSettings, noticeShown } from './voice-input.js';

function noticeAcked(n) {
  return n.acceptedHere || store.get(NOTICE_KEY, null) === VOICE_NOTICE_VERSION;
}

function noticeRefused() {
  if (micState) micState.classList.remove('listening', 'reconnecting');
  if (micLabel) micLabel.textContent = 'standby';
  say(NOT_STARTED);
}

// The engine and fallback chosen in the notice are the saved preference; the settings
// panel's selects show them too.
function keepNoticeChoices(n, engineChoice, fallbackChoice) {
  const chosen = noticeSettings(engineChoice ? engineChoice.value : undefined, fallbackChoice ? fallbackChoice.value : undefined);
  for (const [key, value] of Object.entries(chosen)) setSetting(key, value);
  const engineSel = $('engineSel');
  if (engineSel) engineSel.value = settings.engine;
  const fallbackSel = $('fallbackSel');
  if (fallbackSel) fallbackSel.value = settings.proFallback;
  n.applySettings();
  saveSettings();
  n.chosen();
}

// Where Basic cannot run it is offered nowhere: not as an engine, not as the fallback, and the
// notice does not describe it.
function offerOnlyEnginesThatRun(n) {
  if (n.basicRuns()) return;
  // Auto and Basic both mean the cloud engine here, and a failure can only stop.
  if (needsCloudOnly(settings)) {
    setSetting('engine', 'deepgram');
    setSetting('proFallback', 'never');
    saveSettings();
  }
  for (const id of ['engineSel', 'voiceNoticeEngine']) {
    const sel = $(id);
    if (!sel) continue;
    for (const opt of [...sel.options]) if (opt.value !== 'deepgram') opt.remove();
    sel.value = 'deepgram';
  }
  for (const id of ['fallbackSel', 'voiceNoticeFallback']) {
    const sel = $(id);
    if (!sel) continue;
    for (const opt of [...sel.options]) if (opt.value === 'basic') opt.remove();
    sel.value = 'never';
  }
  const basicText = $('voiceNoticeBasic');
  if (basicText) basicText.hidden = true;
  const help = document.querySelector('#grp-fallback .help-btn');
  if (help) help.dataset.help = 'What happens when Sorrindel Pro cannot be reached: voice tracking stops and says why.';
}

// Shows the first-use notice unless the current version was accepted; answers the choice.
function ensureNotice(n, { force = false } = {}) {
  if (!force && noticeAcked(n)) return Promise.resolve(true);
  if (n.open) return n.open;
  const dialog = $('voiceNotice');
  const accept = $('voiceNoticeAccept');
  const cancel = $('voiceNoticeCancel');
  if (!dialog || !accept || !cancel || typeof dialog.showModal !== 'function') return Promise.resolve(false);
  const engineChoice = $('voiceNoticeEngine');
  const fallbackChoice = $('voiceNoticeFallback');
  offerOnlyEnginesThatRun(n);
  const shown = noticeShown(settings, n.basicRuns());
  if (engineChoice) engineChoice.value = shown.engine;
  if (fallbackChoice) fallbackChoice.value = shown.fallback;
  const cloudText = $('voiceNoticePro');
  const local = cloudAudioText(settings.deepgramUrl);
  if (cloudText && local) cloudText.textContent = local;
  accept.textContent = noticeAcceptLabel(force, noticeAcked(n));
  n.open = new Promise((resolve) => {
    const finish = (ok) => {
      accept.removeEventListener('click', onAccept);
      cancel.removeEventListener('click', onCancel);
      dialog.removeEventListener('close', onClose);
      if (dialog.open) dialog.close();
      n.open = null;
      if (ok) {
        keepNoticeChoices(n, engineChoice, fallbackChoice);
        n.acceptedHere = true;
        store.set(NOTICE_KEY, VOICE_NOTICE_VERSION);
      }
      resolve(ok);
    };
    const onAccept = () => finish(true);
    const onCancel = () => finish(false);
    const onClose = () => finish(false);
    accept.addEventListener('click', onAccept);
    cancel.addEventListener('click', onCancel);
    dialog.addEventListener('close', onClose);
    try {
      window.focus();
      dialog.showModal();
    } catch {
      finish(false);
    }
  });
  return n.open;
}

/**
 * The page's voice notice: `basicRuns()` whether the Basic engine runs here, `applySettings()`
 * what applies the choices made in it, `chosen()` what else follows them (the mode controls).
 */
export function createVoiceNotice({ basicRuns, applySettings, chosen }) {
  const n = { basicRuns, applySettings, chosen, acceptedHere: false, open: null };
  return {
    acked: () => noticeAcked(n),
    refused: noticeRefused,
    ensure: (opts) => ensureNotice(n, opts),
    offerOnlyEnginesThatRun: () => offerOnlyEnginesThatRun(n),
  };
}
