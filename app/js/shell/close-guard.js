// Closing the workspace window or quitting while a take is being recorded or saved: the native
// side asks this guard first. A take still recording is stopped, and the window closes by
// itself once the take is saved; until then the close is held ("wait") and the status line
// says why for as long as it is held.
// A save that makes no progress for STALL_MS does not hold the close for ever: the user is
// asked whether to quit anyway, keeping the take as far as it was written.

import { publishForHost } from './desktop-host.js';

export const CLOSE_POLL_MS = 100;
export const STALL_MS = 10000;
export const SAVING_BEFORE_CLOSE = 'Saving your recording before Orlavoce closes…';
export const QUIT_ANYWAY = Object.freeze({
  message: 'Saving your recording has made no progress for 10 seconds. Quit anyway? '
    + 'The recording is kept as far as it was written.',
  quit: 'Quit Anyway',
  wait: 'Keep Waiting',
});

// deps: part(name) (the teardown parts), hold(text) -> release() (the status line's held
// message), closeWindow(), setInterval,
// clearInterval, now(), ask(question) -> promise of true to quit anyway.
export function createCloseGuard(deps) {
  let poll = null;
  let forced = false;
  let asking = false;
  let lastProgress;
  let movedAt = 0;
  let release = null;
  const recorder = () => deps.part('recorder');
  const phase = () => {
    const rec = recorder();
    try {
      return rec && typeof rec.phase === 'function' ? rec.phase() || 'idle' : 'idle';
    } catch {
      return 'idle';
    }
  };
  const progress = () => {
    const rec = recorder();
    try {
      return rec && typeof rec.progress === 'function' ? rec.progress() : undefined;
    } catch {
      return undefined;
    }
  };

  function close() {
    if (poll !== null) deps.clearInterval(poll);
    poll = null;
    if (release) release();
    release = null;
    deps.closeWindow();
  }

  function askToQuit() {
    asking = true;
    Promise.resolve()
      .then(() => deps.ask(QUIT_ANYWAY))
      .catch(() => false)
      .then((quit) => {
        asking = false;
        if (poll === null) return;  // saved meanwhile: already closing
        if (quit) {
          forced = true;
          close();
        } else {
          movedAt = deps.now();
        }
      });
  }

  function check() {
    if (phase() === 'idle') {
      close();
      return;
    }
    const p = progress();
    if (p !== lastProgress) {
      lastProgress = p;
      movedAt = deps.now();
    } else if (!asking && deps.now() - movedAt >= STALL_MS) {
      askToQuit();
    }
  }

  /** 'close' when nothing holds the window, 'wait' while a take is stopped and saved first. */
  function closeGuard() {
    if (forced) return 'close';
    const now = phase();
    if (now === 'idle') return 'close';
    if (now === 'starting' || now === 'recording') {
      try { recorder().stop(); } catch { /* the poll below still waits for idle */ }
    }
    if (poll === null) {
      release = deps.hold(SAVING_BEFORE_CLOSE);
      lastProgress = progress();
      movedAt = deps.now();
      const handle = deps.setInterval(() => {
        if (poll === handle) check();
      }, CLOSE_POLL_MS);
      poll = handle;
    }
    return 'wait';
  }

  return { closeGuard };
}

export function installCloseGuard(win, guard) {
  publishForHost('OV_CLOSE_GUARD', () => guard.closeGuard(), win);
}
