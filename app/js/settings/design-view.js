// applySettings, which turns the settings into custom properties and classes on the preview
// and the reader, and the workspace preferences put on the page and read from its controls.

import { store } from '../shell/store.js';
import { settings, saveSettings } from './live-settings.js';
import { $ } from '../dom/page-elements.js';
import { readerDocument, readerScriptElement } from '../reader/window-view.js';
import { SCHEMES_KEY } from './schemes.js';
import { normaliseWorkspace, readerStyle, WORKSPACE_KEY, WORKSPACE_RANGES } from './design.js';

function setVars(el, vars) {
  for (const [name, value] of Object.entries(vars)) el.style.setProperty(name, String(value));
}

function setTextStyle(el, s) {
  el.style.textAlign = s.textAlign;
  el.style.letterSpacing = `${s.letterSpace}px`;
  el.style.wordSpacing = `${s.wordSpace}px`;
  el.style.fontWeight = String(s.textWeight);
}

function userSchemes() {
  const list = store.get(SCHEMES_KEY, []);
  return Array.isArray(list) ? list : [];
}

export function applySettings() {
  const s = settings;
  const { colors, vars, markerOff, lineOn } = readerStyle(s, userSchemes());
  const previewText = $('previewText');
  const pdoc = readerDocument();
  const readerOpen = Boolean(pdoc && pdoc.documentElement);

  if (previewText) previewText.classList.toggle('marker-off', markerOff);

  if (readerOpen) {
    const root = pdoc.documentElement;
    setVars(root, {
      '--fs': `${s.fs}px`,
      '--lh': s.lh,
      '--mx': `${s.mx}vw`,
      '--eye': `${s.eye}vh`,
      ...vars,
      '--sat': `${s.safeTop}vh`,
      '--sab': `${s.safeBottom}vh`,
    });
    if (pdoc.body) {
      pdoc.body.classList.toggle('marker-off', markerOff);
      pdoc.body.classList.toggle('mirror', Boolean(s.mirror));
      pdoc.body.classList.toggle('flip', Boolean(s.flip));
    }
    const scriptEl = readerScriptElement();
    if (scriptEl) {
      scriptEl.classList.toggle('dp', Boolean(s.dimParen));
      scriptEl.classList.toggle('caps', Boolean(s.caps));
      setTextStyle(scriptEl, s);
    }
    const readerLine = pdoc.getElementById('eyeline');
    if (readerLine) {
      readerLine.style.setProperty('--eyecol', lineOn ? colors.line : 'transparent');
      readerLine.hidden = !lineOn;
    }
  }

  if (previewText) {
    setTextStyle(previewText, s);
    previewText.classList.toggle('caps', Boolean(s.caps));
    previewText.classList.toggle('dp', Boolean(s.dimParen));
  }
  if (typeof document !== 'undefined') {
    setVars(document.documentElement, { '--plh': s.lh, ...vars });
  }

  const pvLine = $('pvEyeline');
  if (pvLine) {
    pvLine.style.top = `${s.eye}%`;
    pvLine.style.setProperty('--eyecol', colors.line);
    pvLine.style.borderTopColor = lineOn ? colors.line : 'transparent';
    pvLine.hidden = !lineOn;
  }

  saveSettings();
}

const workspaceSynced = [];

// Sections that mirror workspace values elsewhere (numeric twins) register here.
export function onWorkspaceApplied(fn) {
  workspaceSynced.push(fn);
}

// At start from storage; on input from the five controls as they now stand.
export function applyWorkspace({ fromControls = false } = {}) {
  const saved = store.get(WORKSPACE_KEY, {});
  const next = { ...(saved && typeof saved === 'object' && !Array.isArray(saved) ? saved : {}) };
  if (fromControls) {
    const theme = $('uiTheme');
    const density = $('uiDensity');
    if (theme) next.theme = theme.value;
    if (density) next.density = density.value;
    for (const key of Object.keys(WORKSPACE_RANGES)) {
      const ctl = $(key);
      if (ctl) next[key] = ctl.value;
    }
  }
  const ws = normaliseWorkspace(next);
  const body = document.body;
  body.dataset.uiTheme = ws.theme;
  body.dataset.density = ws.density;
  for (const [key, { prop, unit }] of Object.entries(WORKSPACE_RANGES)) {
    document.documentElement.style.setProperty(prop, `${ws[key]}${unit}`);
    const ctl = $(key);
    if (ctl) ctl.value = String(ws[key]);
  }
  const theme = $('uiTheme');
  const density = $('uiDensity');
  if (theme) theme.value = ws.theme;
  if (density) density.value = ws.density;
  store.set(WORKSPACE_KEY, ws);
  for (const fn of workspaceSynced) {
    try {
      fn(ws);
    } catch (err) {
      console.error(err);
    }
  }
  return ws;
}

export function bindWorkspaceControls() {
  for (const id of ['uiTheme', 'uiDensity', ...Object.keys(WORKSPACE_RANGES)]) {
    const ctl = $(id);
    if (ctl) ctl.addEventListener('input', () => applyWorkspace({ fromControls: true }));
    if (ctl && ctl.tagName === 'SELECT') ctl.addEventListener('change', () => applyWorkspace({ fromControls: true }));
  }
  const btn = $('writingOptionsBtn');
  const panel = $('writingOptions');
  if (btn && panel) {
    btn.setAttribute('aria-expanded', String(!panel.hidden));
    btn.addEventListener('click', () => {
      panel.hidden = !panel.hidden;
      btn.setAttribute('aria-expanded', String(!panel.hidden));
    });
  }
}
