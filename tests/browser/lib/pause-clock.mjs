// Stops a page's installed clock a little ahead of where it is now, and answers the time it
// stopped at. The clock keeps running between reading it and pausing it, and pausing at a time
// already past fails, so the lead is large enough to outlast a busy machine; timers due within
// it fire on the way, as they would have anyway.
export const PAUSE_LEAD_MS = 1000;

export async function pauseAhead(page, { atLeast = 0, lead = PAUSE_LEAD_MS } = {}) {
  const at = Math.max(atLeast, (await page.evaluate(() => Date.now())) + lead);
  await page.clock.pauseAt(at);
  return at;
}
