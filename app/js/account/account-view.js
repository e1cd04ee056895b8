// The account panel's element: created once over the workspace (under the sign-in screen and the
// setup), filled anew each time it opens. The record {node} is changed only here.
import { el } from '../dom/el.js';
import { PALETTE } from '../dom/palette.js';

export const TEXT = Object.freeze({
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
});

export function createPanel() {
  return { node: null };
}

export function button(id, text, primary) {
  return el('button', {
    type: 'button', id, text,
    style: 'min-height:40px;padding:9px 16px;font:inherit;font-weight:600;cursor:pointer;border-radius:' + PALETTE.r + ';' +
      (primary ? 'color:' + PALETTE.onAmber + ';background:' + PALETTE.amber + ';border:0;'
        : 'color:' + PALETTE.ink + ';background:transparent;border:1px solid ' + PALETTE.edge + ';'),
  });
}

function ensureNode(P) {
  if (P.node) return P.node;
  P.node = el('div', {
    id: 'kv-account', role: 'dialog', 'aria-label': TEXT.title,
    style: 'position:fixed;inset:0;z-index:8500;overflow:auto;box-sizing:border-box;padding:32px 24px;' +
      'background:' + PALETTE.bg + ';color:' + PALETTE.ink + ';font-family:' + PALETTE.font + ';font-size:14px;line-height:1.45;',
  });
  P.node.hidden = true;
  (document.body || document.documentElement).appendChild(P.node);
  return P.node;
}

export function hidePanel(P) {
  if (!P.node) return;
  P.node.hidden = true;
  P.node.style.display = 'none';
}

/** Replaces the whole content: the header with its sub line and "Back", then the cards. */
export function fill(P, sub, cards) {
  ensureNode(P);
  const back = button('kv-ac-close', TEXT.back, false);
  back.addEventListener('click', () => hidePanel(P));
  const header = el('div', { style: 'display:flex;align-items:flex-start;justify-content:space-between;gap:16px;margin:0 0 24px;' }, [
    el('div', { style: 'min-width:0;' }, [
      el('div', { role: 'heading', 'aria-level': '1', text: TEXT.title, style: 'font-size:22px;font-weight:600;margin:0;' }),
      el('div', { id: 'kv-ac-sub', text: sub, style: 'font-size:13px;color:' + PALETTE.hud + ';overflow-wrap:anywhere;word-break:break-word;' }),
    ]),
    back,
  ]);
  P.node.replaceChildren(el('div', { style: 'max-width:640px;margin:0 auto;' }, [header, ...cards]));
  P.node.style.display = 'block';
  P.node.hidden = false;
}

export function card(head, kids) {
  return el('section', {
    className: 'kv-ac-card',
    style: 'padding:20px 22px;margin:0 0 16px;background:' + PALETTE.panel + ';border:1px solid ' + PALETTE.edge + ';border-radius:' + PALETTE.r2 + ';',
  }, [head ? el('div', { role: 'heading', 'aria-level': '2', text: head, style: 'font-size:16px;font-weight:600;margin:0 0 8px;' }) : null, ...kids]);
}

