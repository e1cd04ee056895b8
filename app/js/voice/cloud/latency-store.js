// Latency measurements of the cloud engine, kept in memory only when the page was opened
// with lat=1. Every list keeps its newest entries only, so a long session stays bounded.

export const LAT_LIST_MAX = 2000;
const LISTS = ['sendWait', 'frameGaps', 'msgs', 'workerLags', 'moves', 'rotations'];

export function latencyOn(search) {
  try {
    return new URLSearchParams(search || '').get('lat') === '1';
  } catch {
    return false;
  }
}

export const validLatencyId = (id) => !!id && Number.isSafeInteger(id.generation) && id.generation > 0 &&
  Number.isSafeInteger(id.result) && id.result > 0;

export function createLatencyStore({ on = false, now = () => Date.now() } = {}) {
  const stats = { on, frameMs: 0, t0: 0, sentMs: 0, maxBuffered: 0, lastFrameAt: 0, arm: 0 };
  for (const k of LISTS) stats[k] = [];
  let streams = 0;
  const push = (list, v) => {
    list.push(v);
    if (list.length > LAT_LIST_MAX) list.splice(0, list.length - LAT_LIST_MAX);
  };

  return {
    stats,
    // A socket's own latency state, given when it is first wired.
    socketState: () => ({ stream: ++streams, sentMs: 0, comparable: true }),
    sent(sock, frameMs, buffered, waitMs) {
      if (!on) return;
      const t = now();
      if (!stats.t0) stats.t0 = t;
      if (stats.lastFrameAt) push(stats.frameGaps, t - stats.lastFrameAt);
      stats.lastFrameAt = t;
      stats.frameMs = frameMs;
      stats.maxBuffered = Math.max(stats.maxBuffered, buffered);
      push(stats.sendWait, waitMs);
      if (sock) {
        sock.sentMs += frameMs;
        stats.sentMs = sock.sentMs;
      }
    },
    interim(sock, msg, id) {
      if (!on || !sock || !validLatencyId(id)) return;
      const start = Number(msg.start);
      const duration = Number(msg.duration);
      if (!Number.isFinite(start) || !Number.isFinite(duration)) return;
      const end = start + duration;
      const browserLag = sock.comparable && id.generation === 1 ? sock.sentMs - end * 1000 : null;
      push(stats.msgs, { stream: sock.stream, generation: id.generation, result: id.result, t: now() - stats.t0, end, final: false, browserLag });
      stats.arm = now();
    },
    workerLag(sock, msg) {
      if (!on || !sock || msg.final !== false || !validLatencyId(msg)) return;
      push(stats.workerLags, { stream: sock.stream, generation: msg.generation, result: msg.result, end: msg.end, final: false, workerLagMs: msg.workerLagMs });
    },
    moved() {
      if (!on || !stats.arm) return;
      push(stats.moves, now() - stats.arm);
      stats.arm = 0;
    },
    rotated() {
      if (on) push(stats.rotations, now() - stats.t0);
    },
    disarm() {
      stats.arm = 0;
    },
  };
}

// The reader's motion reports its viewport moves here, without knowing about voice: the page
// names the store that listens (none outside latency-diagnostics mode).
let moveSink = null;
export function recordViewportMovesIn(store) {
  moveSink = store || null;
}
export function viewportMoved() {
  if (moveSink) moveSink.moved();
}
