// A camera capture start with a watchdog: the web view's capture start can hang without
// answering, so a start that does not answer in time fails as timed out, and a stream that
// comes after its start was given up is stopped. DOM-free.
//   deps: { getUserMedia(constraints), setTimeout, clearTimeout, wait(ms) }

export const WATCHDOG_MS = 8000;
const RETRY_MS = 500;

export function named(name, message) {
  const err = new Error(message);
  err.name = name;
  return err;
}

export function stopStream(stream) {
  if (!stream) return;
  for (const tr of stream.getTracks()) {
    try { tr.stop(); } catch { /* stopped */ }
  }
}

/** The constraints of a camera start: the device asked for, full HD preferred, no sound. */
export function cameraConstraints(devId) {
  const video = devId
    ? { deviceId: { exact: devId }, width: { ideal: 1920 }, height: { ideal: 1080 } }
    : { width: { ideal: 1920 }, height: { ideal: 1080 } };
  return { video, audio: false };
}

/** Whether a failed start is tried once more: neither a refusal nor a cancel, and still wanted. */
export const retries = (err, current) => {
  const name = err && err.name;
  return current && name !== 'NotAllowedError' && name !== 'AbortError';
};

function attempt(deps, constraints, ms, isCurrent) {
  return new Promise((resolve, reject) => {
    if (!isCurrent()) {
      reject(named('AbortError', 'Camera request cancelled'));
      return;
    }
    let done = false;
    let timedOut = false;
    const timer = deps.setTimeout(() => {
      if (done) return;
      done = true;
      timedOut = true;
      reject(named('TimeoutError', 'camera did not start'));
    }, ms);
    const settle = () => {
      done = true;
      deps.clearTimeout(timer);
    };
    Promise.resolve()
      .then(() => deps.getUserMedia(constraints))
      .then((stream) => {
        if (timedOut || !isCurrent()) {
          stopStream(stream);
          if (!done) {
            settle();
            reject(named('AbortError', 'Camera request cancelled'));
          }
          return;
        }
        settle();
        resolve(stream);
      }, (err) => {
        if (timedOut || done) return;
        settle();
        reject(err);
      });
  });
}

/** One request, and one retry 500 ms after a failure that is neither a refusal nor a cancel. */
export async function gumWatchdog(deps, constraints, ms = WATCHDOG_MS, isCurrent = () => true) {
  try {
    return await attempt(deps, constraints, ms, isCurrent);
  } catch (err) {
    if (!retries(err, isCurrent())) throw err;
    await deps.wait(RETRY_MS);
    return attempt(deps, constraints, ms, isCurrent);
  }
}
