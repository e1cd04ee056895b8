// Steps 4 to 6: the library, the settings and the overlay window, each shown on the
// workspace's own controls.
import { el } from '../dom/el.js';
import { TEXT } from './onboarding-texts.js';
import { command, diag } from './onboarding-run.js';
import { stepCard, tour } from './onboarding-cards.js';
import { quiet } from './onboarding-layers.js';
import { keepDialogsInView } from './overlay-aside.js';
import { ensurePracticeScript, openPractice, practiceRow } from './practice-script.js';
import { rich, say } from './rich-text.js';
import { byId, choosePane, inspectorOpen, press, sessionOpen, showKeepAbove, visible } from './workspace-controls.js';

/** Step 4's callouts; synced: the library is an account's, kept on the service. */
function libraryTour(run, synced) {
  return [
    {
      target: () => { const l = byId('scriptList'); return l && l.children.length ? l : byId('emptyLib'); },
      title: 'This is your library.',
      body: 'Every script you prompt from lives here. ' + (synced
        ? 'It syncs across your devices: add a script on your laptop and it is on the studio machine when you sit down.'
        : 'Sign in and it syncs across your devices.'),
    },
    {
      target: () => byId('uploadBtn'),
      title: 'Upload scripts',
      body: 'Word, PDF, RTF, HTML or plain text — several at once is fine. You can also drop files anywhere on this page.',
    },
    {
      target: () => byId('newBtn'),
      title: 'Or write one here',
      body: 'Opens the editor. We’ll use it now to add a short practice script for later.',
      after: (c) => ensurePracticeScript(run).then((row) => {
        if (row !== 'draft') return true;
        say(c.msg, TEXT.draftTitle + ' Save or close it, then press <b>Next</b>.', false);
        return false;
      }),
    },
    {
      target: () => {
        const row = practiceRow();
        const menu = row ? row.querySelector('summary') : null;
        return menu || row || byId('scriptList');
      },
      title: 'Edit, export, delete',
      // The menu's own item names; Delete asks nothing and offers Undo instead.
      body: 'Open the three-dot menu beside a script: <b>Edit script</b> reopens the editor, <b>Export script</b> saves a copy, and <b>Delete</b> removes it at once, with <b>Undo</b> for ten seconds to bring it back. Click a script to select it, then <b>Open prompter</b> opens the reading workspace.',
      next: 'Next step',
    },
  ];
}

export function stepLibrary(run, i) {
  if (sessionOpen()) press('backBtn');
  tour(run, libraryTour(run, run.D.signedIn === true), i);
}

const SETTINGS_TOUR = [
  {
    target: () => choosePane('pane-voice'),
    title: 'Voice & camera',
    // The cloud engine listens through the voice relay on this computer; the program's web view has
    // no speech recognition of its own for Basic.
    body: 'Where the engine is chosen — <b>Sorrindel Pro</b>, which turns your speech into text with the voice relay on this computer — and which microphone and camera to use.',
  },
  {
    target: () => choosePane('pane-look'),
    title: 'Text and appearance',
    body: 'Text size, font, colours, mirroring and the reading line are under <b>Appearance</b> and <b>Text &amp; layout</b>. <b>Behavior</b> holds scrolling and the “Keep above other windows” switch.',
  },
  {
    target: () => { const a = byId('abAccount'); return visible(a) ? a : byId('appbar'); },
    title: 'Account',
    body: 'The devices of your account are under <b>Account</b>. To run this setup again later, use <b>Help › Run Setup Again</b> in the menu bar.',
    next: 'Next step',
    after: () => { choosePane('pane-basics'); return true; },
  },
];

export function stepSettings(run, i) {
  openPractice(run, i, 900).then((go) => {
    if (!go) return;
    if (!inspectorOpen()) press('customizeBtn');
    tour(run, SETTINGS_TOUR, i);
  });
}

function keepAboveBox() {
  const box = el('input', { type: 'checkbox', id: 'kv-ob-top' });
  box.addEventListener('change', () => {
    command('overlay_set_always_on_top', { onTop: box.checked });
    showKeepAbove(box.checked);
  });
  return box;
}

export function stepOverlayWindow(run, i) {
  openPractice(run, i, 900).then((go) => {
    if (!go) return;
    if (inspectorOpen()) press('closeInspector');
    if (byId('readerFrame')) press('reopenBtn');
    // Shown without the keyboard: the step's card, in the workspace, keeps it.
    command('overlay_show', { focus: false });
    stepCard(run, 'This is the prompter window.', [
      rich('p', 'Usually you read in the workspace. <b>Pop out</b> opens this optional separate display, and <b>Read here</b> brings it back. Drag this window where you will read from — near the camera, or on a second display — ' +
        'and size it. Orlavoce remembers the spot. Turn on <b>Keep above other windows</b> if you present over slides or a call.'),
      el('label', {}, [keepAboveBox(), ' Keep above other windows']),
    ]);
    quiet(run.layers, true);
    keepDialogsInView(run);
    diag(run, 'prompter-shown');
  });
}
