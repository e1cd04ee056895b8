// What follows a sign-in that the account service accepted: the workspace for a confirmed
// address, the confirmation screen for one not yet confirmed; and the terms an account made
// here has just agreed to, kept as the app bar's terms notice keeps them.
import { store } from '../shell/store.js';
import { keepLegalNoticeDismissed } from '../shell/app-bar.js';
import { hideScreen } from './auth-screen.js';
import { showUnverified } from './confirm-screen.js';

/** Hides the screen and tells the page who signed in (null: offline on the stored key). */
export function signIn(gate, user) {
  hideScreen(gate.screen);
  gate.D.user = user || null;
  window.dispatchEvent(new CustomEvent('kv-desktop-signin', { detail: gate.D.user }));
  window.dispatchEvent(new Event('focus'));
}

/** A device login's reply: a key is held now. */
export function acceptLogin(gate, reply) {
  gate.D.signedIn = true;
  if (reply && reply.mail === false) gate.noMail = true;
  if (!reply || reply.emailVerified !== true) showUnverified(gate, reply && reply.email);
  else signIn(gate, reply);
}

/** An account made in this page has agreed to the current terms: their notice need not show. */
export function rememberAgreedTerms(gate, revision) {
  if (!gate.agreedNow || typeof revision !== 'string' || !revision) return;
  const notice = document.getElementById('legalNotice');
  // A storage that refuses only makes the notice show once, which is harmless.
  keepLegalNoticeDismissed(store, revision, notice ? notice.getAttribute('data-notice-copy') || '' : '');
}
