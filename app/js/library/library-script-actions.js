// What the library view does to scripts: choose, pin, duplicate, delete and undo.
// `v` is the view's record (library-view.js).

import { cleanScriptName } from './names.js';
import { deletedText, deleteRefusedText } from './library-undo.js';
import { focusKey } from './library-focus.js';

const $ = (id) => document.getElementById(id);

export function choose(v, id) {
  v.lib.select(id);
  v.render();
}

export function togglePin(v, item) {
  const pin = !item.pinned;
  if (v.lib.libSetMeta([item], () => ({ pinned: pin })) < 0) v.refusedWrite(`${pin ? 'pin' : 'unpin'} “${item.name}”`);
  v.render();
}

export function duplicateScript(v, item) {
  const words = item.rich != null ? { rich: item.rich } : { text: item.text ?? '' };
  try {
    const copy = v.lib.addToLibrary({ name: cleanScriptName(`${item.name} (copy)`), ...words, folder: item.folder || '', pinned: false }, true);
    if (copy) v.tellDone(`Duplicated “${item.name}”.`);
  } catch (err) {
    v.say(`Could not duplicate “${item.name}”: ${err.message}`, true);
  }
}

// Deletes with an undo offer; `extra` may carry the folders and view the undo puts back,
// and the offer's text. Answers whether they were deleted.
export function deleteScripts(v, items, extra = {}) {
  if (!items.length) return false;
  const record = v.deletes.libDeleteMany(items, { hold: true });
  if (!record) {
    v.say(deleteRefusedText(items), true);
    return false;
  }
  for (const i of items) v.vs.picked.delete(i.id);
  for (const k of ['folders', 'view']) if (k in extra) record[k] = extra[k];
  v.undo.offerUndo(record, extra.text || deletedText(items));
  if (!v.lib.library.length) v.vs.selecting = false;
  v.render();
  return true;
}

// Focus goes to the chosen script, else the first row, else the filter or New.
export function deleteFromRow(v, item) {
  if (!deleteScripts(v, [item])) return;
  const view = v.els.view;
  const shown = v.vs.shown;
  const chosen = v.lib.selectedItem();
  if (focusKey(view, chosen && shown.includes(chosen.id) ? `name:${chosen.id}` : null)) return;
  if (focusKey(view, shown.length ? `name:${shown[0]}` : null)) return;
  if (v.query() && v.els.filter) v.els.filter.focus();
  else $('newBtn').focus();
}

export function undoLast(v) {
  const done = v.undo.undoLast();
  if (!done) {
    v.render();
    return;
  }
  if (done.ok && done.view !== undefined) v.vs.folder = done.view;
  v.render();
  v.say(done.text, done.bad);
  const first = done.items.find((i) => v.vs.shown.includes(i.id));
  if (!focusKey(v.els.view, first ? `name:${first.id}` : null)) $('newBtn').focus();
}
