// A clock the test moves by hand: `now`, `setTimeout` and `clearTimeout` to hand to the code
// under test, and two ways to move time, both firing due timers in time order (then in the
// order they were set), including timers set by the ones fired.

import { flush } from './wait.mjs';

export function fakeClock(start = 0) {
  let t = start;
  let seq = 0;
  const timers = new Map();
  const nextDue = (end) => {
    let due = null;
    for (const [id, e] of timers) if (e.at <= end && (!due || e.at < due[1].at || (e.at === due[1].at && id < due[0]))) due = [id, e];
    return due;
  };
  return {
    now: () => t,
    setTimeout: (fn, ms) => {
      const id = ++seq;
      timers.set(id, { fn, at: t + Math.max(0, ms || 0) });
      return id;
    },
    clearTimeout: (id) => { timers.delete(id); },
    // The due times of the pending timers, relative to now, soonest first.
    pending: () => [...timers.values()].map((e) => e.at - t).sort((a, b) => a - b),
    // Moves time forward by `ms` at once.
    step(ms) {
      const end = t + ms;
      for (let due = nextDue(end); due; due = nextDue(end)) {
        timers.delete(due[0]);
        t = Math.max(t, due[1].at);
        due[1].fn();
      }
      t = end;
    },
    // Moves time forward by `ms`, letting pending callbacks run before, between and after the
    // timers it fires.
    async advance(ms) {
      const end = t + ms;
      await flush();
      for (let due = nextDue(end); due; due = nextDue(end)) {
        timers.delete(due[0]);
        t = Math.max(t, due[1].at);
        due[1].fn();
        await flush();
      }
      t = end;
      await flush();
    },
  };
}
