// Which engine a Listen starts, the single pending voice start, the fallback from the cloud
// engine to Basic (or a plain stop), and the engine badge texts. DOM-free.

export const ENGINES = ['auto', 'deepgram', 'browser'];
export const FALLBACK_SETTING_LABEL = 'If Sorrindel Pro is unavailable';

export const SELECT_MSG = Object.freeze({
  unavailable: 'Sorrindel Pro is unavailable.',
  switched: 'Switched to Basic voice recognition.',
  noBasic: 'Basic voice recognition is unavailable in this browser. Open Orlavoce in Chrome, Edge or Safari, or use manual scrolling.',
  // The desktop program has no browser speech engine: a failed start simply stops.
  stopped: 'Voice tracking stopped. Press Listen to try again, or scroll manually.',
  noBasicHere: 'Basic voice recognition does not exist on this computer. Choose Sorrindel Pro under Customize › Microphone & camera, or scroll manually.',
  refused: `Fallback to Basic is turned off, so no audio was sent to your browser's speech service. Press Listen to try again, scroll manually, or change "${FALLBACK_SETTING_LABEL}" in Settings → Voice.`,
});

const MODE_NAMES = { instant: 'Instant', quick: 'Quick', thinking: 'Thinking' };
const MODE_TITLES = {
  instant: 'Instant mode — moves on every recognized word',
  quick: 'Quick mode — follows early recognition results sooner',
  thinking: 'Thinking mode — waits for more reliable recognition before moving',
};
const modeOf = (m) => (m === 'instant' || m === 'quick' ? m : 'thinking');

// {className, text, title} of the active engine's badge.
export function engineBadge(engine, mode) {
  if (engine === 'browser') return { className: 'active eng-browser', text: 'Browser', title: 'Using browser speech engine (Google/Microsoft)' };
  const m = modeOf(mode);
  return { className: 'active eng-' + engine, text: `Sorrindel Pro · ${MODE_NAMES[m]} ✓`, title: MODE_TITLES[m] };
}

// The badge while nothing listens: the selection (Basic is named only where it can run).
export function selectionBadge(engine, mode, basicRuns = true) {
  const title = 'Selected engine; the active engine appears when listening.';
  if (engine === 'browser' && basicRuns) return { className: '', text: 'Basic (browser)', title };
  const name = engine === 'deepgram' || !basicRuns ? 'Sorrindel Pro' : 'Auto: Pro, else Basic';
  return { className: '', text: `${name} · ${MODE_NAMES[modeOf(mode)]}`, title };
}

const TRANSPORT_HINTS = {
  instant: 'Instant moves on every recognized word; Quick and Thinking wait for more certainty.',
  quick: 'Quick follows early results sooner; Thinking waits for confirmed words.',
  thinking: 'Thinking waits for confirmed words; Quick follows early results sooner.',
};
const PANEL_HINTS = {
  instant: 'Moves on every recognized word, as fast as results arrive. The fastest mode, and the most likely to move on a word the recognizer later corrects. You can switch while listening.',
  quick: 'Follows early results sooner. More responsive, but may move on words the recognizer later corrects. You can switch while listening.',
  thinking: 'Waits for words to be confirmed before moving. More cautious tracking, with a little extra delay. You can switch while listening.',
};

// What the two tracking-mode selects and their hints show for the chosen engine and mode.
export function modeControls(engine, mode) {
  const m = modeOf(mode);
  if (engine === 'browser') {
    return {
      mode: m,
      disabled: true,
      transportHint: 'Basic uses browser recognition; Instant, Quick and Thinking apply to Pro.',
      panelHint: 'Choose Sorrindel Pro to use Instant, Quick or Thinking mode.',
    };
  }
  return { mode: m, disabled: false, transportHint: TRANSPORT_HINTS[m], panelHint: PANEL_HINTS[m] };
}

// A chosen tracking mode as it is stored.
export const storedMode = modeOf;

