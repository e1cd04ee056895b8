// The outbox's first push: the partition's waiting deletes, one request each.

import { contentOfRow, syncTexts, takeVersion } from './sync-rows.js';
import { call, refused } from './sync-call.js';
import { OK, RETRY, STALE, busyRetry, is2xx, isBusy } from './sync-outcomes.js';

// What the answer to one delete means: 'done', 'kept' (a 409 carrying the service's
// newer script, which comes back), 'again' (try the whole pass later), 'busy', 'refused'
// (the account), or 'user' (a reason the user must see; the rest goes on).
export function deleteAnswer(a) {
  // An empty 2xx is a done delete; a body that is not JSON is not an answer.
  if ((is2xx(a.status) && !a.garbled) || a.status === 404) return 'done';
  if (is2xx(a.status)) return 'again';
  if (a.status === 409 && a.json.script && typeof a.json.script === 'object') return 'kept';
  if (isBusy(a.status)) return 'busy';
  if (a.status === 401 || a.status === 403) return 'refused';
  return 'user';
}

function keepNewer(s, p, tomb, row) {
  const lib = s.lib;
  lib.dropTombstone(p, tomb);
  const item = lib.prepItem({ cid: lib.newCid(), ...contentOfRow(row) });
  takeVersion(item, row);
  lib.addScript(p, item);
  lib.writePartition(p);
  s.say(syncTexts.keptAfterDelete(item.name), false);
}

export async function pushDeletes(s, ctx) {
  const p = ctx.part;
  for (const tomb of p.tombstones.slice()) {
    if (s.isHeld(tomb) || s.refusedDeletes.has(tomb.serverId) || !p.tombstones.includes(tomb)) continue;
    let path = `/api/scripts?id=${encodeURIComponent(tomb.serverId)}`;
    if (tomb.base != null && p.mode === 'v2') path += `&base_revision=${encodeURIComponent(tomb.base)}`;
    const a = await call(s, ctx, 'DELETE', path);
    if (a.stale) return STALE;
    if (a.end) return a;
    if (a.net) return RETRY;
    switch (deleteAnswer(a)) {
      case 'done':
        s.lib.dropTombstone(p, tomb);
        s.lib.writePartition(p);
        break;
      case 'again': return RETRY;
      case 'kept':
        keepNewer(s, p, tomb, a.json.script);
        break;
      case 'busy': return busyRetry(a.json);
      case 'refused': return refused(s, a);
      default: {
        // Needs the user: shown, and the rest of the outbox goes on.
        const message = typeof a.json.message === 'string' ? a.json.message : '';
        s.refusedDeletes.set(tomb.serverId, message);
        s.say(syncTexts.refusedDelete(tomb.name || 'Untitled script', message), true);
      }
    }
  }
  return OK;
}
