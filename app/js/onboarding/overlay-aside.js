// While the setup has the overlay window up (steps 6 and 7), a dialog of the workspace, such as
// the voice notice the first listen puts up, would open under it and go unanswered: the overlay
// steps aside while a dialog is open and comes back, without the keyboard, once it has closed.
import { command, onCleanup } from './onboarding-run.js';
import { byId, sessionOpen } from './workspace-controls.js';

const dialogOpen = () => Boolean(document.querySelector('dialog[open]'));
// Read here puts the reader back into the workspace (its inline frame): no overlay to move then.
const poppedOut = () => sessionOpen() && !byId('readerFrame');

export function keepDialogsInView(run) {
  const state = { aside: false };
  const follow = () => {
    const open = dialogOpen();
    if (open === state.aside || (open && !poppedOut())) return;
    state.aside = open;
    command(open ? 'overlay_hide' : 'overlay_show', open ? {} : { focus: false });
  };
  const watch = new MutationObserver(follow);
  watch.observe(document.body || document.documentElement, { subtree: true, attributes: true, attributeFilter: ['open'] });
  follow();
  onCleanup(run, () => {
    watch.disconnect();
    if (state.aside) command('overlay_show', { focus: false });
  });
}
