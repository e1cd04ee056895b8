// Smooth-follow motion as pure arithmetic: the per-frame step of the fractional read
// position, the scroll height between two word tops, the preview's easing, and the
// auto-scroll position kept in fractional pixels. Times are animation-frame
// timestamps in milliseconds; nothing here reads a clock or touches a page.

export const FRAME_MS = 1000 / 60;
const FRAME_GAP_CAP_MS = 250;
const CATCH_UP = 0.35;
export const MAXWPF = 1.1;
// A move longer than this is a jump, not a glide; it lands this many words short of its word.
export const FAR_MOVE_WORDS = 12;
export const FAR_LANDING_WORDS = 3;
const DEAD_BAND_PX = 0.4;
export const FOLLOW_SUPPRESS_MS = 250;
export const JUMP_SUPPRESS_MS = 900;
export const MANUAL_PAUSE_MS = 800;
export const NUDGE_PAUSE_MS = 900;
export const PREVIEW_HOLD_MS = 400;
export const REANCHOR_DELAY_MS = 240;
const PREVIEW_EASE = 0.25;
const PREVIEW_DEAD_PX = 0.5;
export const EYE_PROBES = Object.freeze([0.5, 0.35, 0.65, 0.22, 0.78]);

const GLIDES = { 1: 0.09, 2: 0.15, 3: 0.24 };

/** The glide factor per reference frame for the glide setting. */
export function glideFactor(glide) {
  return Object.prototype.hasOwnProperty.call(GLIDES, glide) ? GLIDES[glide] : 0.15;
}

/** How many reference frames the time since the previous frame is worth (1 on the first). */
export function frameScaleFor(t, prevT) {
  if (prevT === null || prevT === undefined) return 1;
  const gap = Math.min(FRAME_GAP_CAP_MS, Math.max(0, t - prevT));
  return gap / FRAME_MS;
}

/**
 * One frame of the read position: eased toward target (never past it while behind),
 * paced at the speaking rate, at most MAXWPF words per reference frame.
 * Answers the new read position, clamped to 0..lastIdx.
 */
export function followStep({ readPos, target, glide, wpsEst, frameScale, lastIdx }) {
  const g = glideFactor(glide);
  const gap = target - readPos;
  // A found jump (a skipped paragraph, a re-read) lands a few words short of its word at once and
  // glides the rest: through every word between, at 1.1 a frame and easing in, the eye line took
  // two seconds or more to reach the word the reader was on.
  if (Math.abs(gap) > FAR_MOVE_WORDS) return Math.max(0, Math.min(lastIdx, target - Math.sign(gap) * FAR_LANDING_WORDS));
  let step;
  if (gap > 0.01) {
    const k = CATCH_UP * g;
    const blend = 1 - Math.pow(1 - k, frameScale);
    const pace = wpsEst / 60;
    step = Math.min(gap, gap * blend + (pace * blend) / k);
  } else {
    step = gap * (1 - Math.pow(1 - g, frameScale));
  }
  const cap = MAXWPF * frameScale;
  step = Math.max(-cap, Math.min(cap, step));
  return Math.max(0, Math.min(lastIdx, readPos + step));
}

/** The read position's target: the current word plus the lead, at most the last word. */
export function followTarget(currentIdx, lead, lastIdx) {
  return Math.min(currentIdx + lead, lastIdx);
}

/**
 * The last word at or after the current one whose top is within the viewport
 * height, or the word before the current one when the current word itself lies
 * below the view (nothing the reader is about to read is visible).
 */
export function lastVisibleWord(currentIdx, n, topOf, viewH) {
  if (!n) return -1;
  const first = Math.max(0, Math.min(n - 1, currentIdx));
  let last = first - 1;
  for (let i = first; i < n && topOf(i) <= viewH; i++) last = i;
  return last;
}

/** The display position for the read position: the read position less the lead, within the words. */
export function displayPosition(readPos, lead, lastIdx) {
  return Math.max(0, Math.min(lastIdx, readPos - lead));
}

