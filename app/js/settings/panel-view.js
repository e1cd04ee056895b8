// The settings panel's category tabs and its ranked search. While a query is present
// the matching groups are lifted into one result list (each leaves a marker where it
// was); without one every group is back in its own pane.

import { $ } from '../dom/page-elements.js';
import { store } from '../shell/store.js';
import { normaliseQuery, rankGroups, resultsText } from './search-rules.js';

const PANE_KEY = 'kv_pane';
const FIRST_PANE = 'pane-basics';
const SKIP = '.help-btn, output, .jump-btn';

const tabs = () => [...document.querySelectorAll('#setTabs [role="tab"]')];
const paneIds = () => tabs().map((t) => t.dataset.pane);

let resultList = null;
const lifted = []; // { group, marker }

function textWithout(el, skip) {
  const copy = el.cloneNode(true);
  for (const x of copy.querySelectorAll(skip)) x.remove();
  return copy.textContent.replace(/\s+/g, ' ').trim();
}

// What search reads of a group: titles, names and body.
function groupTexts(group) {
  const label = group.querySelector('.set-label');
  const aliases = (group.dataset.aliases || '').split(',').map((a) => a.trim()).filter(Boolean);
  const names = [...group.querySelectorAll('.set-sub, .sw-label, .cc-name')].map((n) => n.textContent.trim());
  const named = [...group.querySelectorAll('[aria-label]:not(.help-btn):not(.jump-btn)')].map((n) => n.getAttribute('aria-label'));
  return {
    titles: [label ? label.textContent.trim() : '', ...aliases].filter(Boolean),
    names,
    body: [textWithout(group, SKIP), group.dataset.search || '', ...named].join(' '),
  };
}

function paneOf(group) {
  const placed = lifted.find((l) => l.group === group);
  const home = placed ? placed.marker.parentNode : group.parentNode;
  return home && home.closest ? home.closest('.pane') : null;
}

function labelOfPane(id) {
  const pane = $(id);
  return pane ? pane.dataset.label : '';
}

function putBack() {
  while (lifted.length) {
    const { group, marker } = lifted.pop();
    marker.replaceWith(group);
    const jump = group.querySelector(':scope > .jump-btn');
    if (jump) jump.remove();
    group.hidden = false;
  }
  if (resultList) resultList.hidden = true;
}

function lift(group, paneId, onJump) {
  const marker = document.createComment('settings group');
  group.replaceWith(marker);
  lifted.push({ group, marker });
  const jump = document.createElement('button');
  jump.type = 'button';
  jump.className = 'ghost jump-btn';
  jump.textContent = `Open in ${labelOfPane(paneId)}`;
  jump.addEventListener('click', () => onJump(group, paneId));
  group.append(jump);
  resultList.append(group);
}

export function currentPane() {
  const id = store.get(PANE_KEY, FIRST_PANE);
  return paneIds().includes(id) ? id : FIRST_PANE;
}

function searchField() {
  return $('settingsSearch');
}

export function clearSearch() {
  const field = searchField();
  if (field) field.value = '';
  runSearch();
}

function showPane(id) {
  const wanted = paneIds().includes(id) ? id : FIRST_PANE;
  const field = searchField();
  if (field && field.value) field.value = '';
  putBack();
  const results = $('settingsResults');
  if (results) results.textContent = '';
  const tabList = $('setTabs');
  if (tabList) tabList.hidden = false;
  for (const t of tabs()) {
    const on = t.dataset.pane === wanted;
    t.setAttribute('aria-selected', String(on));
    t.tabIndex = on ? 0 : -1;
    if (on && tabList) revealTab(tabList, t);
  }
  for (const p of document.querySelectorAll('#settings > .pane')) p.hidden = p.id !== wanted;
  const sel = $('settingsCategory');
  if (sel) sel.value = wanted;
  store.set(PANE_KEY, wanted);
  const panel = $('inspector');
  if (panel) panel.scrollTop = 0;
  return wanted;
}

// The tab row scrolls sideways; keep the chosen tab in sight.
function revealTab(list, tab) {
  const l = list.getBoundingClientRect();
  const t = tab.getBoundingClientRect();
  if (!l.width) return;
  if (t.left < l.left) list.scrollLeft -= l.left - t.left + 16;
  else if (t.right > l.right) list.scrollLeft += t.right - l.right + 16;
}

export function revealSelectedTab() {
  const list = $('setTabs');
  const tab = list && list.querySelector('[role="tab"][aria-selected="true"]');
  if (tab) revealTab(list, tab);
}

function jumpTo(group, paneId) {
  showPane(paneId);
  group.scrollIntoView({ block: 'start' });
  const first = [...group.querySelectorAll('input, select, textarea, button:not(.help-btn), a[href]')]
    .find((el) => !el.disabled && el.getClientRects().length);
  if (first) first.focus();
}

function runSearch() {
  const field = searchField();
  const query = normaliseQuery(field ? field.value : '');
  putBack();
  const results = $('settingsResults');
  const tabList = $('setTabs');
  if (!query) {
    if (results) results.textContent = '';
    if (tabList) tabList.hidden = false;
    const id = currentPane();
    for (const p of document.querySelectorAll('#settings > .pane')) p.hidden = p.id !== id;
    return;
  }
  const groups = [...document.querySelectorAll('#settings > .pane .set-group')];
  const texts = groups.map((g) => ({ g, pane: paneOf(g).id, ...groupTexts(g) }));
  const shown = rankGroups(texts, query);
  if (tabList) tabList.hidden = true;
  for (const p of document.querySelectorAll('#settings > .pane')) p.hidden = true;
  resultList.hidden = false;
  for (const { g, pane } of shown) lift(g, pane, jumpTo);
  if (results) results.textContent = resultsText(shown.length);
}

function tabKeys(ev) {
  const list = tabs();
  const i = list.indexOf(ev.target.closest('[role="tab"]'));
  if (i < 0) return;
  let next = null;
  if (ev.key === 'ArrowRight') next = (i + 1) % list.length;
  else if (ev.key === 'ArrowLeft') next = (i - 1 + list.length) % list.length;
  else if (ev.key === 'Home') next = 0;
  else if (ev.key === 'End') next = list.length - 1;
  if (next === null) return;
  ev.preventDefault();
  showPane(list[next].dataset.pane);
  list[next].focus();
}

export function bindSettingsPanel() {
  resultList = document.createElement('div');
  resultList.id = 'settingsSearchList';
  resultList.className = 'search-list';
  resultList.hidden = true;
  $('settings').prepend(resultList);

  const tabList = $('setTabs');
  tabList.addEventListener('click', (ev) => {
    const t = ev.target.closest('[role="tab"]');
    if (t) showPane(t.dataset.pane);
  });
  tabList.addEventListener('keydown', tabKeys);
  $('settingsCategory').addEventListener('change', (ev) => showPane(ev.target.value));

  const field = searchField();
  field.addEventListener('input', runSearch);
  field.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Escape' || !field.value) return;
    ev.preventDefault();
    ev.stopPropagation();
    clearSearch();
  });
  showPane(currentPane());
}
