// The sample script and the starter templates: the sample enters the library at
// once; a template opens the editor on a new script with its headings and prompts.

import { $ } from '../page-state.js';
import { textToHtml } from '../library/rich-text.js';
import { DEMO_SCRIPT, MSG_DEMO_FAILED, starterTemplate } from './editor-core.js';

/** Adds the sample script, selected; returns the item, or null with the reason said. */
export function addDemoScript(lib, say) {
  try {
    const item = lib.addToLibrary({ name: DEMO_SCRIPT.name, text: DEMO_SCRIPT.text }, true);
    if (!item) throw new Error('it has no words');
    return item;
  } catch (err) {
    say(MSG_DEMO_FAILED + (err && err.message ? err.message : String(err)), true);
    return null;
  }
}

/** Opens the editor on a new script made from the template; false for an unknown key. */
export function openTemplate(key, openEditor) {
  const t = starterTemplate(key);
  if (!t) return false;
  return openEditor(null, false, { name: t.name, rich: textToHtml(t.text) });
}

export function bindStarterScripts({ lib, say, openEditor }) {
  $('demoBtn')?.addEventListener('click', () => addDemoScript(lib, say));
  const menu = $('starterTemplate');
  if (!menu) return;
  menu.addEventListener('change', () => {
    const key = menu.value;
    // Back to its prompt first, so the same template can be chosen again.
    menu.value = '';
    if (key) openTemplate(key, openEditor);
  });
}
