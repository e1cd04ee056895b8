// The workspace page's entry and its one composition root: the desktop program's own screens
// first, then start-up moves, developer-only controls, workspace and reading styles, and the
// sections for the library, reader, voice and recording, each given what it uses.

import { startSignInGate } from './auth/sign-in-gate.js';
import { startAccountPanel } from './account/account-panel.js';
import { startOnboardingTour } from './onboarding/onboarding-tour.js';
import { startCameraDevicesDialog } from './cameras/camera-devices-dialog.js';
import { $, devFlag, store, say, sayLines, holdLine } from './page-state.js';
import { applySettings, applyWorkspace, bindWorkspaceControls } from './design-view.js';
import { initReader } from './reader/reader-section.js';
import { initVoiceInput, mic, diagEvent, ensureVoiceNotice, voiceControl } from './voice/voice-input-view.js';
import { openReaderFor, stopTransport } from './reader/transport-view.js';
import { createLibrary } from './library/library-store.js';
import { createLibraryDeletes } from './library/library-delete.js';
import { initLibraryView } from './library/library-view.js';
import { createImportSection } from './import/import-section.js';
import { createLibSync } from './library/library-sync.js';
import { createSessionTeardown, installSessionTeardown, TEARDOWN_MS } from './shell/session-teardown.js';
import { signOutSteps } from './shell/sign-out.js';
import { addTestHooks, desktopHandle } from './shell/desktop-host.js';
import { teardownPart, setTeardownPart } from './shell/teardown-parts.js';
import { createCloseGuard, installCloseGuard } from './shell/close-guard.js';
import { initBridgePanel } from './cameras/bridge-panel-view.js';
import { createAppBar } from './shell/app-bar.js';
import { createAppBarView, bindAppBar } from './shell/app-bar-view.js';
import { initEditor, openEditor } from './editor/editor-view.js';
import { addDemoScript, openTemplate } from './editor/starter-scripts.js';
import { readerScript, rebuildLiveEdit } from './editor/live-edit.js';
import { bindHelpButtons } from './help-buttons-view.js';
import { initSettings } from './settings/settings-section.js';
import {
  initRecording, recording, recordingControl, recordingMessage, recordingTestHook, setRecordingStudio, connectTakes,
} from './recording/recording-section-view.js';
import { bindRecordStudio, closeRecordStudio, connectRecordStudio, onRecordingPhase, paintRecording } from './recording/record-studio-view.js';
import { bindRecordingsDialog, connectRecordings, refreshVideoLibrary } from './recording/recordings-dialog-view.js';
import { allTakes, putTake, takeBlob, videoTx, saveVideoBlob } from './recording/takes-db.js';
import { armDeferredControls } from './media-controls.js';
import { initPhonePairing } from './shell/phone-pairing-view.js';
import { removeStaleCaches } from './shell/stale-cache.js';
import { plainTextOf } from './library/rich-text.js';
import { cleanSetup } from './settings/setup-rules.js';
import { applySetup, currentSetup } from './settings/setups-view.js';
import { setInspector } from './settings/inspector-view.js';
import { isInOverlay, popupAlive, setInOverlay } from './reader/window-view.js';
import { reopen } from './reader/transport-view.js';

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
const libDeletes = createLibraryDeletes(lib);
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

const editorCalls = {
  onNewScript: () => openEditor(null),
  onEditScript: (id) => openEditor(id),
  onDemo: ({ folder } = {}) => addDemoScript(lib, say, folder),
  onTemplate: (key) => openTemplate(key, openEditor),
};

function startLibrary() {
  lib.load();
  const imports = createImportSection({ lib, store, say, sayLines });
  signOutSteps.addHook(() => lib.libAccount.signOutData());
  libView = initLibraryView({
    lib,
    deletes: libDeletes,
    store,
    say,
    ...editorCalls,
    onOpenScript: (id) => openReaderFor(lib.itemById(id)),
    onExportScript: imports.transfer.exportScript,
    onExportScripts: imports.transfer.exportScripts,
    onFileDrop: imports.onFileDrop,
  });
  imports.bind(libView);
  if (devFlag) {
    addTestHooks({
      lib, libDeletes, libView, libSync, ...imports.testHooks,
      closeUndo: libView.closeUndo, undoLast: libView.undoLast, openFolder: libView.openFolder,
      libraryFolders: () => libView.allFolders(),
    });
  }
}

