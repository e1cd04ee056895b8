// The app bar's logic: who is signed in, the terms notice's revision and the version badge's
// text; app-bar-view.js shows them. Its check of the signed-in user also tells the library
// which partition to show, so an older answer arriving late must never move the library to
// another account.

const ME_TIMEOUT_MS = 15000;
const LOGOUT_TIMEOUT_MS = 10000;
const LEGAL_SEEN = 'ov_legal_notice';
const LEGAL_SEEN_COPY = 'ov_legal_notice_copy';
export const PAIR_HINT_IN = 'You are signed in. Choose Pair another phone on this reading device, then open the private link on your controller phone. Keep the reader open.';
export const PAIR_HINT_OUT = 'Sign in on this reading device to create a private pairing. Open a script → Customize → Workspace & devices → Phone controller → Pair another phone.';
export const STILL_SAVING = 'Your recording is still being saved. Sign out again once it has finished.';

export function versionBadge(version, channel) {
  return {
    text: channel ? `${version} · ${channel}` : String(version),
    title: `Orlavoce ${version}${channel ? ` (${channel})` : ''}`,
  };
}

// Whether the terms notice must show: a revision or a notice text not yet dismissed here.
export function legalNoticeDue(store, revision, copy) {
  return !(store.get(LEGAL_SEEN) === revision && store.get(LEGAL_SEEN_COPY) === copy);
}

export function keepLegalNoticeDismissed(store, revision, copy) {
  store.set(LEGAL_SEEN, revision);
  store.set(LEGAL_SEEN_COPY, copy);
}

function statusError(status) {
  const err = new Error(`request failed (${status})`);
  err.status = status;
  return err;
}

// A fetch that gives up after ms: the abort makes the page's fetch reject at once.
async function fetchWithin(fetchImpl, url, init, ms, timers) {
  const ctl = typeof AbortController === 'function' ? new AbortController() : null;
  const timer = timers.setTimeout(() => ctl?.abort(), ms);
  try {
    const res = await fetchImpl(url, { ...init, ...(ctl ? { signal: ctl.signal } : {}) });
    const text = await res.text();
    return { status: res.status, ok: res.status >= 200 && res.status <= 299, text };
  } finally {
    timers.clearTimeout(timer);
  }
}

/**
 * deps: fetch, libAccount ({signedIn, signedOut, unreachable, signOutData}), view
 * ({signedIn(revision or null), signedOut(), unknown()}: what the bar shows), teardown
 * (bound → promise of the teardown result, or null), say (text, bad), navigate (path),
 * timers ({setTimeout, clearTimeout}).
 */
export function createAppBar(deps) {
  const { libAccount, view } = deps;
  const fetchImpl = deps.fetch || ((...a) => globalThis.fetch(...a));
  const timers = deps.timers || { setTimeout: (f, ms) => setTimeout(f, ms), clearTimeout: (h) => clearTimeout(h) };
  const say = deps.say || (() => {});
  const navigate = deps.navigate || ((path) => globalThis.location.assign(path));
  let appBarSeq = 0;

  const report = (p) => Promise.resolve(p).catch((err) => console.error('library account switch failed', err));

  function applySignedIn(answer) {
    const revision = answer.legal && answer.legal.revision;
    view.signedIn(typeof revision === 'string' && revision ? revision : null);
    report(libAccount.signedIn(answer.user));
  }

  function applySignedOut() {
    view.signedOut();
    report(libAccount.signedOut());
  }

  async function refreshAppBar() {
    const seq = ++appBarSeq;
    let answer;
    try {
      const res = await fetchWithin(fetchImpl, '/api/auth/me', { credentials: 'same-origin' }, ME_TIMEOUT_MS, timers);
      if (seq !== appBarSeq) return;
      if (!res.ok) throw statusError(res.status);
      answer = JSON.parse(res.text);
      // A 2xx page that is not our answer (a captive portal) tells nothing about the account.
      if (!answer || typeof answer !== 'object' || Array.isArray(answer)) throw new Error('not an account answer');
    } catch (err) {
      if (seq !== appBarSeq) return;
      if (err && (err.status === 401 || err.status === 403)) report(libAccount.signedOut());
      else report(libAccount.unreachable());
      view.unknown();
      return;
    }
    if (seq !== appBarSeq) return;
    if (answer.user && typeof answer.user === 'object') applySignedIn(answer);
    else applySignedOut();
  }

  // The page's own sign-out, for a page without the desktop layer.
  async function webSignOut() {
    if (typeof deps.teardown === 'function') {
      const result = await deps.teardown();
      if (result && result.recordingSaved === false) {
        say(STILL_SAVING, true);
        return false;
      }
    }
    await libAccount.signOutData();
    try {
      await fetchWithin(fetchImpl, '/api/auth/logout', { method: 'POST', credentials: 'same-origin' }, LOGOUT_TIMEOUT_MS, timers);
    } catch {
      // the session ends with the navigation whatever the service said
    }
    navigate('/');
    return true;
  }

  return { refreshAppBar, webSignOut };
}
