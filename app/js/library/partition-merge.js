// What a user wrote under the e-mail-key partition, merged into the account-key partition:
// drafts the account lacks are added, a clean twin takes the fallback's changes, a dirty twin
// keeps its own and the fallback's words come as a copy, and deletes carry over unless the
// account holds unsent changes to that script. Works on copies of the fallback; twins in the
// account partition change in place, with their snapshots handed back for a rollback.

import { sameContent, snapshot } from './library-items.js';
import { frozen } from './partition.js';

const TAKEN_FIELDS = ['name', 'rich', 'text', 'count', 'rev', 'updated'];

export function mergePartitions(dest, fb, { newCid, prepItem }) {
  const scripts = dest.scripts.slice();
  const tombstones = dest.tombstones.slice();
  const twinSnaps = new Map();

  for (const s of fb.scripts.map((x) => ({ ...x }))) {
    if (s.serverId && !s.dirty) continue;
    const twin = scripts.find((d) => (s.serverId && d.serverId === s.serverId) || (s.cid && d.cid === s.cid));
    if (!twin) {
      if (!s.serverId) {
        s.dirty = true;
        if (!s.edits) s.edits = 1;
      }
      scripts.push(s);
      continue;
    }
    if (!s.dirty || sameContent(twin, s)) continue;
    if (!twin.dirty) {
      if (!twinSnaps.has(twin)) twinSnaps.set(twin, snapshot(twin));
      for (const f of TAKEN_FIELDS) {
        if (s[f] === undefined) delete twin[f];
        else twin[f] = s[f];
      }
      twin.folder = s.folder || '';
      twin.pinned = !!s.pinned;
      twin.dirty = true;
      twin.metaOnly = false;
      twin.edits = (twin.edits || 0) + (s.edits || 1);
    } else {
      const copy = { ...s, cid: newCid(), rev: null, sent: false, dirty: true, edits: 1 };
      delete copy.serverId;
      scripts.push(prepItem(copy));
    }
  }

  for (const t of fb.tombstones.map((x) => ({ ...x }))) {
    if (tombstones.some((d) => d.serverId === t.serverId)) continue;
    const match = scripts.find((d) => (d.serverId ? d.serverId === t.serverId : d.cid === t.serverId));
    if (match && match.dirty) continue;
    if (match) scripts.splice(scripts.indexOf(match), 1);
    tombstones.push(t);
  }

  return { scripts: frozen(scripts), tombstones: frozen(tombstones), twinSnaps };
}