// Registered after the library's hook: the sign-out runs the hooks in page order.
function startTeardown() {
  const { teardownSession } = createSessionTeardown({
    part: teardownPart,
    stopTransport,
    releaseMic: () => mic.releaseMic(),
    diagEvent,
  });
  installSessionTeardown(window, teardownSession);
  installCloseGuard(window, createCloseGuard({
    part: teardownPart,
    hold: holdLine,
    closeWindow: () => {
      const d = desktopHandle();
      if (d) Promise.resolve(d.invoke('window:close', {})).catch(() => {});
    },
    setInterval: (fn, ms) => setInterval(fn, ms),
    clearInterval: (h) => clearInterval(h),
    now: () => Date.now(),
    // The native question (the window may be behind others when the user quit from the menu).
    ask: (q) => {
      const d = desktopHandle();
      if (!d) return Promise.resolve(window.confirm(q.message));
      return Promise.resolve(d.invoke('dialog:message', { message: q.message, okLabel: q.quit, cancelLabel: q.wait }))
        .then((quit) => quit === true);
    },
  }));
}

function startAppBar() {
  const view = createAppBarView($, store);
  const bar = createAppBar({
    libAccount: lib.libAccount,
    view,
    say,
    teardown: () => signOutSteps.teardown(TEARDOWN_MS),
  });
  libSync.connect({ refreshAppBar: () => bar.refreshAppBar() });
  bindAppBar(window, bar, view, $, desktopHandle);
  lib.libAccount.armOfflineFallback();
  bar.refreshAppBar();
}

// The take engine with its takes database, the record studio and the Recordings dialog.
function startRecordingDialogs() {
  connectTakes({ putTake, videoTx, saveVideoBlob });
  connectRecordStudio({
    phase: () => recording.phase,
    camStream: () => recording.camStream,
    camResLabel: () => recording.camResLabel(),
    populateCams: () => recording.populateCams(),
    startCamera: (id) => recording.startCamera(id),
    cameraTrouble: () => recording.cameraTrouble(),
    changeCamera: (id) => {
      const sel = $('camSel');
      if (sel) sel.value = id;
      return recording.onCameraSelect();
    },
    stopCamera: () => recording.stopCamera(),
    stopRecording: () => recording.stopRecording(),
    recordingMessage,
  });
  setRecordingStudio({
    paint: paintRecording,
    close: closeRecordStudio,
    destination: () => ($('recordDestination') && $('recordDestination').value) || 'library',
  });
  connectRecordings({ phase: () => recording.phase, closeStudio: closeRecordStudio });
  onRecordingPhase(() => refreshVideoLibrary());
  bindRecordStudio();
  bindRecordingsDialog();
}

// The desktop program's own screens over the workspace, before any section starts: the sign-in
// gate, the account panel, the first-run setup and the camera-device dialog, in that order.
// Each does nothing in an ordinary browser.
function startDesktopScreens() {
  startSignInGate();
  startAccountPanel();
  startOnboardingTour();
  startCameraDevicesDialog();
}

startDesktopScreens();
removeStaleCaches();
startupMoves();
armDeferredControls(document);
placeDeveloperControls();
initSettings({
  apply: applySettings,
  onVoiceNotice: () => ensureVoiceNotice({ force: true }),
  onCameraMirror: () => recording.attachCamToPopup(),
});
bindWorkspaceControls();
applyWorkspace();
applySettings();
reportStorage();
startLibrary();
startTeardown();
initReader({ voice: voiceControl, recording: recordingControl, diag: diagEvent, style: applySettings });
initPhonePairing();
initVoiceInput();
initRecording();
if (devFlag) {
  addTestHooks({
    recording: recordingTestHook({
      teardown: (bound) => signOutSteps.teardown(bound),
      takes: allTakes,
      takeBlob,
    }),
  });
}
startRecordingDialogs();
export const editor = initEditor({
  lib,
  storeWorks: () => store.ok,
  renderLibrary: () => libView.renderLibrary(),
  newScriptFolder: () => libView.newScriptFolder(),
  say,
  activeScript: readerScript,
  rebuildLiveEdit,
});
bindHelpButtons();
libView.renderLibrary();
startAppBar();

// The shell's members of the developer test hook.
if (devFlag) {
  addTestHooks({
    plainTextOf: (rich) => plainTextOf({ rich: String(rich ?? '') }),
    cleanSetup: (values) => cleanSetup(values),
    captureSetup: () => currentSetup(),
    applySetup: (values) => applySetup(values),
    setInspector: (open) => setInspector(Boolean(open)),
    setReaderMode: (value) => {
      const separate = value === 'window';
      if (isInOverlay() === separate) return;
      if (popupAlive()) reopen();
      else setInOverlay(separate);
    },
  });
}

// Professional cameras: the panel connects to the built-in camera service as the page loads.
const bridgePanel = initBridgePanel();
setTeardownPart('bridgePreview', { end: async () => bridgePanel.bridgePreviewEnd() });
