// The check whether this machine is signed in: the key the host holds (auth_load), then the
// account service's word on it. force: from the confirmation screen or reloadAccount, where an
// unreachable service is said rather than opening the workspace offline.
import { TEXT } from './auth-replies.js';
import { api, forgetKey, loadKey } from './auth-calls.js';
import { msg, showLoading } from './auth-screen.js';
import { showForm } from './sign-in-forms.js';
import { showUnverified } from './confirm-screen.js';
import { rememberAgreedTerms, signIn } from './signed-in.js';

function signedOutHere(gate, text) {
  return forgetKey().then(() => {
    gate.D.signedIn = false;
    gate.D.user = null;
    showForm(gate, 'signin', '');
    if (text) msg(gate.screen, text, false);
  });
}

function checkUser(gate) {
  return api('/api/auth/me').then((me) => {
    // A 2xx answer that is not an object (a captive portal's page) tells nothing.
    if (!me || typeof me !== 'object') throw new Error(TEXT.unreachable);
    const user = me.user;
    // No user: the key is dead at the service.
    if (!user || typeof user !== 'object') return signedOutHere(gate, '');
    if (me.mail === false) gate.noMail = true;
    rememberAgreedTerms(gate, me.legal && me.legal.revision);
    if (user.emailVerified === false) showUnverified(gate, user.email);
    else signIn(gate, user);
  });
}

export function check(gate, force) {
  showLoading(gate.screen);
  let keyHeld = false;
  return loadKey().then((r) => {
    if (!r || !r.signedIn) {
      gate.D.signedIn = false;
      showForm(gate, 'signin', '');
      if (r && r.keychainError && !r.removalPending) msg(gate.screen, TEXT.keychain, false);
      return;
    }
    gate.D.signedIn = true;
    keyHeld = true;
    return checkUser(gate);
  }).catch((e) => {
    const status = e && e.status;
    // The service refused the key: revoked elsewhere, password changed, account suspended.
    if (keyHeld && (status === 401 || status === 403)) return signedOutHere(gate, TEXT.refused);
    // Offline on the strength of the stored key.
    if (keyHeld && !force) {
      signIn(gate, null);
      return;
    }
    showForm(gate, 'signin', '');
    msg(gate.screen, e && e.keychain ? TEXT.keychain : TEXT.unreachable, false);
  });
}
