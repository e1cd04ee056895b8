// The changes the outbox makes to the shown account partition: pulled rows applied (and the
// hidden legacy guest copies they claim taken out of this device's list), and, while pushing,
// one tombstone or script in or out. A partition that is no longer shown is left alone.
// Rows are applied with writes answered; the single changes are in memory, and the outbox
// writes the partition after them as it always has.

import { applyRow } from './sync-rows.js';
import { frozen, partitionView, without, writePartition } from './partition.js';

const isRow = (row) => row && typeof row === 'object' && (typeof row.id === 'string' || typeof row.id === 'number');

// `core` is the library's own state and writers (library-store.js).
export function createOutboxOps(core) {
  const { st, store, rules } = core;

  // The shown partition behind the face the outbox holds, or null.
  const own = (part) => (st.acct && part && partitionView(st.acct) === part ? st.acct : null);

  const rowLib = {
    get guestAll() { return st.guestAll; },
    newCid: rules.newCid,
    prepItem: rules.prepItem,
  };

  function commitClaims(claimed) {
    if (!claimed.size) return;
    const before = st.guestAll;
    const after = before.filter((g) => !(g.serverId && claimed.has(g.serverId)));
    if (after.length === before.length) return;
    st.guestAll = frozen(after);
    core.persistGuest();
  }

  // One pulled page. A page without a cursor is the legacy whole list: scripts it does not
  // name are gone from the service, unless it says it was cut short (`complete` false).
  // Answers whether the partition was written.
  function applyServerRows(part, rows, { cursor = null, complete = true, say = () => {} } = {}) {
    const p = own(part);
    if (!p) return false;
    const work = { scripts: p.scripts.slice(), tombstones: p.tombstones.slice() };
    const claimed = new Set();
    const env = () => ({ claimed, lib: rowLib, say, now: rules.now() });
    const first = env();
    for (const row of rows) if (isRow(row)) applyRow(work, row, first);
    if (cursor === null || cursor === undefined) {
      p.mode = 'legacy';
      if (complete) {
        const ids = new Set(rows.map((r) => r && String(r.id)));
        for (const s of work.scripts.slice()) {
          if (s.serverId && !ids.has(s.serverId)) applyRow(work, { id: s.serverId, deleted: true }, env());
        }
      }
    } else {
      p.mode = 'v2';
      p.cursor = cursor;
    }
    p.scripts = frozen(work.scripts);
    p.tombstones = frozen(work.tombstones);
    if (!writePartition(store, p)) return false;
    commitClaims(claimed);
    return true;
  }

  function change(part, field, next) {
    const p = own(part);
    if (!p) return false;
    p[field] = next(p[field]);
    return true;
  }

  return {
    applyServerRows,
    addScript: (part, item) => change(part, 'scripts', (list) => frozen([...list, item])),
    dropScript: (part, item) => change(part, 'scripts', (list) => without(list, item)),
    addTombstone: (part, tomb) => change(part, 'tombstones', (list) => frozen([...list, tomb])),
    dropTombstone: (part, tomb) => change(part, 'tombstones', (list) => without(list, tomb)),
    writePartition: (part) => {
      const p = own(part);
      return p ? writePartition(store, p) : false;
    },
  };
}
