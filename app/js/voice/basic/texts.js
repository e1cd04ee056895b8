// What the Basic engine says on the status line.

export const MSG = Object.freeze({
  micDenied: 'Microphone permission denied. Click the lock icon in the address bar, allow the microphone, then try again.',
  noStart: 'Basic voice recognition could not start. Check microphone permission, then press Listen again, or use manual scrolling.',
  blocked: 'Microphone access is off for this site. Allow it from the lock icon in the address bar, then press Listen again.',
  offline: 'The browser’s speech service cannot be reached. Check your connection, or switch Engine to Sorrindel Pro in Settings.',
});
