// Waiting in tests: on a condition, never for a fixed time. One deadline for every wait on a
// condition that a busy machine may be slow to meet (the harnesses' 15 s), one poll that asks
// until the condition holds, and one flush of pending promise and I/O callbacks.

export const DEADLINE_MS = 15_000;

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** What `poll` throws when its condition is not met in time. */
export class WaitTimeout extends Error {}

/**
 * Asks `check` (sync or async) until it answers truthy, and answers that value. Between asks it
 * runs `step` (by default a sleep of `every` ms; a page-clock test moves its clock instead).
 * Gives up after `ms` of real time, or after `tries` asks when given, throwing a WaitTimeout
 * that names `what` and, when given, `detail()`'s answer.
 */
export async function poll(check, { what = 'the condition', ms = DEADLINE_MS, tries = Infinity, every = 20, step, detail } = {}) {
  const end = Date.now() + ms;
  for (let n = 0; ; n++) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end || n + 1 >= tries) {
      const more = detail ? `: ${JSON.stringify(await detail())}` : '';
      throw new WaitTimeout(`timed out waiting for ${what}${more}`);
    }
    await (step ? step() : sleep(every));
  }
}

/** Lets `times` rounds of pending callbacks (promise jobs and I/O alike) run. */
export async function flush(times = 10) {
  for (let i = 0; i < times; i++) await new Promise((r) => setImmediate(r));
}
