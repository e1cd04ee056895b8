// The page's JSON store over local storage. Reads never throw; a write answers
// whether the value is now durably stored, so callers holding user data can roll back.

const PROBE_KEY = '__kv_t';

// True when the storage accepts a write and a removal without an exception.
function probe(storage) {
  try {
    if (!storage) return false;
    storage.setItem(PROBE_KEY, '1');
    storage.removeItem(PROBE_KEY);
    return true;
  } catch {
    return false;
  }
}

export function createStore(storage) {
  const ok = probe(storage);
  return {
    ok,
    get(key, fallback) {
      if (!ok) return fallback;
      try {
        const raw = storage.getItem(key);
        if (raw == null) return fallback;
        const value = JSON.parse(raw);
        return value === null ? fallback : value;
      } catch {
        return fallback;
      }
    },
    set(key, value) {
      if (!ok) return false;
      try {
        const text = JSON.stringify(value);
        if (text === undefined) return false;
        storage.setItem(key, text);
        return true;
      } catch {
        return false;
      }
    },
    remove(key) {
      if (!ok) return false;
      try {
        storage.removeItem(key);
        return true;
      } catch {
        return false;
      }
    },
  };
}

// Reaching localStorage itself can throw (storage disabled for the origin).
function pageStorage() {
  try {
    return globalThis.localStorage || null;
  } catch {
    return null;
  }
}

export const store = createStore(pageStorage());
