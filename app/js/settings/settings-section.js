// Starts the settings panel: numeric twins, bindings, the theme editor, setups, tabs
// and search, and the inspector. Every change runs the page's one styler, which
// reaches the open reader and saves.

import { onSettingsSaved, settings } from './live-settings.js';
import { onWorkspaceApplied } from './design-view.js';
import { makeNumericTwins, syncNumericPairs } from './numeric-twins-view.js';
import { bindSettingsControls, paintControls } from './bindings-view.js';
import { bindThemeEditor, loadUserSchemes, paintColors, renderSchemeList, shownSchemeColors } from './theme-editor-view.js';
import { bindSetups } from './setups-view.js';
import { bindSettingsPanel } from './panel-view.js';
import { bindInspector } from './inspector-view.js';

export function initSettings({ apply, onVoiceNotice, onCameraMirror }) {
  loadUserSchemes();
  makeNumericTwins();
  onSettingsSaved((s) => syncNumericPairs(s.cueSecs));
  onWorkspaceApplied(() => syncNumericPairs(settings.cueSecs));
  bindSettingsControls({ apply, onVoiceNotice, onCameraMirror });
  bindThemeEditor({ apply });
  bindSetups({
    apply,
    paintControls,
    shownScheme: shownSchemeColors,
    afterSetup: () => {
      renderSchemeList();
      paintColors();
    },
  });
  bindSettingsPanel();
  bindInspector();
  syncNumericPairs(settings.cueSecs);
}
