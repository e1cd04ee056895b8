// Account panel of the desktop program, the browser hand-off that opens the website signed in,
// and the workspace's site links, which must open in the system browser and never navigate the
// "main" window away from the workspace.
// Does nothing in an ordinary browser (no framework objects there).
import { el } from '../dom/el.js';
import { PALETTE } from '../dom/palette.js';
import { desktopHandle, invoke } from '../shell/desktop-host.js';
import { handoffTarget, isSitePath, shownPath } from './site-paths.js';

export function startAccountPanel() {
  var D = desktopHandle();
  if (!D) return;

  var REQUEST_MS = 15000;
  var ATTACH_EVERY_MS = 100;
  var ATTACH_TRIES = 62;

  var TEXT = {
    title: 'Account',
    loading: 'Loading…',
    settingsHead: 'Settings',
    settingsBody: 'Changing your email or password, and deleting your account, open on the web.',
    settingsBtn: 'Account settings ↗',
    signOut: 'Sign out',
    back: 'Back',
    failedSub: 'Could not load',
    failedBody: 'Could not reach Orlavoce. Check your connection and try again.',
    unconfirmed: 'Your email address is not confirmed yet.',
  };

  var panel = null;

  // The page's fetch (the /api/ proxy adds the device key); the body read as JSON whatever the
  // status, null when there is none. A failure, a hang or a body that is not JSON rejects.
  function callJson(path, body) {
    var ctl = typeof AbortController === 'function' ? new AbortController() : null;
    var init = { method: body === undefined ? 'GET' : 'POST' };
    if (ctl) init.signal = ctl.signal;
    if (body !== undefined) {
      init.body = JSON.stringify(body);
      init.headers = { 'content-type': 'application/json' };
    }
    var timer = setTimeout(function () { if (ctl) ctl.abort(); }, REQUEST_MS);
    return Promise.resolve().then(function () { return window.fetch(path, init); })
      .then(function (res) { return res.text(); })
      .then(function (text) {
        clearTimeout(timer);
        return text ? JSON.parse(text) : null;
      }, function (e) {
        clearTimeout(timer);
        throw e;
      });
  }

  // ---- the website in the system browser ----

  function openWeb(path) {
    return invoke('open_external', { path: path }).then(function () {}, function (e) {
      var why = String(e && e.message || e);
      if (typeof D.log === 'function') D.log('open_external failed:', why);
      var shown = shownPath(path);
      if (typeof D.notice === 'function') {
        D.notice('Could not open the browser (' + why + '). Open ' + (D.baseUrl || '') + shown + ' in a browser yourself.');
      }
    });
  }

  // The service answers a one-time path that signs the browser in and then shows dest; it lasts
  // only seconds, so it is opened at once and kept nowhere. The device key itself never goes
  // into an address: it stays in the native side, which adds it to the request.
  function openWebAuthed(dest) {
    return callJson('/api/auth/handoff', { dest: dest }).then(function (reply) {
      return openWeb(handoffTarget(reply, dest));
    }, function () {
      return openWeb(dest);
    });
  }

  // ---- the panel ----

  function button(id, text, primary) {
    return el('button', {
      type: 'button', id: id, text: text,
      style: 'min-height:40px;padding:9px 16px;font:inherit;font-weight:600;cursor:pointer;border-radius:' + PALETTE.r + ';' +
        (primary ? 'color:' + PALETTE.onAmber + ';background:' + PALETTE.amber + ';border:0;'
          : 'color:' + PALETTE.ink + ';background:transparent;border:1px solid ' + PALETTE.edge + ';'),
    });
  }

  function ensurePanel() {
    if (panel) return panel;
    panel = el('div', {
      id: 'kv-account', role: 'dialog', 'aria-label': TEXT.title,
      style: 'position:fixed;inset:0;z-index:8500;overflow:auto;box-sizing:border-box;padding:32px 24px;' +
        'background:' + PALETTE.bg + ';color:' + PALETTE.ink + ';font-family:' + PALETTE.font + ';font-size:14px;line-height:1.45;',
    });
    panel.hidden = true;
    (document.body || document.documentElement).appendChild(panel);
    return panel;
  }

  function hidePanel() {
    if (!panel) return;
    panel.hidden = true;
    panel.style.display = 'none';
  }

  // Replaces the whole content: the header with its sub line and "Back", then the cards.
  function fill(sub, cards) {
    ensurePanel();
    var back = button('kv-ac-close', TEXT.back, false);
    back.addEventListener('click', hidePanel);
    var header = el('div', { style: 'display:flex;align-items:flex-start;justify-content:space-between;gap:16px;margin:0 0 24px;' }, [
      el('div', { style: 'min-width:0;' }, [
        el('div', { role: 'heading', 'aria-level': '1', text: TEXT.title, style: 'font-size:22px;font-weight:600;margin:0;' }),
        el('div', { id: 'kv-ac-sub', text: sub, style: 'font-size:13px;color:' + PALETTE.hud + ';overflow-wrap:anywhere;word-break:break-word;' }),
      ]),
      back,
    ]);
    var inner = el('div', { style: 'max-width:640px;margin:0 auto;' }, [header].concat(cards));
    panel.replaceChildren(inner);
    panel.style.display = 'block';
    panel.hidden = false;
  }

  function card(head, kids) {
    return el('section', {
      className: 'kv-ac-card',
      style: 'padding:20px 22px;margin:0 0 16px;background:' + PALETTE.panel + ';border:1px solid ' + PALETTE.edge + ';border-radius:' + PALETTE.r2 + ';',
    }, (head ? [el('div', { role: 'heading', 'aria-level': '2', text: head, style: 'font-size:16px;font-weight:600;margin:0 0 8px;' })] : []).concat(kids));
  }

  function fillUser(user) {
    var settings = button('kv-ac-settings', TEXT.settingsBtn, true);
    var out = button('kv-ac-signout', TEXT.signOut, false);
    settings.addEventListener('click', function () { openWebAuthed('/account/settings'); });
    out.addEventListener('click', function () {
      hidePanel();
      runSignOut();
    });
    var kids = [];
    if (user.emailVerified === false) {
      kids.push(el('p', { id: 'kv-ac-unconfirmed', text: TEXT.unconfirmed, style: 'margin:0 0 8px;color:' + PALETTE.onair + ';' }));
    }
    kids.push(
      el('p', { text: TEXT.settingsBody, style: 'margin:0 0 16px;color:' + PALETTE.hud + ';' }),
      el('div', { style: 'display:flex;flex-wrap:wrap;gap:10px;' }, [settings, out])
    );
    fill(user.email == null ? '' : String(user.email), [card(TEXT.settingsHead, kids)]);
  }

  function showAccount() {
    fill(TEXT.loading, []);
    return callJson('/api/auth/me').then(function (reply) {
      var user = reply && typeof reply === 'object' ? reply.user : null;
      if (!user || typeof user !== 'object') hidePanel();
      else fillUser(user);
    }, function () {
      fill(TEXT.failedSub, [card('', [el('p', { text: TEXT.failedBody, style: 'margin:0;' })])]);
    });
  }

  function runSignOut() {
    if (typeof D.signOut !== 'function') return;
    Promise.resolve().then(function () { return D.signOut(); }).catch(function (e) {
      if (typeof D.log === 'function') D.log('sign-out failed:', String(e && e.message || e));
    });
  }

  // ---- the workspace's links ----

  function linkOf(ev) {
    var t = ev.target;
    return t && t.closest ? t.closest('a[href]') : null;
  }

  function hrefOf(a) {
    return a.getAttribute('href') || '';
  }

  // The app bar, in the capture phase so this runs before the links' own handlers.
  function onAppBarClick(ev) {
    var a = linkOf(ev);
    if (!a) return;
    var href = hrefOf(a);
    if (a.id === 'abAccount' || href === '/account') {
      ev.preventDefault();
      showAccount();
    } else if (a.id === 'abSignout') {
      // Only the desktop sign-out runs: the workspace's own one would navigate while this one
      // is still revoking the key.
      ev.preventDefault();
      ev.stopImmediatePropagation();
      hidePanel();
      runSignOut();
    } else if (a.id === 'abSignin') {
      ev.preventDefault();
    } else if (isSitePath(href)) {
      ev.preventDefault();
      openWeb(href);
    }
  }

  // Every other root-relative link of the workspace (the terms notice, the phone controller)
  // leads to the website too; followed in the web view it would leave the workspace, and a
  // new-window link would hand the opener an address of the page's own origin.
  function onDocumentClick(ev) {
    var a = linkOf(ev);
    if (!a || !isSitePath(hrefOf(a))) return;
    if (ev.type !== 'click') {
      // a middle click would open the link as a new window
      ev.preventDefault();
      return;
    }
    var bar = document.getElementById('appbar');
    if (bar && bar.dataset.kvDesktop === '1' && bar.contains(a)) return;
    ev.preventDefault();
    openWeb(hrefOf(a));
  }

  function attach() {
    var bar = document.getElementById('appbar');
    if (!bar) return false;
    if (bar.dataset.kvDesktop !== '1') {
      bar.dataset.kvDesktop = '1';
      bar.addEventListener('click', onAppBarClick, true);
    }
    return true;
  }

  function attachSoon() {
    var tries = 0;
    (function again() {
      tries += 1;
      if (attach() || tries >= ATTACH_TRIES) return;
      setTimeout(again, ATTACH_EVERY_MS);
    })();
  }

  document.addEventListener('click', onDocumentClick, true);
  document.addEventListener('auxclick', onDocumentClick, true);

  D.showAccount = showAccount;
  D.openWeb = openWeb;
  D.openWebAuthed = openWebAuthed;
  attachSoon();
}
