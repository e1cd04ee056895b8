// The app bar on the page: the Account / Sign in / Sign out links, the phone pairing hint,
// the terms notice and the version badge, as app-bar.js decides them.

import { CHANNEL, VERSION } from '../build-facts.js';
import { PAIR_HINT_IN, PAIR_HINT_OUT, keepLegalNoticeDismissed, legalNoticeDue, versionBadge } from './app-bar.js';

// el: id → element or null; store: {get, set}.
export function createAppBarView(el, store) {
  const setHidden = (id, hidden) => {
    const node = el(id);
    if (node) node.hidden = hidden;
  };
  const setText = (id, text) => {
    const node = el(id);
    if (node) node.textContent = text;
  };
  const noticeCopy = (notice) => notice.getAttribute('data-notice-copy') || '';

  function showLegalNotice(revision) {
    const notice = el('legalNotice');
    if (!notice) return;
    notice.hidden = !legalNoticeDue(store, revision, noticeCopy(notice));
    notice.dataset.revision = revision;
  }

  return {
    signedIn(revision) {
      if (revision) showLegalNotice(revision);
      setHidden('abAccount', false);
      setHidden('abSignout', false);
      setHidden('abSignin', true);
      setText('phonePairHint', PAIR_HINT_IN);
    },
    signedOut() {
      setText('phonePairHint', PAIR_HINT_OUT);
      setHidden('legalNotice', true);
      setHidden('abAccount', true);
      setHidden('abSignout', true);
      setHidden('abSignin', false);
    },
    unknown() {
      setHidden('abSignin', false);
    },
    dismissLegalNotice() {
      const notice = el('legalNotice');
      if (!notice) return;
      if (notice.dataset.revision) keepLegalNoticeDismissed(store, notice.dataset.revision, noticeCopy(notice));
      notice.hidden = true;
    },
  };
}

// Binds the bar on the page: the badge, the notice's dismissal, the sign-out link, the check
// on every window focus. The first check is the caller's, right after the library arms its
// offline fall-back.
export function bindAppBar(win, bar, view, el, desktop) {
  const badge = el('verBadge');
  if (badge) {
    const { text, title } = versionBadge(VERSION, CHANNEL);
    badge.textContent = text;
    badge.title = title;
  }
  el('dismissLegalNotice')?.addEventListener('click', () => view.dismissLegalNotice());
  el('abSignout')?.addEventListener('click', (ev) => {
    ev.preventDefault();
    // In the desktop program every sign-out goes through its one ordered sign-out.
    const d = desktop();
    const run = d && typeof d.signOut === 'function' ? d.signOut() : bar.webSignOut();
    Promise.resolve(run).catch((err) => console.error('sign-out failed', err));
  });
  win.addEventListener('focus', () => { bar.refreshAppBar(); });
}
