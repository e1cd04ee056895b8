// Closing the workspace window or quitting while a take is being recorded or saved: the native
// side asks this guard first. A take still recording is stopped, and the window closes by
// itself once the take is saved; until then the close is held ("wait") and the user is told why.

export const CLOSE_POLL_MS = 100;
export const SAVING_BEFORE_CLOSE = 'Saving your recording before Orlavoce closes…';

// deps: part(name) (the teardown parts), say(text, bad), closeWindow(), setInterval, clearInterval.
export function createCloseGuard(deps) {
  let poll = null;
  const phase = () => {
    const rec = deps.part('recorder');
    try {
      return rec && typeof rec.phase === 'function' ? rec.phase() || 'idle' : 'idle';
    } catch {
      return 'idle';
    }
  };

  /** 'close' when nothing holds the window, 'wait' while a take is stopped and saved first. */
  function closeGuard() {
    const now = phase();
    if (now === 'idle') return 'close';
    if (now === 'starting' || now === 'recording') {
      try { deps.part('recorder').stop(); } catch { /* the poll below still waits for idle */ }
    }
    deps.say(SAVING_BEFORE_CLOSE);
    if (poll === null) {
      const handle = deps.setInterval(() => {
        if (poll !== handle || phase() !== 'idle') return;
        deps.clearInterval(handle);
        poll = null;
        deps.closeWindow();
      }, CLOSE_POLL_MS);
      poll = handle;
    }
    return 'wait';
  }

  return { closeGuard };
}

export function installCloseGuard(win, guard) {
  win.OV_CLOSE_GUARD = () => guard.closeGuard();
}
