// The account's scripts: pulled page by page from a cursor (or as the legacy whole list),
// written against the revision the program last saw, and deleted as tombstones.
import { checkScript, LIMITS } from '../validate.js';
import { checkQuota } from '../quota.js';
import { err, requireUser } from './route-kit.js';

export function rowOut(row, legacy) {
  const out = {
    id: row.id, name: row.name, body: row.body, word_count: row.word_count,
    revision: legacy ? null : row.revision, updated_at: row.updated_at,
  };
  if (!legacy) {
    out.folder = row.folder;
    out.pinned = row.pinned;
  }
  if (row.deleted) out.deleted = true;
  return out;
}

export function scriptRoutes(store, settings, { quota }) {
  return {
    'GET /api/scripts'(ctx) {
      const denied = requireUser(ctx);
      if (denied) return denied;
      const rows = store.scriptsOf(ctx.auth.user.email).sort((a, b) => a.seq - b.seq);
      if (settings.legacyScripts) {
        const live = rows.filter((r) => !r.deleted).map((r) => rowOut(r, true));
        return { status: 200, json: { scripts: live, truncated: settings.legacyTruncated } };
      }
      const since = Number(ctx.url.searchParams.get('since')) || 0;
      const limit = Math.max(1, Math.min(500, Number(ctx.url.searchParams.get('limit')) || 100));
      const after = rows.filter((r) => r.seq > since);
      const page = after.slice(0, limit);
      const cursor = page.length ? page[page.length - 1].seq : since;
      return { status: 200, json: { scripts: page.map((r) => rowOut(r, false)), cursor, has_more: after.length > page.length } };
    },

    'POST /api/scripts'(ctx) {
      const denied = requireUser(ctx);
      if (denied) return denied;
      const b = ctx.body;
      const problem = checkScript(b);
      if (problem) return err(400, 'invalid_script', problem);
      const maxBytes = settings.maxBodyBytes || LIMITS.scriptBodyBytes;
      if (Buffer.byteLength(b.body) > maxBytes) return err(413, 'too_large', 'This script is too large to sync.');
      const email = ctx.auth.user.email;
      const existing = store.scriptOf(email, b.id);
      if (existing?.deleted) return { status: 409, json: { conflict: true, deleted: true } };
      const over = checkQuota(store.scriptsOf(email), b, quota);
      if (over) return err(413, 'quota_exceeded', over);
      if (existing) {
        const matches = 'base_revision' in b
          ? b.base_revision === existing.revision
          : 'base_updated_at' in b && b.base_updated_at === existing.updated_at;
        if (!matches) return { status: 409, json: { conflict: true, script: rowOut(existing, false) } };
      } else if ((b.base_revision ?? 0) !== 0) {
        // an update of a script this service does not have
        return { status: 409, json: { conflict: true, deleted: true } };
      }
      const row = {
        id: b.id, name: b.name, body: b.body, word_count: Number(b.words) || 0,
        folder: typeof b.folder === 'string' ? b.folder : '', pinned: Boolean(b.pinned),
        revision: (existing?.revision ?? 0) + 1, updated_at: store.stamp(), deleted: false, seq: store.nextSeq(),
      };
      store.setScript(email, row);
      return { status: 200, json: { id: row.id, revision: row.revision, updated_at: row.updated_at } };
    },

    'DELETE /api/scripts'(ctx) {
      const denied = requireUser(ctx);
      if (denied) return denied;
      const id = ctx.url.searchParams.get('id');
      const email = ctx.auth.user.email;
      const row = id ? store.scriptOf(email, id) : null;
      if (!row || row.deleted) return err(404, 'not_found', 'No such script.');
      const base = ctx.url.searchParams.get('base_revision');
      if (base !== null && Number(base) !== row.revision) return { status: 409, json: { script: rowOut(row, false) } };
      store.setScript(email, { ...row, deleted: true, revision: row.revision + 1, updated_at: store.stamp(), seq: store.nextSeq() });
      return { status: 200, json: { ok: true } };
    },
  };
}
