// The sign-in gate's dealings with the account service and the host, without the screen: its
// texts, the reading of a reply, the deadline every call runs under, and the words for how a
// sign-out went.

export const TEXT = Object.freeze({
  loading: 'Checking your account…',
  enterBoth: 'Enter your email and password.',
  agree: 'Please agree to the Terms of Service and Privacy Policy.',
  wrongPassword: 'Email or password is incorrect.',
  keychain: 'Could not read the saved sign-in from your keyring. Sign in again, or unlock the login keyring in your desktop’s passwords and keys tool and restart Orlavoce.',
  refused: 'This computer was signed out of your account. Sign in again to continue.',
  unreachable: 'Could not reach Orlavoce. Check your connection.',
  noAnswer: 'Orlavoce did not answer in time. Check your connection and try again.',
  mailOff: 'Email is not configured on the server — contact support.',
  mailSent: 'Sent. Check your inbox, and your spam folder.',
  confirmHere: 'Confirm this address',
  confirmedHere: 'Your address is confirmed. Choose “I\'ve confirmed — continue”.',
  stillSaving: 'Your recording is still being saved. Sign out again once it has finished.',
});

export function textOf(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  return String(e);
}

function timedOut() {
  const e = new Error(TEXT.noAnswer);
  e.timedOut = true;
  return e;
}

// Settles with the promise, or rejects with a time-out after ms (onLate sees a late answer).
export function deadline(promise, ms, onLate) {
  return new Promise((resolve, reject) => {
    let over = false;
    const timer = setTimeout(() => {
      over = true;
      reject(timedOut());
    }, ms);
    promise.then((v) => {
      if (over) {
        if (onLate) onLate(v);
        return;
      }
      clearTimeout(timer);
      resolve(v);
    }, (e) => {
      if (over) return;
      clearTimeout(timer);
      reject(e);
    });
  });
}

export function present(v) {
  return typeof v === 'string' ? v.trim() !== '' : typeof v === 'number';
}

export function parse(status, body) {
  const text = body == null ? '' : String(body);
  let json = null;
  try {
    json = text ? JSON.parse(text) : null;
  } catch {
    json = null;
  }
  if (status >= 200 && status <= 299) return json;
  const obj = json && typeof json === 'object' ? json : {};
  const m = present(obj.message) ? obj.message : present(obj.error) ? obj.error : text || 'request failed (' + status + ')';
  const err = new Error(String(m).replace(/^Error:\s*/, ''));
  err.status = status;
  err.body = json && typeof json === 'object' ? json : null;
  throw err;
}

export function failureText(e) {
  if (e && e.status === 401) return TEXT.wrongPassword;
  return textOf(e);
}

export function outcomeText(reply) {
  const r = reply || {};
  const parts = [];
  if (!r.keychainCleared && r.removalPending) {
    parts.push('Signed out of this app, but the saved sign-in could not be removed from your keyring yet. ' +
      'Orlavoce will not use it, and will try to remove it again at next launch.');
  } else if (!r.keychainCleared && r.revoked) {
    parts.push('Signed out. The saved sign-in could not be removed from your keyring, but it has been revoked and no longer works.');
  } else if (!r.keychainCleared) {
    parts.push('Not fully signed out: the saved sign-in could not be removed from your keyring and will be used again next time Orlavoce starts. ' +
      'Try again, or delete the “Orlavoce device key” entry from the login keyring in your desktop’s passwords and keys tool.');
  }
  if (!r.revoked) {
    parts.push('Orlavoce could not be reached to revoke this device. If the machine is not yours, ' +
      'sign in elsewhere and remove the device from your account.');
  }
  return parts.join(' ');
}

// The message a sign-out carries over its reload (session storage): { kind, text } with text
// to show, kind 'msg' for the sign-in screen's line and anything else for a notice; null when
// there is none or it cannot be read.
export function carriedMessage(raw) {
  let rec = null;
  try {
    rec = JSON.parse(raw);
  } catch {
    rec = null;
  }
  if (!rec || typeof rec !== 'object' || !present(rec.text)) return null;
  return { kind: rec.kind === 'msg' ? 'msg' : 'notice', text: String(rec.text) };
}
