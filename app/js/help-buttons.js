// The question-mark help buttons: each carries its help text; a click toggles it
// open, hovering shows it, leaving the button's focus or Escape closes it. After
// Escape the help stays closed while the pointer stays on the button.

const GAP_PX = 6;

let tip = null;
let openBtn = null;
let pinned = false;
let suppressed = null;

function place(btn) {
  const r = btn.getBoundingClientRect();
  tip.style.top = `${Math.round(r.bottom + GAP_PX)}px`;
  const width = tip.offsetWidth;
  const left = Math.min(Math.max(GAP_PX, r.right - width), window.innerWidth - width - GAP_PX);
  tip.style.left = `${Math.round(Math.max(GAP_PX, left))}px`;
}

function show(btn, pin) {
  openBtn = btn;
  pinned = pin;
  tip.textContent = btn.dataset.help || '';
  tip.hidden = false;
  btn.setAttribute('aria-describedby', tip.id);
  btn.setAttribute('aria-expanded', 'true');
  place(btn);
}

function hide() {
  if (!openBtn) return;
  openBtn.removeAttribute('aria-describedby');
  openBtn.setAttribute('aria-expanded', 'false');
  openBtn = null;
  pinned = false;
  tip.hidden = true;
}

export function helpOpenFor() {
  return openBtn;
}

export function bindHelpButtons(root = document) {
  const buttons = root.querySelectorAll('.help-btn[data-help]');
  if (!buttons.length) return;
  tip = document.createElement('div');
  tip.id = 'helpTip';
  tip.className = 'help-tip';
  tip.setAttribute('role', 'tooltip');
  tip.hidden = true;
  document.body.append(tip);

  for (const btn of buttons) {
    btn.setAttribute('aria-expanded', 'false');
    btn.addEventListener('click', () => {
      if (openBtn === btn && pinned) hide();
      else show(btn, true);
    });
    btn.addEventListener('mouseenter', () => {
      if (suppressed === btn || openBtn === btn) return;
      show(btn, false);
    });
    btn.addEventListener('mouseleave', () => {
      if (suppressed === btn) suppressed = null;
      if (openBtn === btn && !pinned) hide();
    });
    btn.addEventListener('blur', () => {
      if (openBtn === btn) hide();
    });
  }
  // Capturing, so the Escape that closes a help does not also close its panel.
  document.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Escape' || !openBtn) return;
    ev.preventDefault();
    ev.stopPropagation();
    suppressed = openBtn.matches(':hover') ? openBtn : null;
    hide();
  }, true);
}
