// Why a microphone did not start, told apart by the error the capture request failed with: no
// microphone on the machine, one another program holds, access refused, or an error of the device
// itself. A refusal is the only case that the microphone setting mends. DOM-free.

import { captureErrorKind } from '../../shell/capture-error.js';

/** {kind: none|busy|refused|device, title, detail} for a failed microphone request. */
export function micTrouble(err) {
  const kind = captureErrorKind(err);
  if (kind === 'none') {
    return { kind: 'none', title: 'No microphone found.', detail: 'Voice tracking needs one; everything else works without it. Connect a microphone or headset, then press Try again.' };
  }
  if (kind === 'busy') {
    return { kind: 'busy', title: 'The microphone is in use.', detail: 'Another program is holding it. Close it there, then press Try again.' };
  }
  if (kind === 'refused') return { kind: 'refused', title: 'Microphone access is off.', detail: 'Voice tracking cannot work without it; everything else does.' };
  // A timed-out or cancelled request is the device's trouble here: the step only asks again.
  const name = err && err.name;
  const shown = name && name !== 'Error' ? ` (${name})` : '';
  return { kind: 'device', title: 'The microphone did not start.', detail: `It reported an error${shown}. Reconnect it, then press Try again.` };
}
