// The sign-in gate's calls to the account service (through the page's fetch and the /api/
// proxy) and to the host's sign-in commands. No call may wait for ever: the native commands and
// the service can hang, so each runs under a deadline.
import { invoke } from '../shell/desktop-host.js';
import { deadline, parse, textOf } from './auth-replies.js';

const CHECK_MS = 15000; // auth_load and the user check at start
const FORM_MS = 30000; // sign-up, device login, resend
const SIGN_OUT_MS = 30000; // auth_sign_out

/** A call to the service: POST with a JSON body, GET without; the reply read by parse(). */
export function api(path, body, method) {
  const ctl = typeof AbortController === 'function' ? new AbortController() : null;
  const init = { method: method || (body !== undefined ? 'POST' : 'GET') };
  if (ctl) init.signal = ctl.signal;
  if (body !== undefined) {
    init.body = JSON.stringify(body);
    init.headers = { 'content-type': 'application/json' };
  }
  const req = Promise.resolve()
    .then(() => window.fetch(path, init))
    .then((res) => res.text().then((t) => parse(res.status, t)));
  return deadline(req, path === '/api/auth/me' ? CHECK_MS : FORM_MS).catch((e) => {
    if (e && e.timedOut && ctl) ctl.abort();
    throw e;
  });
}

function commandFailure(e) {
  const err = new Error(textOf(e));
  err.command = true;
  return err;
}

/** The device login through auth_sign_in (the key stays native); onLate sees an answer after the deadline. */
export function deviceLogin(payload, onLate) {
  const req = {
    method: 'POST',
    path: '/api/auth/device-login',
    body: JSON.stringify(payload),
    headers: { 'content-type': 'application/json' },
  };
  const call = invoke('auth_sign_in', { req }).then(
    (r) => parse(r && r.status, r && r.body),
    (e) => { throw commandFailure(e); },
  );
  return deadline(call, FORM_MS, onLate);
}

/** auth_load under the check's deadline; a time-out counts as the keychain's. */
export function loadKey() {
  return deadline(invoke('auth_load'), CHECK_MS).catch((e) => {
    if (e && e.timedOut) e.keychain = true;
    throw e;
  });
}

/** Removes the held key without asking the service to revoke it; its failure is ignored. */
export function forgetKey() {
  return deadline(invoke('auth_sign_out', { revoke: false }), SIGN_OUT_MS).catch(() => {});
}

/** The revoking sign-out command. */
export function revokeKey() {
  return deadline(invoke('auth_sign_out', { revoke: true }), SIGN_OUT_MS);
}

export function launchArgs() {
  return deadline(invoke('launch_args'), CHECK_MS);
}

export function openExternal(path) {
  return invoke('open_external', { path });
}
