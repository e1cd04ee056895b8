// Sign-in screen and gate of the desktop program. Covers the workspace until this machine holds
// a device key that the account service accepts; runs the sign-in, sign-up and e-mail
// confirmation forms, and the one ordered sign-out every sign-out control uses.
// Does nothing in an ordinary browser (no desktop layer there).
import { desktopHandle, whenParsed } from '../shell/desktop-host.js';
import { signOutSteps as pageSignOutSteps } from '../shell/sign-out.js';
import { launchArgs } from './auth-calls.js';
import { createScreen, holdCover, showLoading } from './auth-screen.js';
import { check } from './account-check.js';
import { showForm } from './sign-in-forms.js';
import { showCarried, signOut } from './ordered-sign-out.js';

/**
 * The gate's one record: the screen, the submission in flight, what the service said of mail,
 * the sign-out in flight. steps: {teardown(bound) → promise of its result or null, hooks() →
 * the sign-out hooks in order}.
 */
function createGate(D, steps) {
  const gate = {
    D,
    steps,
    screen: createScreen(),
    agreedNow: false, // an account was made in this page, its terms agreed to
    noMail: false, // the service cannot send mail: it confirms an address on request
    busy: false,
    submitGen: 0,
    signingOut: null,
    actions: null,
  };
  gate.actions = {
    check: (force) => check(gate, force),
    signOut: () => signOut(gate),
  };
  return gate;
}

function start(gate) {
  whenParsed(() => {
    check(gate, false).catch(() => {}).then(() => showCarried(gate));
  });
}

export function startSignInGate({ signOutSteps } = {}) {
  const D = desktopHandle();
  if (!D) return;
  holdCover();
  const gate = createGate(D, signOutSteps || pageSignOutSteps);
  D.signOut = gate.actions.signOut;
  D.reloadAccount = () => check(gate, true);

  let decided = false;
  // The workspace stays covered while the launch arguments are still being asked for.
  whenParsed(() => { if (!decided && gate.screen.mode === 'hidden') showLoading(gate.screen); });
  launchArgs().then((args) => {
    decided = true;
    if (Array.isArray(args) && args.indexOf('--no-auth') >= 0) {
      whenParsed(() => showForm(gate, 'signin', ''));
      return;
    }
    start(gate);
  }, () => {
    decided = true;
    start(gate);
  });
}
