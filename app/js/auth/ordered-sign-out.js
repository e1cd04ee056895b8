// The one ordered sign-out every sign-out control of the desktop program uses: the page's
// teardown, its sign-out hooks in order, the revoking command, then a reload that carries the
// outcome's words over to the next page in session storage.
import { TEXT, carriedMessage, deadline, outcomeText, textOf } from './auth-replies.js';
import { TEARDOWN_MS } from '../shell/session-teardown.js';
import { revokeKey } from './auth-calls.js';
import { messageLineShown, msg } from './auth-screen.js';

const HOOK_MS = 10000; // one sign-out hook
const CARRY_KEY = 'kv_signout_msg';

function notify(D, text) {
  if (typeof D.notice === 'function') D.notice(text);
  else window.alert(text);
}

function carry(kind, text) {
  try {
    window.sessionStorage.setItem(CARRY_KEY, JSON.stringify({ kind, text }));
  } catch {
    // lost with the storage: the next page shows no outcome
  }
}

function reload() {
  window.location.reload();
}

/** The message a sign-out carried over its reload, shown once: in the form's line, or as a notice. */
export function showCarried(gate) {
  let raw = null;
  try {
    raw = window.sessionStorage.getItem(CARRY_KEY);
    window.sessionStorage.removeItem(CARRY_KEY);
  } catch {
    return;
  }
  const rec = carriedMessage(raw);
  if (!rec) return;
  if (rec.kind === 'msg' && messageLineShown(gate.screen)) msg(gate.screen, rec.text, false);
  else notify(gate.D, rec.text);
}

function stillSaving(gate) {
  notify(gate.D, TEXT.stillSaving);
  return { signedOut: false, reason: 'recording-saving' };
}

function teardown(gate) {
  return Promise.resolve().then(() => gate.steps.teardown(TEARDOWN_MS)).catch((e) => {
    if (typeof gate.D.log === 'function') gate.D.log('teardown failed:', textOf(e));
    return null;
  });
}

// The hooks one at a time, each under its deadline; one that throws is passed over.
function runHooks(gate, hooks, i) {
  if (i >= hooks.length) return revokeAndReload(gate);
  const hook = hooks[i];
  const run = Promise.resolve().then(() => (typeof hook === 'function' ? hook() : null));
  return deadline(run, HOOK_MS).catch(() => null).then((ans) => {
    if (ans && ans.recordingSaved === false) return stillSaving(gate);
    return runHooks(gate, hooks, i + 1);
  });
}

function revokeAndReload(gate) {
  return revokeKey().then((r) => {
    gate.D.signedIn = false;
    gate.D.user = null;
    const text = outcomeText(r);
    if (text) carry('msg', text);
    reload();
    return { signedOut: true };
  }, (e) => {
    const t = textOf(e);
    carry('notice', 'Could not complete sign out (' + t + '). You are still signed in on this machine; try again.');
    reload();
    throw new Error(t);
  });
}

function runSignOut(gate) {
  return teardown(gate).then((r) => {
    if (r && r.recordingSaved === false) return stillSaving(gate);
    const hooks = gate.steps.hooks();
    return runHooks(gate, Array.isArray(hooks) ? hooks.slice() : [], 0);
  });
}

/** One sign-out at a time: while one is in flight, that one; one that did not sign out clears the way. */
export function signOut(gate) {
  if (gate.signingOut) return gate.signingOut;
  gate.signingOut = runSignOut(gate).then((r) => {
    if (!r || !r.signedOut) gate.signingOut = null;
    return r;
  }, (e) => {
    gate.signingOut = null;
    throw e;
  });
  return gate.signingOut;
}
