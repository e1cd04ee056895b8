// A local-storage stand-in: a Map behind the Storage methods, with switches for
// a refused write (full or disabled storage).
export function memoryStorage(initial = {}, { failWrites = false, throwOnProbe = false } = {}) {
  const map = new Map(Object.entries(initial));
  return {
    map,
    failWrites,
    getItem: (k) => (map.has(k) ? map.get(k) : null),
    setItem(k, v) {
      if (throwOnProbe || (this.failWrites && k !== '__kv_t')) throw new Error('QuotaExceededError');
      map.set(k, String(v));
    },
    removeItem: (k) => { map.delete(k); },
  };
}
