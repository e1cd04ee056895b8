// A map of durable records (accounts, device keys, sessions, one account's scripts) that tells
// its owner which keys changed, so a save writes only those records. Every record put in is
// frozen: a change replaces a record, never edits it, so the copy of the data as saved can
// share the very same objects.
export class RecordMap extends Map {
  // noted(key) is told of every key set or deleted; null to note nothing.
  constructor(noted = null) {
    super();
    this.noted = noted;
  }

  set(key, record) {
    super.set(key, Object.freeze(record));
    this.noted?.(key);
    return this;
  }

  delete(key) {
    const had = super.delete(key);
    if (had) this.noted?.(key);
    return had;
  }

  clear() {
    if (this.noted) for (const key of this.keys()) this.noted(key);
    super.clear();
  }

  // Sets (or, for null, deletes) without noting it: the saved copy being brought up to date,
  // or a change that could not be saved being undone.
  put(key, record) {
    if (record == null) super.delete(key);
    else super.set(key, Object.freeze(record));
  }
}

// The changes a store has made since they were last taken, as record references:
// ['u', account key] an account, ['k', digest] a device key, ['s', digest] a browser session,
// ['r', account key, script id] a script row.
export function createChangeSet(on) {
  const changed = new Map(); // JSON of the reference -> reference
  const note = (ref) => changed.set(JSON.stringify(ref), ref);
  return {
    noter: (kind, account) => (on ? (key) => note(account === undefined ? [kind, key] : [kind, account, key]) : null),
    get size() {
      return changed.size;
    },
    take() {
      const refs = [...changed.values()];
      changed.clear();
      return refs;
    },
  };
}
