// Cue points and highlight ranges as pure functions over word indices.

const CUE_LABEL_MAX = 48;
export const CUE_CLASSES = Object.freeze(['blk-h1', 'blk-h2', 'blk-h3']);

/** A heading's label: white space collapsed, trimmed, its first 48 characters, or "Section n". */
export function cueLabel(text, number) {
  const t = String(text == null ? '' : text).replace(/\s+/g, ' ').trim().slice(0, CUE_LABEL_MAX);
  return t || `Section ${number}`;
}

/**
 * Cue points for words in order: paragraphOf(i) gives word i's paragraph, isHeading(p)
 * whether it is a cue heading, textOf(p) its text. Only a heading's first word is a cue.
 */
export function cuePoints(count, paragraphOf, isHeading, textOf) {
  const cues = [];
  let last = null;
  for (let i = 0; i < count; i++) {
    const p = paragraphOf(i);
    if (!p || p === last || !isHeading(p)) continue;
    last = p;
    cues.push({ index: i, label: cueLabel(textOf(p), cues.length + 1), el: p });
  }
  return cues;
}

/** The cue to jump to from the current word: forwards (direction > 0) or backwards; null for none. */
export function cueTarget(cues, currentIdx, direction) {
  if (!cues.length) return null;
  if (direction > 0) return cues.find((c) => c.index > currentIdx) || null;
  for (let i = cues.length - 1; i >= 0; i--) if (cues[i].index < currentIdx) return cues[i];
  return null;
}

/** The picker option text of a cue numbered from 1. */
export function cueOptionText(cue, number) {
  return `${number}. ${cue.label}`;
}

/**
 * The words whose highlight changes when the shown index moves to idx: null when
 * nothing changes, else {idx, from, to} (inclusive, to capped at the last word).
 * idx is clamped to 0..count; count means finished (every word spoken).
 */
export function highlightRange(shownIdx, idx, count) {
  if (!count) return null;
  const i = Math.max(0, Math.min(count, Math.trunc(Number(idx) || 0)));
  if (i === shownIdx) return null;
  const lo = shownIdx < 0 ? i : Math.min(i, shownIdx);
  const hi = shownIdx < 0 ? i : Math.max(i, shownIdx);
  return { idx: i, from: lo, to: Math.min(hi, count - 1) };
}

/** A word's highlight class for the highlighted index: 'spoken', 'current' or ''. */
export function wordMark(i, idx) {
  if (i < idx) return 'spoken';
  if (i === idx) return 'current';
  return '';
}

/** The progress percentage: the finished script counts every word. */
export function progressPct(currentIdx, count, finished) {
  if (!count) return 0;
  return Math.round((100 * (finished ? count : currentIdx)) / count);
}
