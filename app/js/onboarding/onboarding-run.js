// The run of the setup: which step is showing, what that step must undo when it ends, what is
// waiting for a signed-in workspace, and the moves between steps. One record per page; every
// operation that changes it is here. The steps themselves are handed in (steps[i](run, i) and
// welcome(run)), so this module knows none of them.
import { invoke as hostInvoke } from '../shell/desktop-host.js';
import { writeRecord } from './onboarding-record.js';
import { VERSION } from '../build-facts.js';
import { TOTAL, counterText } from './onboarding-texts.js';
import { clearPointing, createLayers, hideModal } from './onboarding-layers.js';
import { authScreenShown } from './workspace-controls.js';

export function createRun(D, { steps, welcome }) {
  return {
    D,
    steps,
    welcome,
    idx: null, // null: not running; -1: the welcome; 0..6: a step
    cleanups: [],
    pending: null, // what to show once the workspace is signed in
    workspaceOpen: false, // the sign-in screen has let the workspace through on this page
    layers: createLayers(),
  };
}

// Setup goes on without what a command could not tell it.
export function command(cmd, args) {
  return hostInvoke(cmd, args).catch(() => null);
}

export function diag(run, action, extra) {
  const fields = { action };
  if (run.idx !== null && run.idx >= 0) {
    fields.step = run.idx + 1;
    fields.of = TOTAL;
  }
  Object.assign(fields, extra || {});
  command('diag_event', { event: 'onboarding', fields });
}

export function counterLine(run) {
  return counterText(run.idx);
}

/** Whether step i is still the one showing (an await may have outlived it). */
export function stillOn(run, i) {
  return run.idx === i;
}

/** fn runs when the current step ends. */
export function onCleanup(run, fn) {
  run.cleanups.push(fn);
}

export function signedInWorkspace(run) {
  return run.workspaceOpen && run.D.signedIn === true && !authScreenShown();
}

/** Shows fn's screen now when the workspace is signed in, otherwise once it is. */
export function whenSignedIn(run, fn) {
  if (signedInWorkspace(run)) {
    run.pending = null;
    fn();
  } else {
    run.pending = fn;
  }
}

/** The sign-in screen let the workspace through: what was waiting for it shows. */
export function workspaceSignedIn(run) {
  run.workspaceOpen = true;
  setTimeout(() => {
    if (run.pending && signedInWorkspace(run)) {
      const fn = run.pending;
      run.pending = null;
      fn();
    }
  }, 0);
}

/**
 * The sign-in screen came back over the workspace: everything of the setup goes, and the run
 * continues where it was once someone is signed in again.
 */
export function suspend(run) {
  if (run.idx === null || run.idx < 0 || signedInWorkspace(run)) return;
  const at = run.idx;
  endStep(run);
  hideModal(run.layers);
  run.idx = null;
  run.pending = () => enter(run, at);
}

/** Takes down the callouts and runs the step's clean-ups, ignoring their failures. */
function endStep(run) {
  clearPointing(run.layers);
  const list = run.cleanups;
  run.cleanups = [];
  for (const fn of list) {
    try {
      fn();
    } catch {
      // a clean-up that fails leaves nothing the next step needs
    }
  }
}

export function enter(run, i) {
  endStep(run);
  if (i < 0) {
    run.pending = null;
    run.idx = -1;
    run.welcome(run);
    return;
  }
  if (!signedInWorkspace(run)) {
    run.idx = null;
    hideModal(run.layers);
    run.pending = () => enter(run, i);
    return;
  }
  run.idx = i;
  diag(run, 'step-shown');
  run.steps[i](run, i);
}

export function next(run) {
  if (run.idx === null) return;
  endStep(run);
  const to = run.idx + 1;
  if (to >= TOTAL) {
    finish(run);
    return;
  }
  writeRecord({ step: to, done: false, signedIn: true });
  enter(run, to);
}

export function skip(run) {
  diag(run, 'skipped');
  next(run);
}

export function pause(run) {
  endStep(run);
  writeRecord({ step: Math.max(0, run.idx), done: false, signedIn: true });
  hideModal(run.layers);
  diag(run, 'paused');
  run.idx = null;
}

function finish(run) {
  endStep(run);
  run.idx = TOTAL;
  writeRecord({ step: TOTAL, done: true, version: VERSION });
  hideModal(run.layers);
  diag(run, 'finished');
  run.idx = null;
}

/** Leaves the welcome for the sign-in screen under it: the keyboard goes there too. */
export function leaveWelcome(run) {
  endStep(run);
  writeRecord({ step: 0, done: false, signedIn: false });
  hideModal(run.layers);
  run.idx = null;
  const field = document.getElementById('kv-a-email');
  if (field && authScreenShown()) field.focus();
}