/** The words either side of a display position and the fraction between them. */
export function displaySpan(pos, lastIdx) {
  const i0 = Math.max(0, Math.min(lastIdx, Math.floor(pos)));
  const i1 = Math.min(i0 + 1, lastIdx);
  return { i0, i1, f: pos - i0 };
}

/** The scroll distance that puts the interpolated height at the eye line, or 0 inside the dead band. */
export function followDelta(top0, top1, f, eyeY) {
  const d = top0 + (top1 - top0) * f - eyeY;
  return Math.abs(d) > DEAD_BAND_PX ? d : 0;
}

/**
 * The preview's next scroll position while it tracks the reader proportionally, ms after its
 * previous frame (one reference frame when not given), or null when it should stay (no range on
 * either side, or within the dead band).
 */
export function previewNext(readerTop, readerRange, previewTop, previewRange, ms = FRAME_MS) {
  if (!(readerRange > 0) || !(previewRange > 0)) return null;
  return easePreview(previewTop, (readerTop / readerRange) * previewRange, ms);
}

// The preview eases by the time since its previous frame, a quarter of the way per reference
// frame: a workspace that gets few frames (a loaded machine) keeps up instead of trailing by
// the frames it missed. A page stores scroll offsets in whole pixels (WebKit drops the
// fraction): a step of under a pixel would be lost, and the preview would stop short of its
// target and be written to on every frame for ever. So each step lands on a whole pixel, at
// least one nearer the target.
function easePreview(previewTop, target, ms) {
  const diff = target - previewTop;
  if (Math.abs(diff) <= PREVIEW_DEAD_PX) return null;
  const share = 1 - Math.pow(1 - PREVIEW_EASE, Math.max(0, ms) / FRAME_MS);
  const from = Math.round(previewTop);
  const next = Math.round(previewTop + diff * share);
  return next !== from ? next : from + Math.sign(diff);
}

/**
 * The preview's next scroll position while it shows the current word at its own eye line
 * (the reader is in another window, so proportional tracking would drift by whole lines):
 * wordY is the word's top in the preview's content, readerOff how far the reader shows the
 * word from its eye line (reader px), scale the preview's size over the reader's, eyeY the
 * preview's eye line from its top, ms the time since the preview's previous frame (one reference
 * frame when not given). Null within the dead band.
 */
export function previewWordNext({ previewTop, previewRange, wordY, readerOff, scale, eyeY, ms = FRAME_MS }) {
  if (!(previewRange > 0)) return null;
  // The word shown readerOff below the reader's line sits readerOff × scale below the copy's:
  // the copy scrolls that much less far.
  return easePreview(previewTop, Math.max(0, Math.min(previewRange, wordY - readerOff * scale - eyeY)), ms);
}

/**
 * Auto-scroll position in fractional pixels. The scroll offset a page stores is
 * rounded, so reading it back and adding a sub-pixel step would stall or
 * change the speed; the position is kept here and re-read from the page only
 * when something else moved the scroll (a hand, a loop to the top).
 */
export function createAutoScroll() {
  let pos = null;
  let written = null;
  let prevT = null;
  return {
    /** Forget the position and the previous frame (a new run). */
    reset() {
      pos = null;
      written = null;
      prevT = null;
    },
    /**
     * One frame at time t with the page's current scroll offset: answers the offset to
     * write, or null on the first frame of a run (nothing moves yet).
     */
    step(t, scrollTop, speed) {
      if (pos === null || written === null || Math.abs(scrollTop - written) > 1) pos = scrollTop;
      const first = prevT === null;
      const dt = first ? 0 : Math.max(0, t - prevT);
      prevT = t;
      if (first) {
        written = scrollTop;
        return null;
      }
      pos += (speed * dt) / 1000;
      written = Math.round(pos);
      return pos;
    },
    /** Tell the scroller what the page actually stored after a write. */
    stored(scrollTop) {
      written = scrollTop;
    },
    position: () => pos,
  };
}
