// Desktop layer, the third-party notices (the offered showLicences, Help › Third-Party Notices):
// the list of the licence-notices page among the embedded files, and each licence text as plain
// text, in a dialog over the workspace (nothing navigates). Shown again, or Close, or Escape, it
// closes.
import { make, backdropOf, removeElement, ownFetch, failureText } from './dialog-parts.js';

const DIALOG_ID = 'kv-licences';
const PAGE = 'licenses/index.html';

function button(id, text) {
  const b = make('button', 'padding:8px 14px;border:1px solid var(--edge2,#6F82A8);border-radius:var(--r,6px);' +
    'background:var(--panel3,#1D2D52);color:var(--ink,#E6EDF7);cursor:pointer;min-height:40px;font:inherit', text);
  b.type = 'button';
  b.id = id;
  return b;
}

function remove(l, el) {
  removeElement(el);
  document.removeEventListener('keydown', l.onKey, true);
}

function onKey(l, ev) {
  if (ev.key !== 'Escape') return;
  const open = document.getElementById(DIALOG_ID);
  if (!open) return;
  ev.preventDefault();
  ev.stopPropagation();
  remove(l, open);
}

function fetchText(l, path) {
  const get = ownFetch(l.nativeFetch);
  return Promise.resolve()
    .then(() => get(path))
    .then((res) => {
      if (res && res.ok === false) throw new Error('HTTP ' + res.status);
      return res.text();
    });
}

// The notices page's sections and links, read as data (its markup never runs here).
function readIndex(html) {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const groups = [];
  let current = null;
  Array.prototype.forEach.call(doc.querySelectorAll('h2, li'), (el) => {
    if (el.tagName === 'H2') {
      current = { title: el.textContent, rows: [] };
      groups.push(current);
      return;
    }
    const a = el.querySelector('a[href]');
    const href = a ? a.getAttribute('href') : '';
    if (!current || !/^[A-Za-z0-9._-]+$/.test(href)) return;
    current.rows.push({ file: href, text: el.textContent });
  });
  return groups.filter((g) => g.rows.length);
}

function showList(l, area, groups) {
  area.textContent = '';
  groups.forEach((g) => {
    area.appendChild(make('h2', 'font-size:15px;margin:14px 0 6px', g.title));
    g.rows.forEach((row) => {
      const b = make('button', 'display:block;width:100%;text-align:left;padding:6px 8px;margin:2px 0;background:transparent;' +
        'border:1px solid var(--edge,#2C3F68);border-radius:var(--r,6px);color:var(--ink,#E6EDF7);cursor:pointer;font:inherit;font-size:13px', row.text);
      b.type = 'button';
      b.dataset.file = row.file;
      b.addEventListener('click', () => { showText(l, area, row.file); });
      area.appendChild(b);
    });
  });
}

function showText(l, area, file) {
  area.textContent = '';
  area.appendChild(make('h2', 'font-size:15px;margin:4px 0 8px', file));
  const pre = make('pre', 'white-space:pre-wrap;font-family:var(--fhud,monospace);font-size:12px;margin:0', 'Loading…');
  pre.id = 'kv-lic-text';
  area.appendChild(pre);
  area.scrollTop = 0;
  fetchText(l, 'licenses/' + file).then((text) => { pre.textContent = text; }, (e) => {
    pre.textContent = 'This licence text could not be loaded: ' + failureText(e);
  });
}

function header(list, close) {
  const head = make('div', 'display:flex;align-items:center;justify-content:space-between;gap:12px');
  head.appendChild(make('h1', 'font-size:19px;font-weight:700;letter-spacing:0;text-transform:none;margin:0', 'Third-party notices'));
  const actions = make('div', 'display:flex;gap:8px');
  actions.appendChild(list);
  actions.appendChild(close);
  head.appendChild(actions);
  return head;
}

function build(l, groups) {
  const backdrop = backdropOf(DIALOG_ID);
  const panel = make('div', 'width:100%;max-width:820px;height:100%;max-height:760px;box-sizing:border-box;display:flex;' +
    'flex-direction:column;gap:12px;background:var(--panel,#142240);border:1px solid var(--edge,#2C3F68);' +
    'border-radius:var(--r2,12px);padding:20px;color:var(--ink,#E6EDF7)');
  panel.setAttribute('role', 'dialog');
  panel.setAttribute('aria-modal', 'true');
  panel.setAttribute('aria-label', 'Third-party notices');
  const list = button('kv-lic-list', 'All notices');
  const close = button('kv-lic-close', 'Close');
  panel.appendChild(header(list, close));
  panel.appendChild(make('p', 'font-size:13px;color:var(--hud,#A9B7CC);margin:0',
    'Orlavoce ships these fonts, document-import libraries and recording library. Each licence text is the package\u2019s own, unchanged.'));
  const area = make('div', 'flex:1;overflow:auto;min-height:0');
  area.id = 'kv-lic-area';
  panel.appendChild(area);
  showList(l, area, groups);
  list.addEventListener('click', () => { showList(l, area, groups); });
  close.addEventListener('click', () => { remove(l, backdrop); });
  backdrop.appendChild(panel);
  backdrop.addEventListener('click', (ev) => {
    if (ev.target === backdrop) remove(l, backdrop);
  });
  return backdrop;
}

function showLicences(l) {
  const open = document.getElementById(DIALOG_ID);
  if (open) {
    remove(l, open);
    return Promise.resolve();
  }
  return fetchText(l, PAGE).then((html) => {
    // Chosen twice while the list was loading: one dialog only.
    if (document.getElementById(DIALOG_ID)) return;
    (document.body || document.documentElement).appendChild(build(l, readIndex(html)));
    document.addEventListener('keydown', l.onKey, true);
    const close = document.getElementById('kv-lic-close');
    if (close) close.focus();
  }).catch((err) => {
    if (typeof l.D.notice === 'function') l.D.notice('Could not load the third-party notices: ' + failureText(err));
  });
}

export function start(D, { nativeFetch }) {
  const l = { D, nativeFetch, onKey: null };
  l.onKey = (ev) => onKey(l, ev);
  return { showLicences: () => showLicences(l) };
}
