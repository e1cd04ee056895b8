// Ends everything live in the workspace, in a safe order, before the page's account changes:
// above all a take being recorded is stopped the proper way and waited for until it is saved.
// Clock and timers are passed in so tests drive the bound directly.
import { signOutSteps } from './sign-out.js';

export const TEARDOWN_MS = 30000;
export const HOOK_TEARDOWN_MS = 4500;
const SAVE_POLL_MS = 100;
// Pairing and the camera bridge end through the network: wait for them at most this long.
const PIECE_WAIT_MS = 3000;

function settleWithin(run, ms, setTimer, clearTimer) {
  return new Promise((resolve) => {
    const timer = setTimer(resolve, ms);
    let started;
    try {
      started = Promise.resolve(run());
    } catch (err) {
      started = Promise.reject(err);
    }
    started
      .catch(() => {})
      .then(() => {
        clearTimer(timer);
        resolve();
      });
  });
}

export function createSessionTeardown(deps = {}) {
  const part = deps.part || (() => null);
  const now = deps.now || (() => Date.now());
  const setTimer = deps.setTimeout || ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = deps.clearTimeout || ((h) => clearTimeout(h));
  const stopTransport = deps.stopTransport || (() => {});
  const releaseMic = deps.releaseMic || (() => {});
  const diagEvent = deps.diagEvent || (() => {});
  const log = deps.log || ((...a) => console.error(...a));

  // A local step that throws must not keep the later steps (the recording above all) from running.
  function step(name, fn) {
    try {
      return fn();
    } catch (err) {
      log(`teardown: ${name} failed`, err);
      return undefined;
    }
  }

  const sleep = (ms) => new Promise((resolve) => setTimer(resolve, ms));

  function phaseOf(recorder) {
    if (!recorder || typeof recorder.phase !== 'function') return 'idle';
    return step('recording phase', () => recorder.phase()) || 'idle';
  }

  async function teardownSession(bound = TEARDOWN_MS) {
    const limit = Number.isFinite(bound) && bound >= 0 ? bound : TEARDOWN_MS;

    step('import', () => part('import')?.cancel?.());

    const pairing = part('pairing');
    const pairingEnd = pairing && typeof pairing.end === 'function'
      ? settleWithin(() => pairing.end(), PIECE_WAIT_MS, setTimer, clearTimer)
      : Promise.resolve();

    step('record studio', () => part('studio')?.close?.());
    step('transport', () => stopTransport());

    const recorder = part('recorder');
    const startPhase = phaseOf(recorder);
    const tookPlace = startPhase !== 'idle';
    if (startPhase === 'starting' || startPhase === 'recording') step('recording stop', () => recorder.stop());

    const waitStart = now();
    while (phaseOf(recorder) !== 'idle' && now() - waitStart < limit) {
      await sleep(Math.min(SAVE_POLL_MS, Math.max(1, limit - (now() - waitStart))));
    }

    const recordingSaved = phaseOf(recorder) === 'idle';
    let recordingError = '';
    if (tookPlace && recordingSaved && typeof recorder.failure === 'function') {
      recordingError = String(step('recording failure', () => recorder.failure()) || '');
    }

    // While a take is still being saved the recorder draws on the camera.
    if (recordingSaved) step('camera', () => part('camera')?.stop?.());
    step('microphone', () => releaseMic());

    const bridge = part('bridgePreview');
    if (bridge && typeof bridge.end === 'function') {
      await settleWithin(() => bridge.end(), PIECE_WAIT_MS, setTimer, clearTimer);
    }
    await pairingEnd;

    step('diagnostics', () => diagEvent('session-teardown', { recordingSaved, recordingFailed: recordingError !== '' }));
    return { recordingSaved, recordingError };
  }

  return { teardownSession };
}

// Makes the teardown the sign-out's first step and, with a shorter bound, one of its hooks (after
// the library's own), and runs it on the "kv-teardown" event of a native shell.
export function installSessionTeardown(win, teardownSession, steps = signOutSteps) {
  steps.setTeardown((bound = TEARDOWN_MS) => teardownSession(bound));
  win.addEventListener('kv-teardown', () => {
    teardownSession(TEARDOWN_MS).catch(() => {});
  });
  steps.addHook(() => teardownSession(HOOK_TEARDOWN_MS));
}
