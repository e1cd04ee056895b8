// The take engine's words: the fixed messages and the ones built from a part's label, size and
// where it went. DOM-free.

export const TEXT = Object.freeze({
  chooseCamera: 'Choose a camera first.',
  cannotOpen: 'Cannot open recording storage: ',
  cancelled: 'Recording cancelled.',
  camGone: 'Camera disconnected before recording started.',
  needMic: 'Microphone access is required to record sound.',
  unsupported: 'Recording is not supported in this browser.',
  couldNotStart: 'Could not start recording.',
  trackEnded: 'Camera or microphone disconnected. The take was stopped; check it before using.',
  writeFailed: 'Storage write failed: ',
  recorderError: 'The camera recorder reported an error. Check the saved take before continuing.',
  finishFailed: 'Could not finish saving: ',
  noData: 'No video data was captured.',
  remains: ' Any available data remains in Recordings.',
  ready: 'Ready to record',
  nextPartFailed: 'Could not open storage for the next part; the current part keeps recording.',
  libraryRecordFailed: 'Video saved to your file, but could not add it to the library.',
});

const MIB = 1048576;

export const errMessage = (err) => (err && err.message ? err.message : String(err));

/** What a part is called in its messages: "Part n" once the take is split, else "Recording". */
export const partLabel = (multi, n) => (multi ? `Part ${n}` : 'Recording');

/** The warning shown once a part held in memory grows long. */
export const longTakeText = (part) =>
  `Long recording: this browser saves big takes in parts. Part ${part} will download automatically and recording will continue.`;

/** A streamed part that was closed: where it went and its size in MB to one decimal. */
export const streamedSavedText = (label, library, bytes) =>
  `${label} ${library ? 'saved to Recordings' : 'saved to your chosen file'} (${(bytes / MIB).toFixed(1)} MB).`;

export const closeFailedText = (label, err) => `${label} could not be finalised: ${errMessage(err)}`;

/** A held part whose save dialog was turned away; kept: whether Recordings has a copy. */
export const saveCancelledText = (label, kept) =>
  `${label} was not saved to a file: the save dialog was cancelled.${kept ? '' : ' No copy was kept in Recordings (storage full).'}`;

/** A held part the native save wrote; size in whole MB. */
export const nativeSavedText = (label, size, kept) =>
  (kept ? `${label} saved (${size} MB).` : `${label} saved (${size} MB) — no copy was kept in Recordings (storage full).`);

/** A held part handed to the download instead. */
export const downloadingText = (label, name, size, kept) => (kept
  ? `${label} is downloading as ${name} (${size} MB) and is kept in Recordings.`
  : `${label} is downloading as ${name} (${size} MB) — we could not keep a copy in Recordings (storage full), so check the download arrived.`);

/** A byte count as whole MB, as the held part's messages show it. */
export const wholeMib = (bytes) => (bytes / MIB).toFixed(0);
