// Desktop layer, the keyboard-shortcuts dialog (the offered showShortcuts): the rows of
// shortcuts.json, the reader's own keys first and the menu's accelerators second. Shown again it
// closes.
import { make, backdropOf, removeElement, ownFetch, failureText } from './dialog-parts.js';

const DIALOG_ID = 'kv-shortcuts';
const CELL = 'padding:6px 8px;border-bottom:1px solid var(--edge,#2C3F68)';
const KBD = 'font-family:var(--fhud,monospace);background:var(--panel3,#1D2D52);' +
  'border:1px solid var(--edge2,#6F82A8);border-radius:6px;padding:2px 7px;white-space:nowrap';

function isMac() {
  const p = (typeof navigator !== 'undefined' && navigator.platform) || '';
  return /mac/i.test(p);
}

/** The key text of a row for this platform. */
function keyText(keys) {
  return String(keys).split('Mod+').join(isMac() ? '\u2318' : 'Ctrl+');
}

function table(rows) {
  const t = make('table', 'width:100%;border-collapse:collapse;font-size:13px');
  rows.forEach((row) => {
    const tr = make('tr');
    // The same key column in both tables, so the descriptions line up.
    const keyCell = make('td', CELL + ';width:42%');
    keyCell.appendChild(make('kbd', KBD, keyText(row.keys)));
    tr.appendChild(keyCell);
    tr.appendChild(make('td', CELL, String(row.does)));
    t.appendChild(tr);
  });
  return t;
}

function closeButton(backdrop) {
  const foot = make('div', 'text-align:right;margin-top:16px');
  const close = make('button', 'padding:10px 16px;border:1px solid var(--edge2,#6F82A8);border-radius:var(--r,6px);' +
    'background:var(--panel3,#1D2D52);color:var(--ink,#E6EDF7);cursor:pointer;min-height:44px;font:inherit', 'Close');
  close.type = 'button';
  close.id = 'kv-sc-close';
  close.addEventListener('click', () => { removeElement(backdrop); });
  foot.appendChild(close);
  return foot;
}

function build(list) {
  const rows = Array.isArray(list && list.shortcuts) ? list.shortcuts : [];
  const prompter = rows.filter((r) => r && r.where !== 'menu');
  const menu = rows.filter((r) => r && r.where === 'menu');
  const backdrop = backdropOf(DIALOG_ID);
  const panel = make('div', 'width:100%;max-width:560px;box-sizing:border-box;background:var(--panel,#142240);' +
    'border:1px solid var(--edge,#2C3F68);border-radius:var(--r2,12px);padding:24px;color:var(--ink,#E6EDF7)');
  panel.setAttribute('role', 'dialog');
  panel.setAttribute('aria-modal', 'true');
  panel.setAttribute('aria-label', 'Keyboard shortcuts');
  panel.appendChild(make('h1', 'font-size:19px;font-weight:700;letter-spacing:0;text-transform:none;margin:0 0 4px',
    'Keyboard shortcuts'));
  panel.appendChild(make('p', 'font-size:13px;color:var(--hud,#A9B7CC);margin:0 0 14px', 'In the prompter window:'));
  panel.appendChild(table(prompter));
  panel.appendChild(make('p', 'font-size:13px;color:var(--hud,#A9B7CC);margin:16px 0 8px',
    'From the menu, anywhere in the app:'));
  panel.appendChild(table(menu));
  panel.appendChild(closeButton(backdrop));
  backdrop.appendChild(panel);
  backdrop.addEventListener('click', (ev) => {
    if (ev.target === backdrop) removeElement(backdrop);
  });
  return backdrop;
}

function showShortcuts(D, nativeFetch) {
  const open = document.getElementById(DIALOG_ID);
  if (open) {
    removeElement(open);
    return Promise.resolve();
  }
  const fetchList = ownFetch(nativeFetch);
  return Promise.resolve()
    .then(() => fetchList('shortcuts.json'))
    .then((res) => {
      if (res && res.ok === false) throw new Error('HTTP ' + res.status);
      return res.json();
    })
    .then((list) => {
      // Chosen twice while the list was loading: one dialog only.
      if (document.getElementById(DIALOG_ID)) return;
      (document.body || document.documentElement).appendChild(build(list));
    })
    .catch((err) => {
      if (typeof D.notice === 'function') D.notice('Could not load the shortcut list: ' + failureText(err));
    });
}

export function start(D, { nativeFetch }) {
  return { showShortcuts: () => showShortcuts(D, nativeFetch) };
}
