// What a step puts up: a modal card, a callout on a control, or a tour of callouts, each with
// the setup's buttons (Next, Skip, Finish later) wired to the run.
import { el } from '../dom/el.js';
import { callout, modalShown, showCallout, showCard, clearPointing } from './onboarding-layers.js';
import { counterLine, next, pause, skip, stillOn } from './onboarding-run.js';
import { messageLine, rich } from './rich-text.js';

function buttonRow(run, opts) {
  const row = el('div', { className: 'kv-ob-row' });
  let primary = null;
  if (!opts.noNext) {
    primary = el('button', { type: 'button', id: 'kv-ob-next', className: 'kv-ob-primary', text: opts.next || 'Next' });
    primary.addEventListener('click', () => (opts.onNext ? opts.onNext() : next(run)));
    row.appendChild(primary);
  }
  if (!opts.noSkip) {
    const skipBtn = el('button', { type: 'button', id: 'kv-ob-skip', text: opts.skip || 'Skip' });
    skipBtn.addEventListener('click', () => skip(run));
    row.appendChild(skipBtn);
  }
  const later = el('button', { type: 'button', id: 'kv-ob-later', className: 'kv-ob-later', text: 'Finish later' });
  later.addEventListener('click', () => (opts.onLater ? opts.onLater() : pause(run)));
  row.appendChild(later);
  return { row, primary };
}

function title(text) {
  return el('div', { className: 'kv-ob-title', role: 'heading', 'aria-level': '1', text });
}

/**
 * The modal card: counter line (none when empty), title, body nodes, buttons. opts: next/skip
 * (labels), noNext, noSkip, onNext, onLater. Answers the primary button.
 */
export function frame(run, count, heading, body, opts = {}) {
  const kids = [];
  if (count) kids.push(el('div', { className: 'kv-ob-count', text: count }));
  kids.push(title(heading), ...(body || []));
  const buttons = buttonRow(run, opts);
  kids.push(buttons.row);
  showCard(run.layers, kids);
  return buttons.primary;
}

/** The card of a numbered step. */
export function stepCard(run, heading, body, opts) {
  return frame(run, counterLine(run), heading, body, opts);
}

/**
 * A callout on a control (or on none). o: title, body (markup), sub (sub-count), next, skip,
 * onNext, resolve (finds the control again after a redraw). Answers {box, msg, primary}.
 */
export function point(run, target, o) {
  const msg = messageLine();
  const buttons = buttonRow(run, { next: o.next, skip: o.skip || 'Skip step', onNext: o.onNext });
  const box = showCallout(run.layers, target, {
    title: o.title,
    resolve: o.resolve,
    kids: [
      el('div', { className: 'kv-ob-count', text: counterLine(run) + (o.sub ? ' · ' + o.sub : '') }),
      title(o.title),
      rich('p', o.body),
      msg,
      buttons.row,
    ],
  });
  return { box, msg, primary: buttons.primary };
}

function showTourItem(run, items, i, stepNow) {
  if (!stillOn(run, stepNow)) return;
  const it = items[i];
  const last = i === items.length - 1;
  const finds = typeof it.target === 'function';
  const c = point(run, finds ? it.target() : it.target, {
    resolve: finds ? it.target : null,
    title: it.title,
    body: it.body,
    sub: (i + 1) + '/' + items.length,
    next: last ? (it.next || 'Next step') : 'Next',
    onNext: () => {
      Promise.resolve()
        .then(() => (it.after ? it.after(c) : true))
        .catch(() => true)
        .then((go) => {
          if (!stillOn(run, stepNow) || go === false) return;
          if (i + 1 < items.length) showTourItem(run, items, i + 1, stepNow);
          else {
            clearPointing(run.layers);
            next(run);
          }
        });
    },
  });
}

/**
 * A tour: callouts one after another within step stepNow; items {target (a control, or a
 * function finding it), title, body, next, after(callout) → false keeps its callout up}.
 */
export function tour(run, items, stepNow) {
  showTourItem(run, items, 0, stepNow);
}

/** The heading text of the callout or card showing, or "". */
export function currentTitle(run) {
  const c = callout() || (modalShown(run.layers) ? run.layers.modal : null);
  const h = c ? c.querySelector('.kv-ob-title') : null;
  return h ? h.textContent : '';
}

/** Clicks the Next button of the callout or of the card; answers whether there was one. */
export function pressNext(run) {
  const c = callout();
  const b = (c && c.querySelector('#kv-ob-next')) || (modalShown(run.layers) ? run.layers.modal.querySelector('#kv-ob-next') : null);
  if (!b) return false;
  b.click();
  return true;
}
