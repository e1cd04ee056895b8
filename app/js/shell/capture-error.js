// The kind of trouble a failed camera or microphone request met, told apart by its error name:
// none (no such device, or not the chosen one), busy (another program holds it), refused, timeout,
// cancelled, or device (an error of the device itself). DOM-free.

const NONE = new Set(['NotFoundError', 'OverconstrainedError', 'DevicesNotFoundError', 'ConstraintNotSatisfiedError']);
const BUSY = new Set(['NotReadableError', 'TrackStartError']);
const REFUSED = new Set(['NotAllowedError', 'PermissionDeniedError', 'SecurityError']);

export function captureErrorKind(err) {
  const name = err && err.name;
  if (NONE.has(name)) return 'none';
  if (BUSY.has(name)) return 'busy';
  if (REFUSED.has(name)) return 'refused';
  if (name === 'TimeoutError') return 'timeout';
  if (name === 'AbortError') return 'cancelled';
  return 'device';
}
