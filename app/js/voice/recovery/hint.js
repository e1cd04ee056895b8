// What recovery offers the reader: the word a manual resync would go to (the candidate run's,
// or a dropped one's for a while), the resync chip's text, and the resync itself. Over the
// recovery record (`r`, see recovery.js) and its follower core.

/** How long a dropped candidate stays on offer, and a candidate that stops growing is kept (ms). */
export const RECOVER_OFFER_MS = 20000;
const CHIP_WORDS = 5;

/** The word index a manual resync would go to, or null. */
export function followerCandidate(r) {
  const { core } = r;
  const now = core.now();
  let pos = null;
  if (r.recoverCand !== null) pos = r.recoverCand.pos;
  else if (r.recoverOffer !== null && now - r.recoverOffer.at < RECOVER_OFFER_MS) pos = r.recoverOffer.pos;
  const spoken = core.spoken();
  if (pos === null || pos < 0 || pos >= spoken.length) return null;
  return core.wordAfter(pos);
}

/** The chip's text for a target word index: the up to five spoken words before it. */
export function hintText(words, target) {
  const raws = [];
  for (let i = target - 1; i >= 0 && raws.length < CHIP_WORDS; i--) {
    if (!words[i].paren) raws.unshift(words[i].raw);
  }
  return 'Heard you further on: \u201C\u2026' + raws.join(' ') + '\u201D';
}

/** The chip for the target word, when it is one and the chip may show; else none. */
export function followerHint(r, target) {
  const { core } = r;
  const words = core.state.words;
  const ok = target !== null && target !== undefined && Number.isInteger(target) &&
    target >= 0 && target < words.length && core.chipAllowed();
  core.hint(ok ? { target, text: hintText(words, target) } : null);
}

/** The manual resync: the reader goes to the candidate's word; false when there is none. */
export function acceptFollowerCandidate(r) {
  const { core } = r;
  const target = followerCandidate(r);
  if (target === null) {
    core.hint(null);
    return false;
  }
  core.diag('follower-manual-resync', { from: core.state.currentIdx, to: target });
  core.setCurrent(target);
  core.jumpToCurrent();
  return true;
}
