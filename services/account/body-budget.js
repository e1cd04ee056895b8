// The memory every request body being read may hold at once: one budget for all of them, and
// within it a smaller share for the requests that name no account, so those can never take it
// all. A request reserves what its body may hold (its declared length, else the most it may
// send) before it is read and gives it back once read or gone.
export function createBodyBudget({ total, unsignedShare }) {
  let held = 0;
  let unsignedHeld = 0;
  return {
    // Reserves `bytes`; answers false, reserving nothing, when they do not fit.
    take(bytes, signed) {
      if (held + bytes > total || (!signed && unsignedHeld + bytes > unsignedShare)) return false;
      held += bytes;
      if (!signed) unsignedHeld += bytes;
      return true;
    },
    give(bytes, signed) {
      held -= bytes;
      if (!signed) unsignedHeld -= bytes;
    },
  };
}
