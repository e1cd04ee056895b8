// Desktop layer, media: the words of capture in this program. The decision is the program's
// own here, so a refusal says where it is changed in the program; the web view's own failures
// (WebKit passes over monitor sources and finds no microphone at all on a computer without
// one, and a refusal of its own means the program's setting is off) are said in its words.
// DOM-free.

export const REFUSALS = Object.freeze({
  audio: 'Microphone access is off for Orlavoce. Turn it on with Allow microphone in Customize \u203a Microphone & camera.',
  video: 'Camera access is off for Orlavoce. Turn it on with Allow camera access in Customize \u203a Microphone & camera.',
});

const NOUN = { audio: 'microphone', video: 'camera', both: 'microphone or camera' };

const STATE_TEXT = {
  authorized: ' access is on.',
  denied: ' access is off for Orlavoce.',
  restricted: ' access is blocked on this computer.',
  'not-determined': ' access has not been asked for yet.',
};

/** The kinds a capture asks for, sound first: [] when it asks for neither. */
export function kindsOf(constraints) {
  const kinds = [];
  if (constraints && constraints.audio) kinds.push('audio');
  if (constraints && constraints.video) kinds.push('video');
  return kinds;
}

/** The program's refusal of `kind`, as the error the web view's own refusal would be. */
export function refused(kind) {
  let err;
  try {
    err = new DOMException(REFUSALS[kind], 'NotAllowedError');
  } catch {
    err = new Error(REFUSALS[kind]);
    err.name = 'NotAllowedError';
  }
  // Said to the user as it stands: where this program's own access setting is.
  err.userMessage = REFUSALS[kind];
  return err;
}

/** The words for a failure named `name` of a capture of `kinds`; '' for a cancel. */
export function failureText(name, kinds) {
  const noun = NOUN[kinds.length > 1 ? 'both' : kinds[0]];
  const Noun = noun.charAt(0).toUpperCase() + noun.slice(1);
  if (name === 'NotAllowedError' || name === 'SecurityError') return REFUSALS[kinds[0]];
  if (name === 'NotFoundError' || name === 'OverconstrainedError') {
    return 'No ' + noun + ' was found. Connect one, or choose another in Customize \u203a Microphone & camera, then try again.';
  }
  if (name === 'NotReadableError' || name === 'TrackStartError') {
    return 'The ' + noun + ' could not be opened. Another program may be using it: close that program, then try again.';
  }
  if (name === 'AbortError') return '';
  return Noun + ' could not start (' + name + '). Check it in Customize \u203a Microphone & camera, then try again.';
}

/** The web view's failure with its words for the user added, unless it has some. */
export function explained(err, kinds) {
  if (!err || typeof err !== 'object' || err.userMessage) return err;
  const text = failureText(String(err.name || 'Error'), kinds);
  if (text) {
    try { err.userMessage = text; } catch { /* a frozen error keeps its own words */ }
  }
  return err;
}

/**
 * The voice pane's access line for a permission status: its text ('' and hidden when the
 * status is not one the program knows) and whether the Allow button shows.
 */
export function accessLine(name, status) {
  const known = Object.prototype.hasOwnProperty.call(STATE_TEXT, status);
  return {
    text: known ? name + STATE_TEXT[status] : '',
    hidden: !known,
    allow: status === 'denied' || status === 'not-determined',
  };
}

export const unreadText = (name, err) => name + ' access could not be read: ' + String(err);
