// Where a callout stands beside the control it points at, in window pixels. DOM-free.

const PAD = 16;
const GAP = 12;

/**
 * target: the control's box {left, top, bottom, width} or null; box: the callout's {w, h};
 * view: the window's {w, h}. Below the control, else above it, else as low as fits; without a
 * control at the bottom right; always inside the window by PAD. Answers whole pixels {x, y}.
 */
export function calloutPosition(target, box, view) {
  const { w, h } = box;
  let x;
  let y;
  if (target && target.width > 0) {
    x = target.left;
    y = target.bottom + GAP;
    if (y + h > view.h - PAD) {
      y = target.top - h - GAP;
      if (y < PAD) y = Math.min(view.h - h - PAD, target.bottom + GAP);
    }
  } else {
    x = view.w - w - PAD;
    y = view.h - h - PAD;
  }
  x = Math.max(PAD, Math.min(x, view.w - w - PAD));
  y = Math.max(PAD, Math.min(y, view.h - h - PAD));
  return { x: Math.round(x), y: Math.round(y) };
}
