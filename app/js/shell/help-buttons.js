// The question-mark help buttons' rules, without a page: which help is open and whether a
// click pinned it, and where the help sits. A click toggles a pinned help, hovering shows
// one, leaving the button's focus or Escape closes it; after Escape the help stays closed
// while the pointer stays on the button.

export const GAP_PX = 6;

// Below the button, right edges aligned, kept inside the window's width.
export function helpPlacement(rect, width, viewportWidth) {
  const left = Math.min(Math.max(GAP_PX, rect.right - width), viewportWidth - width - GAP_PX);
  return { top: Math.round(rect.bottom + GAP_PX), left: Math.round(Math.max(GAP_PX, left)) };
}

// Each event answers what changes: { show, pin } opens a help for a button, { hide } closes
// the open one, null changes nothing.
export function createHelpState() {
  let open = null;
  let pinned = false;
  let suppressed = null;

  function show(btn, pin) {
    open = btn;
    pinned = pin;
    return { show: btn, pin };
  }

  function hide() {
    if (!open) return null;
    const btn = open;
    open = null;
    pinned = false;
    return { hide: btn };
  }

  return {
    get open() { return open; },
    get pinned() { return pinned; },
    click: (btn) => (open === btn && pinned ? hide() : show(btn, true)),
    enter: (btn) => (suppressed === btn || open === btn ? null : show(btn, false)),
    leave(btn) {
      if (suppressed === btn) suppressed = null;
      return open === btn && !pinned ? hide() : null;
    },
    blur: (btn) => (open === btn ? hide() : null),
    // `hovered(btn)`: whether the pointer is on the button, which keeps its help closed.
    escape(hovered) {
      if (!open) return null;
      suppressed = hovered(open) ? open : null;
      return hide();
    },
  };
}
