// How many voice tokens one account may have minted in the last minute. A reader needs a
// handful a minute (a start, the reconnects after a lost link, a keyterm refresh every 30 s);
// a client minting dozens a second is opening streams it never uses.
export const VOICE_TOKENS_PER_MINUTE = 12;
const WINDOW_MS = 60_000;

export function createMintLimit({ now = () => Date.now(), perMinute = VOICE_TOKENS_PER_MINUTE } = {}) {
  const byAccount = new Map(); // user id -> times of the tokens minted in the window, oldest first

  function recent(id, at) {
    const times = (byAccount.get(id) ?? []).filter((t) => at - t < WINDOW_MS);
    if (times.length) byAccount.set(id, times);
    else byAccount.delete(id);
    return times;
  }

  return {
    // Null when a token may be minted now (it is then counted), else the seconds to wait.
    take(id) {
      const at = now();
      const times = recent(id, at);
      if (times.length >= perMinute) return Math.max(1, Math.ceil((times[0] + WINDOW_MS - at) / 1000));
      times.push(at);
      byAccount.set(id, times);
      return null;
    },
  };
}
