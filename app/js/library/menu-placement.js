// Which way a row's menu opens: downward when it fits below its button, upward when it does
// not but fits above, else toward the side with more room. In window pixels.

const MENU_GAP = 4;
const WINDOW_MARGIN = 8;

export function opensUpward({ anchorTop, anchorBottom, menuHeight, viewHeight }) {
  const below = viewHeight - WINDOW_MARGIN - (anchorBottom + MENU_GAP);
  const above = anchorTop - MENU_GAP - WINDOW_MARGIN;
  if (menuHeight <= below) return false;
  if (menuHeight <= above) return true;
  return above > below;
}
