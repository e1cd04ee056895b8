// Account panel of the desktop program, the browser hand-off that opens the website signed in,
// and the workspace's site links, which must open in the system browser and never navigate the
// "main" window away from the workspace.
// Does nothing in an ordinary browser (no desktop layer there).
import { el } from '../dom/el.js';
import { PALETTE } from '../dom/palette.js';
import { desktopHandle } from '../shell/desktop-host.js';
import { callJson, openWeb, openWebAuthed } from './account-web.js';
import { TEXT, button, card, createPanel, fill, hidePanel } from './account-view.js';
import { isSitePath } from './site-paths.js';

const ATTACH_EVERY_MS = 100;
const ATTACH_TRIES = 62;

function runSignOut(D) {
  if (typeof D.signOut !== 'function') return;
  Promise.resolve().then(() => D.signOut()).catch((e) => {
    if (typeof D.log === 'function') D.log('sign-out failed:', String((e && e.message) || e));
  });
}

function fillUser(D, P, user) {
  const settings = button('kv-ac-settings', TEXT.settingsBtn, true);
  const out = button('kv-ac-signout', TEXT.signOut, false);
  settings.addEventListener('click', () => openWebAuthed(D, '/account/settings'));
  out.addEventListener('click', () => {
    hidePanel(P);
    runSignOut(D);
  });
  const kids = [];
  if (user.emailVerified === false) {
    kids.push(el('p', { id: 'kv-ac-unconfirmed', text: TEXT.unconfirmed, style: 'margin:0 0 8px;color:' + PALETTE.onair + ';' }));
  }
  kids.push(
    el('p', { text: TEXT.settingsBody, style: 'margin:0 0 16px;color:' + PALETTE.hud + ';' }),
    el('div', { style: 'display:flex;flex-wrap:wrap;gap:10px;' }, [settings, out]),
  );
  fill(P, user.email == null ? '' : String(user.email), [card(TEXT.settingsHead, kids)]);
}

function showAccount(D, P) {
  fill(P, TEXT.loading, []);
  return callJson('/api/auth/me').then((reply) => {
    const user = reply && typeof reply === 'object' ? reply.user : null;
    if (!user || typeof user !== 'object') hidePanel(P);
    else fillUser(D, P, user);
  }, () => {
    fill(P, TEXT.failedSub, [card('', [el('p', { text: TEXT.failedBody, style: 'margin:0;' })])]);
  });
}

function linkOf(ev) {
  const t = ev.target;
  return t && t.closest ? t.closest('a[href]') : null;
}

function hrefOf(a) {
  return a.getAttribute('href') || '';
}

// The app bar, in the capture phase so this runs before the links' own handlers.
function onAppBarClick(D, P, ev) {
  const a = linkOf(ev);
  if (!a) return;
  const href = hrefOf(a);
  if (a.id === 'abAccount' || href === '/account') {
    ev.preventDefault();
    showAccount(D, P);
  } else if (a.id === 'abSignout') {
    // Only the desktop sign-out runs: the workspace's own one would navigate while this one
    // is still revoking the key.
    ev.preventDefault();
    ev.stopImmediatePropagation();
    hidePanel(P);
    runSignOut(D);
  } else if (a.id === 'abSignin') {
    ev.preventDefault();
  } else if (isSitePath(href)) {
    ev.preventDefault();
    openWeb(D, href);
  }
}

// Every other root-relative link of the workspace (the terms notice, the phone controller)
// leads to the website too; followed in the web view it would leave the workspace, and a
// new-window link would hand the opener an address of the page's own origin.
function onDocumentClick(D, ev) {
  const a = linkOf(ev);
  if (!a || !isSitePath(hrefOf(a))) return;
  if (ev.type !== 'click') {
    // a middle click would open the link as a new window
    ev.preventDefault();
    return;
  }
  const bar = document.getElementById('appbar');
  if (bar && bar.dataset.kvDesktop === '1' && bar.contains(a)) return;
  ev.preventDefault();
  openWeb(D, hrefOf(a));
}

function attach(D, P) {
  const bar = document.getElementById('appbar');
  if (!bar) return false;
  if (bar.dataset.kvDesktop !== '1') {
    bar.dataset.kvDesktop = '1';
    bar.addEventListener('click', (ev) => onAppBarClick(D, P, ev), true);
  }
  return true;
}

// The app bar may not be drawn yet: tried at once, then every 100 ms for a while.
function attachSoon(D, P) {
  let tries = 0;
  const again = () => {
    tries += 1;
    if (attach(D, P) || tries >= ATTACH_TRIES) return;
    setTimeout(again, ATTACH_EVERY_MS);
  };
  again();
}

export function startAccountPanel() {
  const D = desktopHandle();
  if (!D) return;
  const P = createPanel();
  const onClick = (ev) => onDocumentClick(D, ev);
  document.addEventListener('click', onClick, true);
  document.addEventListener('auxclick', onClick, true);
  D.showAccount = () => showAccount(D, P);
  D.openWeb = (path) => openWeb(D, path);
  D.openWebAuthed = (dest) => openWebAuthed(D, dest);
  attachSoon(D, P);
}
