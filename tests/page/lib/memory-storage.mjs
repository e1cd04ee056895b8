// A local-storage stand-in: a Map behind the Storage methods. It refuses a write as a browser
// does (QuotaExceededError) past `quota` characters (keys and values, as browsers count them),
// on every write while `refuse` is set, on every write but the store's probe while `failWrites`
// is set (full storage), and on every write with `throwOnProbe` (disabled storage).
export function memoryStorage(initial = {}, { quota = Infinity, failWrites = false, throwOnProbe = false } = {}) {
  const data = new Map(Object.entries(initial).map(([k, v]) => [k, String(v)]));
  const used = () => {
    let n = 0;
    for (const [k, v] of data) n += k.length + v.length;
    return n;
  };
  const s = {
    data,
    map: data,
    quota,
    refuse: false,
    failWrites,
    get length() { return data.size; },
    key: (i) => [...data.keys()][i] ?? null,
    getItem: (k) => (data.has(String(k)) ? data.get(String(k)) : null),
    setItem(k, v) {
      k = String(k);
      v = String(v);
      const old = data.has(k) ? k.length + data.get(k).length : 0;
      if (throwOnProbe || s.refuse || (s.failWrites && k !== '__kv_t') || used() - old + k.length + v.length > s.quota) {
        const err = new Error('The quota has been exceeded.');
        err.name = 'QuotaExceededError';
        throw err;
      }
      data.set(k, v);
    },
    removeItem: (k) => { data.delete(String(k)); },
    clear: () => data.clear(),
    // A stored value read back as JSON (undefined when absent).
    raw: (k) => (data.has(k) ? JSON.parse(data.get(k)) : undefined),
  };
  return s;
}
