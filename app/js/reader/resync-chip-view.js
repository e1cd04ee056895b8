// The resync chip over the preview: "Heard you further on: …" with its button, shown
// while the follower has a lost-position candidate it will not take by itself.

import { $ } from '../dom/page-elements.js';

let textEl = null;
let pending = null;

function chipText() {
  const chip = $('resyncChip');
  if (!chip) return null;
  if (!textEl || !chip.contains(textEl)) {
    textEl = chip.querySelector('.resync-text');
    if (!textEl) {
      textEl = document.createElement('span');
      textEl.className = 'resync-text';
      chip.prepend(textEl);
    }
  }
  return textEl;
}

/** Shows the chip with the follower's hint ({target, text}) or hides it (null). */
export function showResyncHint(hint) {
  const chip = $('resyncChip');
  if (!chip) return;
  if (!hint) {
    chip.hidden = true;
    return;
  }
  const t = chipText();
  if (t) t.textContent = hint.text;
  chip.setAttribute('role', 'status');
  chip.hidden = false;
}

/** The chip's button runs resync (lift the follower's pause, take its candidate). */
export function bindResyncChip(resync) {
  pending = resync;
  const btn = $('resyncBtn');
  if (btn) btn.addEventListener('click', () => pending());
}
