// The welcome before sign-in, and step 1, the account.
import { el } from '../dom/el.js';
import { TEXT } from './onboarding-texts.js';
import { diag, enter, leaveWelcome, onCleanup, whenSignedIn } from './onboarding-run.js';
import { frame, stepCard } from './onboarding-cards.js';
import { modalShown } from './onboarding-layers.js';
import { rich } from './rich-text.js';

function signIn(run) {
  const already = Boolean(run.D.user) || run.D.signedIn === true;
  leaveWelcome(run);
  if (!already) diag(run, 'welcome-done');
  // Step 1 once someone is signed in: at once when they are, else when the sign-in screen
  // lets the workspace through.
  whenSignedIn(run, () => enter(run, 0));
}

export function showWelcome(run) {
  const primary = frame(run, 'Welcome', TEXT.welcomeTitle, [el('p', { text: TEXT.welcomeBody }), el('p', { text: TEXT.welcomeSignIn })], {
    next: 'Sign in',
    noSkip: true,
    onNext: () => signIn(run),
    onLater: () => leaveWelcome(run),
  });
  // The sign-in form under the card focuses its own field as it shows: the card is what the
  // keyboard works while it is up.
  const keep = (e) => {
    if (modalShown(run.layers) && !run.layers.modal.contains(e.target)) primary.focus();
  };
  document.addEventListener('focusin', keep);
  onCleanup(run, () => document.removeEventListener('focusin', keep));
  primary.focus();
}

export function stepAccount(run) {
  const D = run.D;
  const who = D.user && D.user.email ? D.user.email : D.testUser && D.testUser.email ? D.testUser.email : '';
  const body = [];
  if (who) body.push(el('div', { className: 'kv-ob-who' }, [el('span', { text: 'Signed in as' }), el('b', { text: String(who) })]));
  body.push(rich('p', 'Your account and <b>Sign out</b> live under <b>Account</b> in the top bar and in the application menu.'));
  stepCard(run, 'You’re signed in.', body, { noSkip: true });
}
