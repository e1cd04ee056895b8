// The setup's fixed texts and names: its steps, the practice script and the sentences more than
// one step uses. DOM-free.

const NAMES = Object.freeze(['Account', 'Microphone', 'Camera', 'Library', 'Settings', 'Prompter window', 'Practice']);
export const TOTAL = NAMES.length;

export const PRACTICE_NAME = 'Practice: your first read';
export const PRACTICE_TEXT = 'Welcome to Orlavoce. Read this out loud at your normal pace, and watch the highlight ' +
  'keep up with you. If you stop, it stops. If you skip a line, it finds you again. Names and ' +
  'technical terms stay on track because the prompter reads your script before you do. ' +
  'When you are ready to record, your camera feed sits behind the words so you look at the ' +
  'lens, not the screen. That is the whole idea. Nice work.';
export const PRACTICE_SECONDS = 30;

export const TEXT = Object.freeze({
  welcomeTitle: 'A teleprompter that follows your voice.',
  welcomeBody: 'Load a script and start reading. The text scrolls at your pace, pauses when you pause, ' +
    'and stays on track through names and technical terms because it reads your script before you do. ' +
    'Record to camera with the words over the lens, and keep the prompter above your slides or your call.',
  welcomeSignIn: 'Sign in or create an account to continue. Setup then shows you around the workspace, one step at a time.',
  draftTitle: 'Your open script stays as it is.',
  draftBody: 'Setup adds a short practice script, but the editor is open with your script. ' +
    'Save or close it first, then press <b>Next</b>.',
});

/** The line above a numbered step's title. */
export function counterText(index) {
  return 'Setup · step ' + (index + 1) + ' of ' + TOTAL + ' · ' + NAMES[index];
}

// Access is Orlavoce's own setting here, not the desktop's: this is where it is changed.
export function permissionHelp(what) {
  return 'Press <b>Try again</b> to be asked again, or turn it on later with <b>' +
    (what === 'Camera' ? 'Allow camera access' : 'Allow microphone') + '</b> in <b>Customize › Microphone &amp; camera</b>.';
}
