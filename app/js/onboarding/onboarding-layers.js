// The setup's layers over the workspace: the modal card, the dim layer, the spotlight on the
// control pointed at and the callout beside it. One record per run holds what is up; these
// operations are the only ones that change it.
import { el } from '../dom/el.js';
import { addStyles } from './onboarding-style.js';
import { calloutPosition } from './callout-place.js';
import { byId, visible } from './workspace-controls.js';

export function createLayers() {
  return { modal: null, dim: null, spot: null, respot: null, onResize: null };
}

function body() {
  return document.body || document.documentElement;
}

function ensureModal(L) {
  addStyles();
  if (!L.modal) {
    L.modal = el('div', { id: 'kv-onboarding', role: 'dialog', 'aria-modal': 'true', 'aria-label': 'Setup' });
    body().appendChild(L.modal);
  }
  return L.modal;
}

export function modalShown(L) {
  return Boolean(L.modal && !L.modal.hidden);
}

export function hideModal(L) {
  if (!L.modal) return;
  L.modal.hidden = true;
  L.modal.style.display = 'none';
  L.modal.replaceChildren();
}

/** The quiet form: no backdrop, the card at the bottom, clicks pass through around it. */
export function quiet(L, on) {
  if (L.modal) L.modal.classList.toggle('kv-ob-quiet', Boolean(on));
}

export function callout() {
  return byId('kv-ob-callout');
}

function removeCallout() {
  const c = callout();
  if (c) c.remove();
}

/** Shows the modal with one card of these nodes (and no callout). */
export function showCard(L, kids) {
  ensureModal(L);
  removeCallout();
  L.modal.replaceChildren(el('div', { className: 'kv-ob-card' }, kids));
  L.modal.classList.remove('kv-ob-quiet');
  L.modal.hidden = false;
  L.modal.style.display = '';
}

function lightUp(L, target) {
  L.spot = target;
  // z-index needs a positioned box; one that is fixed or sticky keeps its own position.
  if (getComputedStyle(target).position === 'static') target.classList.add('kv-ob-lift');
  target.classList.add('kv-ob-spot');
}

function clearSpot(L) {
  if (L.spot) L.spot.classList.remove('kv-ob-spot', 'kv-ob-lift');
  L.spot = null;
}

function place(box, target) {
  const r = target && target.isConnected ? target.getBoundingClientRect() : null;
  const at = calloutPosition(r, { w: box.offsetWidth, h: box.offsetHeight }, { w: window.innerWidth, h: window.innerHeight });
  box.style.left = at.x + 'px';
  box.style.top = at.y + 'px';
}

// The library redraws its rows (a save, a sync): a spotlit row is then a new element, and the
// spotlight follows it. A target that was hidden when the callout came (the library still
// loading) is lit once shown.
function followRedraws(L, resolve, box) {
  if (L.respot) L.respot.disconnect();
  L.respot = null;
  if (!resolve || typeof MutationObserver !== 'function') return;
  L.respot = new MutationObserver(() => {
    if (L.spot && L.spot.isConnected) return;
    const again = resolve();
    if (!visible(again)) return;
    clearSpot(L);
    lightUp(L, again);
    place(box, again);
  });
  L.respot.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['hidden'] });
}

/** Takes down the callout, the dim layer and the spotlight, and stops following resizes. */
export function clearPointing(L) {
  if (L.respot) {
    L.respot.disconnect();
    L.respot = null;
  }
  removeCallout();
  if (L.dim) {
    L.dim.remove();
    L.dim = null;
  }
  clearSpot(L);
  if (L.onResize) {
    window.removeEventListener('resize', L.onResize);
    L.onResize = null;
  }
}

/**
 * A callout on a control (or on none, when it is not shown): the modal gives way to the dim
 * layer and a spotlight; the callout (these nodes) is placed beside the control, again on every
 * resize and whenever resolve() finds the control drawn anew.
 */
export function showCallout(L, target, { title, kids, resolve }) {
  removeCallout();
  hideModal(L);
  addStyles();
  if (!L.dim) {
    L.dim = el('div', { id: 'kv-ob-dim' });
    body().appendChild(L.dim);
  }
  clearSpot(L);
  let pointed = null;
  if (visible(target)) {
    pointed = target;
    lightUp(L, target);
    try {
      target.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    } catch {
      // a control that cannot scroll stays where it is
    }
  }
  const box = el('div', { id: 'kv-ob-callout', role: 'dialog', 'aria-label': title }, kids);
  document.body.appendChild(box);
  followRedraws(L, resolve, box);
  const again = () => place(box, L.spot || pointed);
  again();
  if (L.onResize) window.removeEventListener('resize', L.onResize);
  L.onResize = again;
  window.addEventListener('resize', again);
  return box;
}
