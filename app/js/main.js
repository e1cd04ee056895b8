// Workspace page entry: start-up moves, developer-only controls, workspace and
// reading styles. Sections for the library, reader, voice and recording attach here.

import { $, devFlag, store, say } from './page-state.js';
import { applySettings, applyWorkspace, bindWorkspaceControls } from './design.js';
import { initReader } from './reader.js';
import { initVoiceInput } from './voice-input.js';
import { state } from './page-state.js';
import { createLibrary } from './library/library-store.js';
import { createLibraryDeletes } from './library/library-delete.js';
import { renderGuestOffer } from './library/guest-offer-view.js';
import { initEditor } from './editor/editor-view.js';
import { bindStarterScripts } from './editor/starter-scripts.js';
import { readerScript, rebuildLiveEdit } from './editor/live-edit.js';
import { bindHelpButtons } from './help-buttons.js';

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
const renderLibraryView = () => renderGuestOffer($('guestOffer'), lib);
export const lib = createLibrary({ store, state, say, render: renderLibraryView });
export const libDeletes = createLibraryDeletes(lib);
function startLibrary() {
  lib.load();
  (window.OV_SIGNOUT_HOOKS ||= []).push(() => lib.libAccount.signOutData());
}

startupMoves();
placeDeveloperControls();
bindWorkspaceControls();
applyWorkspace();
applySettings();
reportStorage();
startLibrary();
initReader();
initVoiceInput();

// The editor: the library view opens it for a row through editor.openEditor(item).
export const editor = initEditor({
  lib,
  storeWorks: () => store.ok,
  renderLibrary: renderLibraryView,
  say,
  activeScript: readerScript,
  rebuildLiveEdit,
});
if (editor) bindStarterScripts({ lib, say, openEditor: editor.openEditor });
bindHelpButtons();
