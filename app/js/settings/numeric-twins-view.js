// Every slider gets a number field beside it. The slider stays the one that holds the
// value: typing hands a valid number to it and lets its own handlers run; committing
// lets it clamp and snap, then shows what it kept (the rules are in numeric-twins.js).

import { commitOnLeave, committedNumber, cueFieldText, inputModeFor, twinLabels, typedNumber } from './numeric-twins.js';

const pairs = [];

function labelOf(el) {
  const aria = el.getAttribute('aria-label');
  if (aria) return aria;
  const label = el.id ? document.querySelector(`label[for="${CSS.escape(el.id)}"]`) : null;
  if (label && label.textContent.trim()) return label.textContent.trim();
  return el.id;
}

function fire(el) {
  el.dispatchEvent(new Event('input', { bubbles: true }));
  el.dispatchEvent(new Event('change', { bubbles: true }));
}

function twin(slider) {
  const num = document.createElement('input');
  num.type = 'number';
  num.id = `${slider.id}Number`;
  num.className = 'twin-number';
  const step = slider.getAttribute('step') || '1';
  for (const attr of ['min', 'max']) if (slider.hasAttribute(attr)) num.setAttribute(attr, slider.getAttribute(attr));
  num.setAttribute('step', step);
  num.inputMode = inputModeFor(step);
  const labels = twinLabels(labelOf(slider));
  slider.setAttribute('aria-label', labels.slider);
  num.setAttribute('aria-label', labels.value);
  num.value = slider.value;

  const wrap = document.createElement('div');
  wrap.className = 'num-pair';
  slider.replaceWith(wrap);
  wrap.append(slider, num);

  let shown = num.value;
  num.addEventListener('input', () => {
    const text = typedNumber(num.value);
    if (text === null) return;
    slider.value = text;
    fire(slider);
  });
  const commit = () => {
    const text = committedNumber(num.value);
    if (text !== null) {
      slider.value = text;
      fire(slider);
    }
    num.value = slider.value;
    shown = num.value;
  };
  num.addEventListener('change', commit);
  num.addEventListener('keydown', (ev) => {
    if (ev.key === 'Enter') commit();
  });
  num.addEventListener('blur', () => {
    if (commitOnLeave(num.value, shown, slider.value)) commit();
  });
  slider.addEventListener('input', () => {
    if (document.activeElement !== num) {
      num.value = slider.value;
      shown = num.value;
    }
  });
  pairs.push({ slider, num });
}

/** Once at start: every range and number input of the page becomes a pair. */
export function makeNumericTwins(root = document) {
  for (const el of [...root.querySelectorAll('input[type="range"], input[type="number"]')]) {
    if (el.classList.contains('twin-number') || !el.id) continue;
    if (el.type === 'number') el.type = 'range';
    el.removeAttribute('style');
    twin(el);
  }
}

/** Copies every slider's value into its field, except one being typed in. */
export function syncNumericPairs(cueSecs) {
  const cue = document.getElementById('cueDuration');
  if (cue && cueSecs !== undefined) cue.value = cueFieldText(cueSecs);
  for (const { slider, num } of pairs) {
    if (document.activeElement === num) continue;
    num.value = slider.value;
  }
}
