// The question-mark help buttons on the page: one tooltip element, shown and placed as the
// rules in help-buttons.js say.

import { createHelpState, helpPlacement } from './help-buttons.js';

function unmark(btn) {
  btn.removeAttribute('aria-describedby');
  btn.setAttribute('aria-expanded', 'false');
}

export function bindHelpButtons(root = document) {
  const buttons = root.querySelectorAll('.help-btn[data-help]');
  if (!buttons.length) return;
  const tip = document.createElement('div');
  tip.id = 'helpTip';
  tip.className = 'help-tip';
  tip.setAttribute('role', 'tooltip');
  tip.hidden = true;
  document.body.append(tip);
  const state = createHelpState();

  function apply(change) {
    if (!change) return;
    if (change.hide) unmark(change.hide);
    if (!change.show) {
      tip.hidden = true;
      return;
    }
    const btn = change.show;
    tip.textContent = btn.dataset.help || '';
    tip.hidden = false;
    btn.setAttribute('aria-describedby', tip.id);
    btn.setAttribute('aria-expanded', 'true');
    const { top, left } = helpPlacement(btn.getBoundingClientRect(), tip.offsetWidth, window.innerWidth);
    tip.style.top = `${top}px`;
    tip.style.left = `${left}px`;
  }

  for (const btn of buttons) {
    btn.setAttribute('aria-expanded', 'false');
    btn.addEventListener('click', () => apply(state.click(btn)));
    btn.addEventListener('mouseenter', () => apply(state.enter(btn)));
    btn.addEventListener('mouseleave', () => apply(state.leave(btn)));
    btn.addEventListener('blur', () => apply(state.blur(btn)));
  }
  // Capturing, so the Escape that closes a help does not also close its panel.
  document.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Escape' || !state.open) return;
    ev.preventDefault();
    ev.stopPropagation();
    apply(state.escape((btn) => btn.matches(':hover')));
  }, true);
}