// The reason without the sentence that promises Basic, for a user who turned the fallback off.
export function withoutBasicPromise(reason) {
  return String(reason || '').replace(/\s*Basic voice recognition works meanwhile[^.]*\./g, '').trim();
}

/**
 * deps: settings() {engine, proFallback}, cloud {startDeepgram(gen), stopWhisper()},
 * basic {available(), startListening(message, gen), stopRecognition()}, noticeAccepted(),
 * ensureNotice(), noticeRefused(), session {running(), setRunning(on)},
 * ui {setLabel, say, setGo, setListening, setReconnecting, clearBadge}, diagEvent, desktop() (true in
 * the desktop program, which has no browser speech engine to fall back to).
 */
export function createEngineSelect(deps) {
  const ui = deps.ui;
  const diag = deps.diagEvent || (() => {});
  const desktop = deps.desktop || (() => false);
  let voiceGen = 0;
  let voiceStarting = null;

  function fallbackToBasic(reason, gen = voiceGen) {
    if (gen !== voiceGen) return;
    deps.cloud.stopWhisper();
    deps.session.setRunning(false);
    ui.setListening(false);
    ui.setReconnecting(false);
    ui.clearBadge();
    const text = String(reason || '').trim();
    if (!deps.basic.available() && desktop()) {
      const left = withoutBasicPromise(text);
      ui.setLabel('voice tracking stopped');
      ui.setGo('Listen');
      ui.say(`${left ? left + ' ' : ''}${SELECT_MSG.stopped}`, true);
      return;
    }
    if (deps.settings().proFallback === 'never') {
      const left = withoutBasicPromise(text);
      ui.setLabel('voice tracking stopped');
      ui.setGo('Listen');
      ui.say(`${left ? left + ' ' : SELECT_MSG.unavailable + ' '}${SELECT_MSG.refused}`, true);
      diag('fallback-refused');
      return;
    }
    if (!deps.basic.available()) {
      ui.setLabel('voice tracking unavailable');
      ui.setGo('Listen');
      ui.say(`${text ? text + ' ' : ''}${SELECT_MSG.noBasic}`, true);
      return;
    }
    deps.basic.startListening(`${text ? text + ' ' : ''}${SELECT_MSG.switched}`, gen);
  }

  async function work(gen) {
    const engine = deps.settings().engine;
    if (engine === 'browser') {
      if (!deps.basic.available()) {
        ui.setLabel('voice tracking unavailable');
        ui.setGo('Listen');
        ui.say(desktop() ? SELECT_MSG.noBasicHere : SELECT_MSG.noBasic, true);
        return;
      }
      await deps.basic.startListening('', gen);
      return;
    }
    ui.setLabel('connecting…');
    ui.setGo('Cancel');
    const res = await deps.cloud.startDeepgram(gen);
    if (res.ok || gen !== voiceGen || !deps.noticeAccepted()) return;
    fallbackToBasic(res.reason || SELECT_MSG.unavailable, gen);
  }

  async function startVoice() {
    if (voiceStarting) return voiceStarting;
    if (deps.session.running()) return undefined;
    if (!deps.noticeAccepted()) {
      const ok = await deps.ensureNotice();
      if (!ok) {
        deps.noticeRefused();
        return undefined;
      }
    }
    if (voiceStarting) return voiceStarting;
    if (deps.session.running()) return undefined;
    const gen = ++voiceGen;
    const pending = work(gen).finally(() => {
      if (voiceStarting === pending) voiceStarting = null;
    });
    voiceStarting = pending;
    return pending;
  }

  // The transport stop: every start in flight loses ownership and both engines stop.
  function stop() {
    voiceGen++;
    voiceStarting = null;
    deps.basic.stopRecognition();
    deps.cloud.stopWhisper();
  }

  return {
    startVoice,
    fallbackToBasic,
    stop,
    get voiceGen() { return voiceGen; },
    get starting() { return voiceStarting; },
  };
}
