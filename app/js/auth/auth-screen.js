// The sign-in screen over the workspace: one element, created once, showing one card at a time
// (loading, signin, signup, unverified) or hidden once signed in. The record {node, mode} is
// changed only here.
import { el } from '../dom/el.js';
import { PALETTE } from '../dom/palette.js';
import { TEXT } from './auth-replies.js';

// The desktop layer's cover over the workspace until the gate has decided (a style element).
const coverElement = () => document.getElementById('kv-gate-cover');

function uncover() {
  const cover = coverElement();
  if (cover) cover.remove();
}

/** Keeps the desktop layer's cover up past the page's parse: the gate takes it away when it decides. */
export function holdCover() {
  const cover = coverElement();
  if (cover) cover.dataset.held = 'gate';
}

export function createScreen() {
  return { node: null, mode: 'hidden' };
}

function ensureNode(S) {
  if (S.node) return S.node;
  S.node = el('div', {
    id: 'kv-auth',
    style: 'position:fixed;inset:0;z-index:9000;display:flex;align-items:center;justify-content:center;' +
      'padding:24px;box-sizing:border-box;overflow:auto;background:' + PALETTE.bg + ';color:' + PALETTE.ink +
      ';font-family:' + PALETTE.font + ';font-size:14px;line-height:1.45;',
  });
  S.node.hidden = true;
  (document.body || document.documentElement).appendChild(S.node);
  return S.node;
}

/** Shows the screen with one card of these nodes; name is the mode it is in now. */
export function setCard(S, name, kids) {
  ensureNode(S);
  const card = el('div', {
    className: 'kv-auth-card',
    style: 'width:100%;max-width:380px;box-sizing:border-box;padding:28px;margin:auto;background:' + PALETTE.panel +
      ';border:1px solid ' + PALETTE.edge + ';border-radius:' + PALETTE.r2 + ';box-shadow:0 18px 50px rgba(0,0,0,.35);',
  }, kids);
  S.node.replaceChildren(card);
  S.node.style.display = 'flex';
  S.node.hidden = false;
  S.mode = name;
  uncover();
  return card;
}

export function hideScreen(S) {
  if (S.node) {
    S.node.hidden = true;
    S.node.style.display = 'none';
    S.node.replaceChildren();
  }
  S.mode = 'hidden';
  uncover();
}

/** The message line of the card showing, or null. */
export function messageLineShown(S) {
  return S.node && !S.node.hidden ? S.node.querySelector('#kv-a-msg') : null;
}

/** Sets the message line (empty text for none), good news in the success colour; dropped when there is no line. */
export function msg(S, text, good) {
  const line = messageLineShown(S);
  if (!line) return;
  line.textContent = text || '';
  line.style.color = good ? PALETTE.ok : PALETTE.onair;
}

export function showLoading(S) {
  setCard(S, 'loading', [el('p', { text: TEXT.loading, style: 'margin:0;text-align:center;color:' + PALETTE.hud + ';' })]);
}
