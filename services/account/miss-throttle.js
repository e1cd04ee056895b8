// Wrong pairing keys per network address: after a few in a short while, the address waits
// before any key of it is looked at again, the right one included.
export const MISSES = 10;
export const MISS_WINDOW_MS = 60_000;

export function createMissThrottle({ now = () => Date.now(), misses = MISSES, windowMs = MISS_WINDOW_MS } = {}) {
  const byAddress = new Map(); // address -> {count, since}

  function entry(address) {
    const e = byAddress.get(address);
    if (e && now() - e.since > windowMs) byAddress.delete(address);
    return byAddress.get(address) ?? null;
  }

  return {
    // The seconds `address` waits before it may try again, or null when it may now.
    held(address) {
      const e = entry(address);
      if (!e || e.count < misses) return null;
      return Math.max(1, Math.ceil((e.since + windowMs - now()) / 1000));
    },
    missed(address) {
      const e = entry(address) ?? { count: 0, since: now() };
      e.count++;
      byAddress.set(address, e);
    },
  };
}
