// The workspace page's entry and its one composition root: the desktop program's own screens
// first, then start-up moves, developer-only controls, workspace and reading styles, and the
// sections for the library, reader, voice and recording, each given what it uses.

import { startSignInGate } from './auth/sign-in-gate.js';
import { startAccountPanel } from './account/account-panel.js';
import { startOnboardingTour } from './onboarding/onboarding-tour.js';
import { startCameraDevicesDialog } from './cameras/camera-devices-dialog.js';
import { $ } from './dom/page-elements.js';
import { devFlag } from './shell/dev-flag.js';
import { store } from './shell/store.js';
import { say, sayLines, holdLine } from './shell/page-status.js';
import { applySettings, applyWorkspace, bindWorkspaceControls } from './settings/design-view.js';
import { initReader } from './reader/reader-section.js';
import { createVoiceSection } from './voice/voice-input-view.js';
import { openReaderFor, stopTransport } from './reader/transport-view.js';
import { withCue } from './reader/countdown-view.js';
import { currentScript } from './reader/script-view.js';
import { onScriptLoaded } from './reader/script-loader.js';
import { isRunning, runMode, runTime, setRunning, setStartedAt } from './reader/run-state.js';
import { createPageFollower } from './reader/page-follower.js';
import { jumpToCurrent, lastVisibleIdx, setCurrent, updateProgress, wakeFollower } from './reader/motion-view.js';
import { createLibrary } from './library/library-store.js';
import { createLibraryDeletes } from './library/library-delete.js';
import { initLibraryView } from './library/library-view.js';
import { createImportSection } from './import/import-section.js';
import { createLibSync } from './library/library-sync.js';
import { createSessionTeardown, installSessionTeardown, TEARDOWN_MS } from './shell/session-teardown.js';
import { signOutSteps } from './shell/sign-out.js';
import { addTestHooks, desktopHandle, publishForHost } from './shell/desktop-host.js';
import { CHANNEL, VERSION } from './build-facts.js';
import { teardownPart, setTeardownPart } from './shell/teardown-parts.js';
import { createCloseGuard, installCloseGuard } from './shell/close-guard.js';
import { initBridgePanel } from './cameras/bridge-panel-view.js';
import { createAppBar } from './shell/app-bar.js';
import { createAppBarView, bindAppBar } from './shell/app-bar-view.js';
import { initEditor, openEditor } from './editor/editor-view.js';
import { addDemoScript, openTemplate } from './editor/starter-scripts.js';
import { createLiveEdit, readerScript } from './editor/live-edit.js';
import { bindHelpButtons } from './shell/help-buttons-view.js';
import { initSettings } from './settings/settings-section.js';
import {
  initRecording, recording, recordingControl, recordingMessage, recordingTestHook,
} from './recording/recording-section-view.js';
import { bindRecordStudio, closeRecordStudio, onRecordingPhase, paintRecording } from './recording/record-studio-view.js';
import { bindRecordingsDialog, refreshVideoLibrary } from './recording/recordings-dialog-view.js';
import { allTakes, putTake, takeBlob, videoTx, saveVideoBlob } from './recording/takes-db.js';
import { armDeferredControls } from './dom/media-controls.js';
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
    releaseMic: () => voice.mic.releaseMic(),
    diagEvent: voice.diagEvent,
  });
  installSessionTeardown(window, teardownSession);
  publishForHost('OV_TEARDOWN', (bound = TEARDOWN_MS) => Promise.resolve(signOutSteps.teardown(bound)));
  publishForHost('OV_SIGNOUT_HOOKS', signOutSteps.hooks());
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

// The record studio and the Recordings dialog over the take engine.
function startRecordingDialogs() {
  bindRecordStudio({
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
    micStream: () => voice.mic.micStream,
    populateMics: () => voice.mic.populateMics(),
    recordingMessage,
  });
  bindRecordingsDialog({ phase: () => recording.phase, closeStudio: closeRecordStudio });
  onRecordingPhase(() => refreshVideoLibrary());
}

// The desktop program's own screens over the workspace, before any section starts: the sign-in
// gate, the account panel, the first-run setup and the camera-device dialog, in that order.
// Each does nothing in an ordinary browser.
function publishBuildFacts() {
  publishForHost('KV_VERSION', VERSION);
  publishForHost('KV_CHANNEL', CHANNEL);
}

function startDesktopScreens() {
  startSignInGate();
  startAccountPanel();
  startOnboardingTour();
  startCameraDevicesDialog();
}

// The page's follower, on the reader motion's moves. Its diagnostics go to the ring of the voice
// section, which is built over this follower just below, so the follower cannot be handed the ring
// itself: it reaches it through the section when it tells an event, by which time the section exists.
export const pageFollower = createPageFollower({
  motion: { lastVisibleIdx, setCurrent, jumpToCurrent, updateProgress, wake: wakeFollower },
  diag: (kind, detail) => voice.diagEvent(kind, detail),
});

// The voice section: the microphone, both speech engines, the transcript intake, the engine
// selection and the diagnostics ring, over the page's follower and the reader's run state.
export const voice = createVoiceSection({
  follower: pageFollower.follower,
  run: { isRunning, runMode, runTime, setRunning, setStartedAt },
  reader: { stopTransport: () => stopTransport(), withCue, currentScript, onScriptLoaded },
  applySettings: () => applySettings(),
});

publishBuildFacts();
startDesktopScreens();
removeStaleCaches();
startupMoves();
armDeferredControls(document);
placeDeveloperControls();
initSettings({
  apply: applySettings,
  onVoiceNotice: () => voice.ensureVoiceNotice({ force: true }),
  onCameraMirror: () => recording.attachCamToPopup(),
});
bindWorkspaceControls();
applyWorkspace();
applySettings();
reportStorage();
startLibrary();
startTeardown();
initReader({ voice: voice.control, recording: recordingControl, pageFollower, style: applySettings });
initPhonePairing();
voice.start();
initRecording({
  mic: voice.mic,
  diagEvent: voice.diagEvent,
  studio: {
    paint: paintRecording,
    close: closeRecordStudio,
    destination: () => ($('recordDestination') && $('recordDestination').value) || 'library',
  },
  takes: { putTake, videoTx, saveVideoBlob },
});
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
  rebuildLiveEdit: createLiveEdit(pageFollower).rebuildLiveEdit,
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
