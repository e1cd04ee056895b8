// The inspector beside the reading stage: a column on wide windows, a modal sheet at
// 840 px and below. Also focus mode's effect on it, and the workspace dialog that
// lends the workspace pane to the library's Preferences button.

import { $ } from '../dom/page-elements.js';
import { clearSearch, currentPane, revealSelectedTab } from './panel-view.js';

const SHEET_QUERY = '(max-width: 840px)';
const FOCUSABLE = 'button, input, select, textarea, a[href]';
const BEHIND = ['appbar', 'previewWrap', 'transport'];

let sheet = null;

const isOpen = () => Boolean($('controlView') && $('controlView').classList.contains('inspector-open'));

function behind() {
  const els = BEHIND.map((id) => $(id));
  els.push(document.querySelector('#controlView .reader-head'));
  return els.filter(Boolean);
}

export function setInspector(open, returnFocus = false) {
  const view = $('controlView');
  const panel = $('inspector');
  const btn = $('customizeBtn');
  if (!view || !panel) return;
  const was = isOpen();
  view.classList.toggle('inspector-open', open);
  if (btn) btn.setAttribute('aria-expanded', String(open));
  panel.inert = !open;
  const modal = open && sheet.matches;
  for (const el of behind()) el.inert = modal;
  if (modal) {
    panel.setAttribute('role', 'dialog');
    panel.setAttribute('aria-modal', 'true');
  } else {
    panel.setAttribute('role', 'complementary');
    panel.removeAttribute('aria-modal');
  }
  if (open) revealSelectedTab();
  if (open && !panel.contains(document.activeElement)) {
    const sel = $('settingsCategory');
    if (sel) sel.focus();
  }
  if (!open && was) {
    window.dispatchEvent(new Event('kv-customization-closed'));
    if (returnFocus && btn) btn.focus();
  }
}

function trapTab(ev) {
  if (ev.key !== 'Tab' || !sheet.matches || !isOpen()) return;
  const items = [...$('inspector').querySelectorAll(FOCUSABLE)].filter((el) => !el.disabled && el.getClientRects().length);
  if (!items.length) return;
  const first = items[0];
  const last = items[items.length - 1];
  if (ev.shiftKey && document.activeElement === first) {
    ev.preventDefault();
    last.focus();
  } else if (!ev.shiftKey && document.activeElement === last) {
    ev.preventDefault();
    first.focus();
  }
}

function makeWorkspaceDialog() {
  const dlg = document.createElement('dialog');
  dlg.id = 'workspaceDialog';
  dlg.className = 'dlg';
  dlg.setAttribute('aria-label', 'Workspace settings');
  const head = document.createElement('div');
  head.className = 'dlg-head';
  const h = document.createElement('h2');
  h.textContent = 'Your workspace';
  const done = document.createElement('button');
  done.type = 'button';
  done.id = 'workspaceDone';
  done.className = 'primary';
  done.textContent = 'Done';
  head.append(h, done);
  const body = document.createElement('div');
  body.className = 'workspace-body';
  dlg.append(head, body);
  document.body.append(dlg);
  return { dlg, body, done };
}

function bindWorkspaceDialog() {
  const { dlg, body, done } = makeWorkspaceDialog();
  const pane = $('pane-workspace');
  const btn = $('workspaceBtn');
  if (!pane || !btn) return;
  let marker = null;
  btn.addEventListener('click', () => {
    clearSearch();
    marker = document.createComment('workspace pane');
    pane.replaceWith(marker);
    body.append(pane);
    pane.hidden = false;
    dlg.showModal();
  });
  done.addEventListener('click', () => dlg.close());
  dlg.addEventListener('close', () => {
    if (marker) {
      marker.replaceWith(pane);
      marker = null;
    }
    // The close event comes a task later: whatever the inspector shows by then stays.
    const search = $('settingsSearch');
    pane.hidden = currentPane() !== 'pane-workspace' || Boolean(search && search.value.trim());
    btn.focus();
  });
}

export function bindInspector() {
  sheet = window.matchMedia(SHEET_QUERY);
  const panel = $('inspector');
  setInspector(false);
  const btn = $('customizeBtn');
  if (btn) btn.addEventListener('click', () => setInspector(!isOpen()));
  const close = $('closeInspector');
  if (close) close.addEventListener('click', () => setInspector(false, true));
  const backdrop = $('inspectorBackdrop');
  if (backdrop) backdrop.addEventListener('click', () => setInspector(false, true));
  panel.addEventListener('keydown', (ev) => {
    if (ev.key === 'Escape' && !ev.defaultPrevented && isOpen()) {
      ev.preventDefault();
      setInspector(false, true);
    }
    trapTab(ev);
  });
  sheet.addEventListener('change', () => {
    if (isOpen()) setInspector(true);
  });
  bindWorkspaceDialog();
}
