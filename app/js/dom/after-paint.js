// Runs a function in a task of its own just after the next frame is painted, so whatever was
// put into the page before shows first and timers and input waiting meanwhile get their turn.
// A window that paints no frames (hidden, minimised) still gets it, after the fallback delay.
// Answers a function that cancels it.

const FALLBACK_MS = 100;

export function afterPaint(fn, { fallbackMs = FALLBACK_MS } = {}) {
  let started = false;
  let cancelled = false;
  const run = () => {
    if (started || cancelled) return;
    started = true;
    clearTimeout(timer);
    const ch = new MessageChannel();
    ch.port1.onmessage = () => {
      ch.port1.close();
      if (!cancelled) fn();
    };
    ch.port2.postMessage(0);
  };
  const timer = setTimeout(run, fallbackMs);
  requestAnimationFrame(run);
  return () => {
    cancelled = true;
    clearTimeout(timer);
  };
}
