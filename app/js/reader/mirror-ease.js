// The overlay window's easing toward the scroll offset the workspace sent, as arithmetic: by the
// time since the window's previous frame, so a window that gets few frames lands where one at
// 60 Hz would in the same time instead of falling behind by the frames it missed. No DOM, no clock.

export const REFERENCE_FRAME_MS = 1000 / 60;
// Of the distance left, per reference frame.
export const MIRROR_EASE = 0.35;
// A move longer than this is a jump: applied in one frame.
export const MIRROR_JUMP_PX = 240;
const DEAD_PX = 0.4;

/**
 * Milliseconds a frame at t eases for: since the previous frame, or on the first frame of a run
 * since the frames were asked for (wokeAt), and at least one reference frame then.
 */
export function mirrorFrameMs(t, prevT, wokeAt) {
  if (prevT !== null && prevT !== undefined) return Math.max(0, t - prevT);
  return Math.max(REFERENCE_FRAME_MS, t - wokeAt);
}

/**
 * The next scroll offset from `top` toward `target` after `ms` milliseconds, or null when it is
 * within the dead band (nothing to write). A page stores offsets in whole pixels, so a step is
 * rounded and moves at least one pixel: a smaller one would be lost and leave the text resting
 * a pixel or two off its place with the frames stopped.
 */
export function mirrorStep(top, target, ms) {
  const d = target - top;
  if (Math.abs(d) <= DEAD_PX) return null;
  if (Math.abs(d) > MIRROR_JUMP_PX) return target;
  const share = 1 - Math.pow(1 - MIRROR_EASE, Math.max(0, ms) / REFERENCE_FRAME_MS);
  const from = Math.round(top);
  const next = Math.round(top + d * share);
  if (next !== from) return next;
  if (share === 0) return null;
  if (Math.abs(d) >= 1) return from + Math.sign(d);
  // Within a pixel of a fractional target the whole pixel nearest it is the place.
  const nearest = Math.round(target);
  return nearest !== from ? nearest : null;
}
