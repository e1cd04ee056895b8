// One outbox request, with the checks every answer gets: the runner still owns the shown
// partition, the answer is for that account, and a refusal of the account is acted on.
// `s` is the outbox's record (library-sync.js); `ctx` the runner's generation and partition.

import { syncTexts } from './sync-rows.js';
import { STOP } from './sync-outcomes.js';

const RECHECK_MS = 10_000;

// Whether the runner that started with `ctx` still owns the shown account partition.
export function live(s, ctx) {
  return s.gen === ctx.gen && s.lib.acct === ctx.part && s.lib.libAuth === 'account';
}

// The answer belongs to another account: every runner stops and the app bar checks again.
export function mismatch(s) {
  s.gen++;
  s.setT(() => s.refreshAppBar(), 0);
  return STOP;
}

// A 401 or 403. A 401 asks the app bar to check the sign-in again, at most once in 10 s.
export function refused(s, a) {
  if (a.status === 401) {
    if (s.now() - s.refusedAt < RECHECK_MS) return STOP;
    s.refusedAt = s.now();
    return mismatch(s);
  }
  s.say(syncTexts.notSyncing(typeof a.json.message === 'string' ? a.json.message : ''), true);
  return STOP;
}

export async function call(s, ctx, method, path, body) {
  const a = await s.requester.send({ method, path, body, accountKey: ctx.part.key, live: () => live(s, ctx) });
  if (a.stale || a.net) return a;
  const acct = a.json.account;
  if (a.json.accountMismatch || (typeof acct === 'string' && acct !== ctx.part.key)) return { end: mismatch(s).end };
  return a;
}
