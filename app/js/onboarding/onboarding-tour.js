// First-run setup of the desktop program: a welcome, then seven steps that walk through the
// workspace's real controls by pressing its own buttons, the way a user would. The welcome
// may sit over the sign-in screen (it only asks the user to sign in); the steps run only over
// a signed-in workspace: while the sign-in screen shows, none of them is on screen and
// nothing of the setup opens the microphone, the camera or writes a script.
// Does nothing in an ordinary browser (no desktop layer there).
import { desktopHandle, whenParsed } from '../shell/desktop-host.js';
import { launchEmail, readRecord, resumeStep } from './onboarding-record.js';
import { TOTAL } from './onboarding-texts.js';
import { command, createRun, enter, suspend, whenSignedIn, workspaceSignedIn } from './onboarding-run.js';
import { currentTitle, pressNext } from './onboarding-cards.js';
import { showWelcome, stepAccount } from './steps-welcome.js';
import { stepCamera, stepMicrophone } from './steps-media.js';
import { stepLibrary, stepOverlayWindow, stepSettings } from './steps-workspace.js';
import { stepPractice } from './step-practice.js';
import { byId } from './workspace-controls.js';

const ARGS_MS = 15000;
const LIST_WAIT_MS = 100;
const LIST_WAITS = 61;

const STEPS = [stepAccount, stepMicrophone, stepCamera, stepLibrary, stepSettings, stepOverlayWindow, stepPractice];

// Watches only the sign-in screen (and the body until the screen exists), never the whole
// document: the prompter changes styles on every frame.
function watchAuthScreen(run) {
  if (typeof MutationObserver !== 'function' || !document.body) return;
  let watched = null;
  const screenObserver = new MutationObserver(() => check());
  const check = () => {
    const s = byId('kv-auth');
    if (s && s !== watched) {
      watched = s;
      screenObserver.observe(s, { attributes: true, attributeFilter: ['hidden', 'style'] });
    }
    suspend(run);
  };
  new MutationObserver(check).observe(document.body, { childList: true });
  check();
}

// The test surface of the onboarding self-test.
function testSurface(run) {
  const D = run.D;
  return {
    total: TOTAL,
    start(opts = {}) {
      if (opts.user) {
        D.testUser = opts.user;
        if (!D.user) D.user = opts.user;
      }
      const at = typeof opts.step === 'number' ? Math.max(0, Math.min(TOTAL - 1, opts.step)) : -1;
      if (at < 0) enter(run, -1);
      else whenSignedIn(run, () => enter(run, at));
    },
    next: () => pressNext(run),
    step: () => (run.idx === null ? -1 : run.idx),
    title: () => currentTitle(run),
  };
}

// Where the launch starts the setup, once the workspace's script list is there (or has been
// waited for long enough).
function begin(run, args) {
  const email = launchEmail(args);
  if (email !== null) run.D.testUser = { email };
  const at = resumeStep(readRecord(), args, TOTAL);
  if (at === null) return;
  let waits = 0;
  const waitList = () => {
    if (!byId('scriptList') && waits < LIST_WAITS) {
      waits += 1;
      setTimeout(waitList, LIST_WAIT_MS);
      return;
    }
    if (at < 0) enter(run, -1);
    else whenSignedIn(run, () => enter(run, at));
  };
  waitList();
}

function launchArgs() {
  return new Promise((resolve) => {
    setTimeout(() => resolve(null), ARGS_MS);
    command('launch_args').then(resolve);
  });
}

export function startOnboardingTour() {
  const D = desktopHandle();
  if (!D) return;
  const run = createRun(D, { steps: STEPS, welcome: showWelcome });
  window.addEventListener('kv-desktop-signin', () => workspaceSignedIn(run));
  D.startOnboarding = () => enter(run, -1);
  D.onboarding = testSurface(run);
  launchArgs().then((a) => {
    D.launchArgs = Array.isArray(a) ? a : [];
    whenParsed(() => {
      watchAuthScreen(run);
      begin(run, D.launchArgs);
    });
  });
}
