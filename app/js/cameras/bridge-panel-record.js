// The "Your cameras" panel's record: the connection to a camera service (its session and the
// generation that lets a later connect or disconnect win), the cameras and alarms of the last
// poll, the selection, whether a command is out, the preview's own generation, timer and
// frame, and the page it draws on. Each bridge-*-view.js module works on it.

export function createBridgeRecord({ win, doc, setTimer, clearTimer, now, lensgate }) {
  const $ = (id) => doc.getElementById(id);
  return {
    win, doc, $, lensgate,
    // Called as plain functions: the page's own setTimeout refuses to run as a member of the record.
    setTimer: (fn, ms) => setTimer(fn, ms),
    clearTimer: (id) => clearTimer(id),
    now: () => now(),
    dialog: $('cameraSettings'),
    session: null, // { address, token, plainHttp } while connected
    generation: 0,
    timer: null, // the next poll
    cameras: [],
    selected: new Set(),
    busy: false, // a record command is out
    fresh: false, // the last poll answered
    alarms: [],
    preview: { generation: 0, timer: null, url: null },
    bundledStarted: false,
  };
}

export function setText(p, id, text) {
  const node = p.$(id);
  if (node) node.textContent = text;
}

export function cancelPoll(p) {
  if (p.timer !== null) p.clearTimer(p.timer);
  p.timer = null;
}
