// Workspace page entry: start-up moves, developer-only controls, workspace and
// reading styles. Sections for the library, reader, voice and recording attach here.

import { $, devFlag, store, say } from './page-state.js';
import { applySettings, applyWorkspace, bindWorkspaceControls } from './design.js';
import { setReaderStyler } from './reader/window-view.js';
import { initReader } from './reader/reader-section.js';
import { initVoiceInput } from './voice-input.js';
import { openReaderFor } from './reader/transport-view.js';
import { createLibrary } from './library/library-store.js';
import { createLibraryDeletes } from './library/library-delete.js';
import { initLibraryView } from './library/library-view.js';
import { createLibSync } from './library/library-sync.js';

function startupMoves() {
  const home = $('shortcutHome');
  const shortcuts = $('shortcutDetails');
  if (home && shortcuts) home.replaceWith(shortcuts);

  const actions = $('libActions');
  const tools = $('libTools');
  if (actions && tools) tools.before(actions);

  const inspector = $('inspector');
  if (inspector) inspector.inert = true;
}

// The developer endpoint lives outside the panes (and so outside search) unless the
// developer flag is on.
function placeDeveloperControls() {
  const group = $('endpointSet');
  const pane = $('pane-voice');
  if (!devFlag || !group || !pane) return;
  pane.append(group);
  const holder = $('devOnly');
  if (holder && !holder.children.length) holder.remove();
}

function reportStorage() {
  if (!store.ok) {
    say('This browser is not letting Orlavoce keep anything: scripts and settings will be lost when the page closes.', true);
  }
}

// The script library: loaded once as the page starts; the account partition follows sign-in.
export const lib = createLibrary({ store, say });
export const libDeletes = createLibraryDeletes(lib);
let libView = null;
// The outbox of the shown account partition; the app bar connects its re-check.
export const libSync = createLibSync({
  lib,
  fetch: (...args) => window.fetch(...args),
  isHeld: (tomb) => libDeletes.heldTombs.has(tomb),
  render: () => libView?.renderLibrary(),
  say,
});
lib.connect({ sync: libSync });
window.addEventListener('online', () => libSync.wake());

// The editor is wired in here once it exists; until then its buttons open nothing.
const editorCalls = {
  onNewScript: () => {},
  onEditScript: () => {},
  onDemo: () => {},
  onTemplate: () => {},
};

function startLibrary() {
  lib.load();
  (window.OV_SIGNOUT_HOOKS ||= []).push(() => lib.libAccount.signOutData());
  libView = initLibraryView({
    lib,
    deletes: libDeletes,
    store,
    say,
    ...editorCalls,
    onOpenScript: (id) => openReaderFor(lib.itemById(id)),
  });
  if (devFlag) Object.assign((globalThis.__KV_TEST__ ||= {}), { lib, libDeletes, libView, libSync });
}

setReaderStyler(applySettings);
startupMoves();
placeDeveloperControls();
bindWorkspaceControls();
applyWorkspace();
applySettings();
reportStorage();
startLibrary();
initReader();
initVoiceInput();
libView.renderLibrary();
