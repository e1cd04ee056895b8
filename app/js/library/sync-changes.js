// The outbox's second push: the partition's changed scripts, one request each, and what
// each answer does to the script (landed, both kept on a conflict, refused, odd).

import { contentOfRow, deviceCopy, detach, postBody, syncTexts, takeContent, takeVersion,
  SYNC_ERROR_DEFAULT, SYNC_ERROR_MAX } from './sync-rows.js';
import { sameContent } from './library-items.js';
import { call, refused } from './sync-call.js';
import { ODD_ANSWER_TRIES, OK, RETRY, STALE, busyRetry, is2xx, isBusy } from './sync-outcomes.js';

// The id a 2xx answer confirms, as text, or null.
export const confirmedId = (j) => (typeof j.id === 'string' || typeof j.id === 'number' ? String(j.id) : null);

function deletedElsewhere(s, p, item) {
  if (item.metaOnly) {
    s.lib.dropScript(p, item);
    s.say(syncTexts.deletedElsewhere(item.name), false);
    s.lib.writePartition(p);
    return;
  }
  detach(item, s.lib.newCid);
  s.say(syncTexts.deletedKeptChanges(item.name), false);
  s.lib.writePartition(p);
  s.again = true;
}

function conflict(s, ctx, item, a, sentEdits, wasNew) {
  const p = ctx.part;
  const lib = s.lib;
  if (a.json.deleted) {
    deletedElsewhere(s, p, item);
    return;
  }
  const row = a.json.script;
  const content = contentOfRow(row);
  if (sameContent(item, content)) {
    takeVersion(item, row);
    if (item.edits === sentEdits) {
      item.dirty = false;
      delete item.metaOnly;
    }
    lib.writePartition(p);
    return;
  }
  if (item.metaOnly && !wasNew) {
    takeContent(item, content, true);
    takeVersion(item, row);
    lib.writePartition(p);
    s.again = true;
    return;
  }
  // Changed here and elsewhere, or a create under this id that holds other words
  // (another device may have edited it since): keep both.
  const copy = deviceCopy(item, lib, s.now());
  takeContent(item, content);
  takeVersion(item, row);
  item.dirty = false;
  item.sent = true;
  item.syncError = null;
  delete item.metaOnly;
  lib.addScript(p, copy);
  lib.writePartition(p);
  s.again = true;
  s.say(syncTexts.bothKept(item.name, copy.name), false);
}

// One more odd answer for the item: true while it should go again later; at the end of
// the tries it carries the reason instead, like a script the service refused.
function oddAnswer(s, ctx, item, still, reason) {
  const n = (s.oddAnswers.get(item.cid) || 0) + 1;
  if (n < ODD_ANSWER_TRIES) {
    s.oddAnswers.set(item.cid, n);
    return true;
  }
  s.oddAnswers.delete(item.cid);
  if (still) {
    item.syncError = reason.slice(0, SYNC_ERROR_MAX);
    s.lib.writePartition(ctx.part);
  }
  s.say(syncTexts.refusedScript(item.name, `${reason}.`), true);
  return false;
}

// A write landed for a script deleted here meanwhile: the delete follows it.
function landedAfterDelete(s, p, item, id, revision) {
  const tomb = p.tombstones.find((t) => t.serverId === id);
  if (!tomb) {
    s.lib.addTombstone(p, { serverId: id, base: revision, name: item.name });
    s.again = true;
  } else if (revision !== null) {
    // The delete was made after this write: it is based on what just landed.
    tomb.base = revision;
  }
  s.lib.writePartition(p);
}

function landed(s, p, item, id, j, sentEdits) {
  item.serverId = id;
  item.rev = typeof j.revision === 'number' ? j.revision : null;
  if (j.updated_at === undefined) delete item.updated;
  else item.updated = j.updated_at;
  item.syncError = null;
  if ((item.edits || 0) === sentEdits) {
    item.dirty = false;
    delete item.metaOnly;
  }
  s.lib.writePartition(p);
}

// One changed script sent. Answers an outcome that ends the pass, 'later' when this script
// goes again after the back-off, or null when the pass goes on.
async function pushOne(s, ctx, item) {
  const p = ctx.part;
  const sentEdits = item.edits || 0;
  const wasNew = !item.serverId;
  const body = postBody(item);
  if (!item.sent) {
    item.sent = true;
    s.lib.writePartition(p);
  }
  const a = await call(s, ctx, 'POST', '/api/scripts', body);
  if (a.stale) return STALE;
  if (a.end) return a;
  if (a.net) return RETRY;
  const still = p.scripts.includes(item);
  const j = a.json;
  if (is2xx(a.status)) {
    // Not the service's answer (a portal page, a proxy's body): nothing is known to
    // have landed, so the item stays dirty and goes again.
    const id = confirmedId(j);
    if (a.garbled) return RETRY;
    if (!id) return oddAnswer(s, ctx, item, still, syncTexts.noIdReason) ? 'later' : null;
    s.oddAnswers.delete(item.cid);
    if (!still) landedAfterDelete(s, p, item, id, typeof j.revision === 'number' ? j.revision : null);
    else landed(s, p, item, id, j, sentEdits);
    return null;
  }
  // A conflict that names another script is not about this one: the item is left as it
  // is and the scripts after it go on.
  if (a.status === 409 && j.script && typeof j.script === 'object' && String(j.script.id) !== body.id) {
    return oddAnswer(s, ctx, item, still, syncTexts.otherScriptReason) ? 'later' : null;
  }
  if (a.status === 409 && j.conflict && still && (j.deleted || (j.script && typeof j.script === 'object'))) {
    s.oddAnswers.delete(item.cid);
    conflict(s, ctx, item, a, sentEdits, wasNew);
    return null;
  }
  if (isBusy(a.status)) return busyRetry(j);
  if (a.status === 401 || a.status === 403) return refused(s, a);
  const message = typeof j.message === 'string' ? j.message : '';
  if (still) {
    item.syncError = (message || SYNC_ERROR_DEFAULT).slice(0, SYNC_ERROR_MAX);
    s.lib.writePartition(p);
  }
  s.say(syncTexts.refusedScript(item.name, message), true);
  return null;
}

export async function pushChanges(s, ctx) {
  const p = ctx.part;
  let retryLater = false;
  for (const item of p.scripts.slice()) {
    if (!item.dirty || item.syncError || !p.scripts.includes(item)) continue;
    const outcome = await pushOne(s, ctx, item);
    if (outcome === 'later') retryLater = true;
    else if (outcome) return outcome;
  }
  return retryLater ? RETRY : OK;
}
