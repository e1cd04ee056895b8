// The sign-in screen's pieces, styled inline from the workspace's palette so that they look
// right before the page's styles apply.
import { el } from '../dom/el.js';
import { PALETTE } from '../dom/palette.js';

export function heading(text) {
  return el('h1', { text, style: 'margin:0 0 18px;font-size:20px;font-weight:600;color:' + PALETTE.ink + ';' });
}

export function wordmark() {
  return el('div', {
    className: 'wm',
    style: 'font-size:22px;letter-spacing:.01em;margin:0 0 14px;color:' + PALETTE.ink + ';',
  }, ['Orla', el('b', { text: 'voce' })]);
}

export function field(label, input) {
  input.style.cssText = 'display:block;width:100%;box-sizing:border-box;margin-top:6px;padding:10px 12px;' +
    'font:inherit;color:' + PALETTE.ink + ';background:' + PALETTE.panel3 + ';border:1px solid ' + PALETTE.edge +
    ';border-radius:' + PALETTE.r + ';outline-color:' + PALETTE.amber + ';';
  return el('label', { style: 'display:block;margin:0 0 14px;font-size:13px;color:' + PALETTE.hud + ';' }, [label, input]);
}

export function messageLine() {
  return el('p', {
    id: 'kv-a-msg',
    role: 'status',
    'aria-live': 'polite',
    style: 'min-height:1.45em;margin:0 0 12px;font-size:13px;color:' + PALETTE.onair + ';',
  });
}

export function primaryButton(id, text) {
  return el('button', {
    type: 'button',
    id,
    text,
    style: 'display:block;width:100%;min-height:44px;padding:11px 14px;font:inherit;font-weight:600;cursor:pointer;' +
      'color:' + PALETTE.onAmber + ';background:' + PALETTE.amber + ';border:0;border-radius:' + PALETTE.r + ';',
  });
}

/** A full-width outlined button, for a step before the primary one. */
export function secondaryButton(id, text) {
  return el('button', {
    type: 'button',
    id,
    text,
    style: 'display:block;width:100%;min-height:44px;padding:11px 14px;margin:0 0 10px;font:inherit;font-weight:600;cursor:pointer;' +
      'color:' + PALETTE.ink + ';background:transparent;border:1px solid ' + PALETTE.edge2 + ';border-radius:' + PALETTE.r + ';',
  });
}

export function linkButton(id, text, colour) {
  return el('button', {
    type: 'button',
    id,
    text,
    style: 'display:inline;min-width:0;min-height:0;padding:0;font:inherit;line-height:inherit;vertical-align:baseline;' +
      'background:none;border:0;cursor:pointer;text-decoration:underline;' +
      'text-underline-offset:2px;color:' + (colour || PALETTE.hud) + ';',
  });
}

export function setButtonEnabled(btn, on) {
  btn.disabled = !on;
  btn.style.opacity = on ? '1' : '.5';
  btn.style.cursor = on ? 'pointer' : 'default';
}
