// Why a microphone did not start, told apart by the error the capture request failed with: no
// microphone on the machine, one another program holds, access refused, or an error of the device
// itself. A refusal is the only case that the microphone setting mends. DOM-free.

const NONE = new Set(['NotFoundError', 'OverconstrainedError', 'DevicesNotFoundError', 'ConstraintNotSatisfiedError']);
const BUSY = new Set(['NotReadableError', 'TrackStartError']);
const REFUSED = new Set(['NotAllowedError', 'PermissionDeniedError', 'SecurityError']);

/** {kind: none|busy|refused|device, title, detail} for a failed microphone request. */
export function micTrouble(err) {
  const name = err && err.name;
  if (NONE.has(name)) {
    return { kind: 'none', title: 'No microphone found.', detail: 'Voice tracking needs one; everything else works without it. Connect a microphone or headset, then press Try again.' };
  }
  if (BUSY.has(name)) {
    return { kind: 'busy', title: 'The microphone is in use.', detail: 'Another program is holding it. Close it there, then press Try again.' };
  }
  if (REFUSED.has(name)) return { kind: 'refused', title: 'Microphone access is off.', detail: 'Voice tracking cannot work without it; everything else does.' };
  const shown = name && name !== 'Error' ? ` (${name})` : '';
  return { kind: 'device', title: 'The microphone did not start.', detail: `It reported an error${shown}. Reconnect it, then press Try again.` };
}
