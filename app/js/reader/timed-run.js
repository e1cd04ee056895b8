// How much of a timed auto-scroll's chosen duration its own run has already used. A timed
// run paused and played again where it stopped keeps its schedule; anything that moved the
// reader in between (a voice run, a hand scroll, a click, a cue, Restart, another script) or
// another duration starts a new timed run with the whole duration for what is left.
// DOM-free; the caller passes clock readings (ms) and scroll offsets (px).

const RESUME_SLACK_PX = 2;

export function createTimedRun() {
  let spentMs = 0;
  let pausedAt = null;
  let secs = null;
  let runFrom = null;
  let handMoved = false;

  function forget() {
    spentMs = 0;
    pausedAt = null;
    runFrom = null;
    handMoved = false;
  }

  return {
    /** A timed Play at scroll offset top for a duration of timedSecs: answers the ms already spent. */
    begin(now, top, timedSecs) {
      const resumes = pausedAt !== null && Math.abs(top - pausedAt) <= RESUME_SLACK_PX && secs === timedSecs;
      if (!resumes) forget();
      secs = timedSecs;
      runFrom = now;
      handMoved = false;
      return spentMs;
    },
    /** Something other than the run moved the reader while it ran. */
    moved() {
      if (runFrom !== null) handMoved = true;
    },
    /** The run stopped at scroll offset top. */
    end(now, top) {
      if (runFrom === null) return;
      if (handMoved) {
        forget();
        return;
      }
      spentMs += Math.max(0, now - runFrom);
      pausedAt = top;
      runFrom = null;
    },
    forget,
  };
}
