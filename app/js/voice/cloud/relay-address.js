// Whether a relay address is on this computer: the loopback names only. Script text goes
// only to such a relay; anything else (another host, a name that merely starts like one,
// an address that cannot be read) counts as elsewhere.

const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);

export function isLoopbackRelay(endpoint, base) {
  let url;
  try {
    url = base === undefined ? new URL(String(endpoint)) : new URL(String(endpoint), base);
  } catch {
    return false;
  }
  return LOOPBACK_HOSTS.has(url.hostname);
}
