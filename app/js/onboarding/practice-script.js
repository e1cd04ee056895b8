// The practice script: found in the library, or written there through the editor the way a user
// would, and opened in the prompter for the steps that read it. An open editor is never taken
// over: its draft is the user's.
import { el } from '../dom/el.js';
import { PRACTICE_NAME, PRACTICE_TEXT, TEXT } from './onboarding-texts.js';
import { signedInWorkspace, stillOn, enter } from './onboarding-run.js';
import { stepCard } from './onboarding-cards.js';
import { rich } from './rich-text.js';
import { byId, editorOpen, press, sessionOpen, wait } from './workspace-controls.js';

export function practiceRow() {
  for (const row of document.querySelectorAll('#scriptList .script-row')) {
    const name = row.querySelector('.row-name');
    if ((name ? name.textContent : row.textContent).indexOf(PRACTICE_NAME) >= 0) return row;
  }
  return null;
}

function writePractice() {
  const name = byId('edName');
  const area = byId('edArea');
  if (!name || !area) return null;
  name.value = PRACTICE_NAME;
  name.dispatchEvent(new Event('input', { bubbles: true }));
  area.replaceChildren(el('p', { text: PRACTICE_TEXT }));
  area.dispatchEvent(new Event('input', { bubbles: true }));
  press('edSave');
  return wait(400).then(() => {
    const found = practiceRow();
    if (found) found.click();
    return found;
  });
}

/**
 * Selects the practice script, writing it first when the library has none. Answers the row, or
 * null; 'draft' when the editor was open with the user's own script.
 */
export function ensurePracticeScript(run) {
  if (!signedInWorkspace(run)) return Promise.resolve(null);
  const row = practiceRow();
  if (row) {
    row.click();
    return Promise.resolve(row);
  }
  if (editorOpen()) return Promise.resolve('draft');
  if (!press('newBtn')) return Promise.resolve(null);
  return wait(250).then(writePractice);
}

function draftCard(run, i) {
  stepCard(run, TEXT.draftTitle, [rich('p', TEXT.draftBody)], { onNext: () => enter(run, i) });
}

/** Steps 5 to 7 begin with the practice script open in the prompter; answers whether step i goes on. */
export function openPractice(run, i, ms) {
  return ensurePracticeScript(run).then((row) => {
    if (row === 'draft') {
      draftCard(run, i);
      return false;
    }
    if (!stillOn(run, i)) return false;
    if (sessionOpen()) return true;
    press('startBtn');
    return wait(ms).then(() => stillOn(run, i));
  });
}
