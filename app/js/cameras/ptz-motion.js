// A held PTZ move: while a direction is held, "ptzMove" goes out at once and every 250 ms with
// a rising sequence number and a short lease, so a camera that stops hearing stops by itself;
// letting go sends "ptzStop" with the next number. One move at a time. DOM-free: the clock,
// the sender and the id source are handed in.

export const MOVE_EVERY_MS = 250;
export const LEASE_MS = 700;

// deps: send(operation payload) -> promise, say(text), errorText(e), setInterval, clearInterval,
// newControlId().
export function createPtzMotion(deps) {
  let motion = null;

  function stop() {
    const m = motion;
    if (!m) return;
    motion = null;
    deps.clearInterval(m.timer);
    m.sequence += 1;
    deps.send({ cameraId: m.cameraId, action: 'ptzStop', body: { controlId: m.controlId, sequence: m.sequence } })
      .catch((e) => { deps.say('Camera stop not confirmed: ' + deps.errorText(e)); });
  }

  /** Starts moving camera `cameraId` in direction [pan, tilt, zoom] at `speed`. */
  function start(cameraId, speed, dir) {
    stop();
    const m = { cameraId, controlId: deps.newControlId(), sequence: 0, timer: null };
    motion = m;
    const sendMove = () => {
      if (motion !== m) return;
      m.sequence += 1;
      deps.send({ cameraId, action: 'ptzMove', body: {
        controlId: m.controlId, sequence: m.sequence, leaseMs: LEASE_MS, pan: dir[0] * speed, tilt: dir[1] * speed, zoom: dir[2] * speed } })
        .catch((e) => {
          if (motion !== m) return;
          stop();
          deps.say(deps.errorText(e));
        });
    };
    sendMove();
    m.timer = deps.setInterval(sendMove, MOVE_EVERY_MS);
  }

  return { start, stop, held: () => motion !== null };
}

/** A fresh control id: a random version-4 UUID without its dashes. */
export function newControlId(cryptoObj = globalThis.crypto) {
  if (cryptoObj && typeof cryptoObj.randomUUID === 'function') return cryptoObj.randomUUID().replace(/-/g, '');
  return Date.now().toString(16) + Math.random().toString(16).slice(2);
}
