// The outbox's pull: the account's rows page by page from the partition's cursor.

import { call, live, refused } from './sync-call.js';
import { OK, RETRY, STALE, STOP, is2xx, isBusy } from './sync-outcomes.js';

const MAX_PAGES = 2_000;
const PAGE_LIMIT = 100;

// What a page's answer means before its rows are looked at: null when it is the list.
// A pull backs off only: its retry_after is not waited for.
export function pullAnswer(a) {
  if (a.net) return RETRY;
  if (a.status === 401 || a.status === 403) return 'refused';
  if (!is2xx(a.status)) return isBusy(a.status) ? RETRY : STOP;
  // A 2xx that is not the list (a portal page, a cut-off body) proves nothing about
  // what the service holds: a failed pull, never an empty one.
  if (a.garbled || !Array.isArray(a.json.scripts)) return RETRY;
  return null;
}

function pullFailed(s, ctx, result) {
  if (live(s, ctx)) {
    s.lib.setLoadState('error');
    s.lib.rebuildLibrary();
    s.render();
  }
  return result;
}

export async function pull(s, ctx) {
  const p = ctx.part;
  const sayKept = (text) => s.say(text, false);
  let since = p.cursor || 0;
  for (let page = 0; page < MAX_PAGES; page++) {
    const a = await call(s, ctx, 'GET', `/api/scripts?full=1&limit=${PAGE_LIMIT}&since=${encodeURIComponent(since)}`);
    if (a.stale) return STALE;
    if (a.end) return a;
    const failed = pullAnswer(a);
    if (failed) return pullFailed(s, ctx, failed === 'refused' ? refused(s, a) : failed);
    const rows = a.json.scripts;
    const cursor = a.json.cursor;
    if (cursor === null || cursor === undefined) {
      s.lib.applyServerRows(p, rows, { cursor: null, complete: !a.json.truncated, say: sayKept });
      break;
    }
    s.lib.applyServerRows(p, rows, { cursor, say: sayKept });
    since = cursor;
    if (!a.json.has_more) break;
  }
  s.lib.setLoadState('ready');
  s.lastPull = s.now();
  return OK;
}
