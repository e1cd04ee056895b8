// What the microphone says on the status line and its label.

export const MSG = Object.freeze({
  requesting: 'requesting mic…',
  fellBack: 'The saved microphone is not available — using the system default.',
  switchedDefault: 'Your microphone disconnected — switched to the system default.',
  disconnected: 'Your microphone disconnected. Plug it back in or choose another, then press Listen.',
  basicDefaultOnly: 'Basic voice recognition listens on the system default microphone. Your choice applies to Sorrindel Pro and recordings.',
  audioNoStart: 'Microphone audio could not start. Press Listen again to retry.',
  busy: 'Voice tracking skipped delayed audio because this device is busy. Keep reading to resync, or click your current word.',
});

/** The words when a chosen microphone could not be opened (err the refusal). */
export function notOpenedText(err) {
  return `That microphone could not be opened${err && err.name === 'NotAllowedError' ? ' (access blocked)' : ''} — still using the previous one.`;
}
