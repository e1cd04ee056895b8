// Why a camera did not start, told apart by the error the capture request failed with: no
// camera on the machine (or not the chosen one), a camera another program holds, access
// refused, no answer, or an error of the device itself. Each has a short hint for the camera
// pane, and a title and a sentence saying what to do (the status line joins them; the setup
// step shows the title in bold). Where access is changed depends on who decides it: in the
// desktop program its own camera setting, in a browser the page's permissions.
// DOM-free.

import { captureErrorKind } from '../shell/capture-error.js';

export const TROUBLE_HINT = Object.freeze({
  none: 'no camera found',
  busy: 'camera in use',
  refused: 'camera blocked',
  timeout: 'camera didn’t start — try again',
  device: 'camera error',
});

function words(kind, err, desktop) {
  switch (kind) {
    case 'none':
      return ['No camera found.', 'Prompting works without one; to record, connect a webcam or capture input and try again.'];
    case 'busy':
      return ['The camera is in use.', 'Another program is using it. Close the camera there, then try again.'];
    case 'refused':
      return desktop
        ? ['Camera access is off for Orlavoce.', 'Turn it on with Allow camera access in Customize › Microphone & camera, then try again.']
        : ['Your browser blocked camera access.', 'Allow it in the address-bar permissions icon, then try again.'];
    case 'timeout':
      return ['Camera did not start.', 'Try Allow camera access again.'];
    case 'cancelled':
      return ['Camera request cancelled.', ''];
    default: {
      const name = err && err.name && err.name !== 'Error' ? ` (${err.name})` : '';
      return ['The camera did not start.', `It reported an error${name}. Reconnect it, then try again.`];
    }
  }
}

const joined = (title, detail) => (detail ? `${title} ${detail}` : title);

/** {kind, hint, title, detail, message} for a failed camera request. */
export function cameraTrouble(err, { desktop = false } = {}) {
  const kind = captureErrorKind(err);
  const [title, detail] = words(kind, err, desktop);
  return {
    kind,
    hint: TROUBLE_HINT[kind] || '',
    title,
    detail,
    message: joined(title, detail),
  };
}

/** The status line's sentence for a kind of trouble (a device error without its name). */
export function troubleMessage(kind, { desktop = false } = {}) {
  return joined(...words(kind, null, desktop));
}
