// The sample script and the starter templates: the sample enters the library at
// once; a template opens the editor on a new script with its headings and prompts.

import { textToHtml } from '../library/rich-text.js';
import { DEMO_SCRIPT, MSG_DEMO_FAILED, starterTemplate } from './editor-core.js';

/** Adds the sample script (into the viewed folder), selected; the item, or null with the reason said. */
export function addDemoScript(lib, say, folder = '') {
  try {
    const item = lib.addToLibrary({ name: DEMO_SCRIPT.name, text: DEMO_SCRIPT.text, folder }, true);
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
