// Which partition the library shows as the account's state changes, as a table of event
// sequences: what is shown, how the sign-in stands, and what the outbox was told.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeLibrary } from './helpers.js';
import { LIB_ACCT, LIB_ACTIVE, LIB_GUEST } from '../../../app/js/library/library-store.js';
import { OFFLINE_FALLBACK_MS } from '../../../app/js/library/library-account.js';

const ALICE = { accountKey: 'acct_alice_01', email: 'alice@example.com' };
const BOB = { accountKey: 'acct_bob_0002', email: 'bob@example.com' };
const part = (name) => ({ v: 1, cursor: 1, mode: 'v2', scripts: [{ cid: `c${name}`, serverId: `s${name}`, name, text: 'words' }], tombstones: [] });

test('the shown partition through sign-in, sign-out and an unreachable service', async () => {
  const seedActive = { [LIB_ACTIVE]: JSON.stringify(ALICE.accountKey), [LIB_ACCT + ALICE.accountKey]: part('Cached'), [LIB_GUEST]: [{ cid: 'd1', name: 'Draft', text: 'x' }] };
  const seedGuest = { [LIB_GUEST]: [{ cid: 'd1', name: 'Draft', text: 'x' }], [LIB_ACCT + BOB.accountKey]: part('Bobs') };
  const cases = [
    // [name, seed, steps, expected {auth, state, key, names, sync}]
    ['a fresh load with a remembered account waits for the check', seedActive, [],
      { auth: 'pending', state: 'loading', key: ALICE.accountKey, names: ['Draft'], sync: [] }],
    ['the remembered account confirmed', seedActive, [['signedIn', ALICE]],
      { auth: 'account', state: 'loading', key: ALICE.accountKey, names: ['Cached', 'Draft'], sync: ['stop', 'start'] }],
    ['the check never answers: offline with the cache', seedActive, [['arm'], ['wait', OFFLINE_FALLBACK_MS]],
      { auth: 'offline', state: 'error', key: ALICE.accountKey, names: ['Cached', 'Draft'], sync: ['stop'] }],
    ['unreachable at once', seedActive, [['unreachable']],
      { auth: 'offline', state: 'error', key: ALICE.accountKey, names: ['Cached', 'Draft'], sync: ['stop'] }],
    ['signed out from pending', seedActive, [['signedOut']],
      { auth: 'guest', state: 'ready', key: null, names: ['Draft'], sync: ['stop'] }],
    ['another user confirmed', seedActive, [['signedIn', BOB]],
      { auth: 'account', state: 'loading', key: BOB.accountKey, names: ['Bobs', 'Draft'], sync: ['stop', 'start'], seed: { [LIB_ACCT + BOB.accountKey]: part('Bobs') } }],
    ['a guest signs in', seedGuest, [['signedIn', BOB]],
      { auth: 'account', state: 'loading', key: BOB.accountKey, names: ['Bobs', 'Draft'], sync: ['stop', 'start'] }],
    ['the same account confirmed again only asks for a pull', seedGuest, [['signedIn', BOB], ['signedIn', BOB]],
      { auth: 'account', state: 'loading', key: BOB.accountKey, names: ['Bobs', 'Draft'], sync: ['stop', 'start', 'pullSoon'] }],
    ['sign-out data from the account', seedGuest, [['signedIn', BOB], ['signOutData']],
      { auth: 'guest', state: 'ready', key: null, names: ['Draft'], sync: ['stop', 'start', 'stop'] }],
    ['a guest signed out stays as it is', seedGuest, [['signedOut']],
      { auth: 'guest', state: 'ready', key: null, names: ['Draft'], sync: [] }],
    ['the offline timer is not armed for a guest', seedGuest, [['arm'], ['wait', OFFLINE_FALLBACK_MS]],
      { auth: 'guest', state: 'loading', key: null, names: ['Draft'], sync: [] }],
  ];
  for (const [name, seed, steps, want] of cases) {
    const h = makeLibrary({ seed: { ...seed, ...(want.seed || {}) } });
    for (const [step, arg] of steps) {
      if (step === 'signedIn') await h.lib.libAccount.signedIn(arg);
      else if (step === 'arm') h.lib.libAccount.armOfflineFallback();
      else if (step === 'wait') h.timers.advance(arg);
      else await h.lib.libAccount[step]();
    }
    const got = {
      auth: h.lib.libAuth,
      state: h.lib.libraryLoadState,
      key: h.lib.acct ? h.lib.acct.key : null,
      names: h.lib.library.map((i) => i.name),
      sync: h.calls.filter((c) => c !== 'kick'),
    };
    const { seed: _, ...expected } = want;
    assert.deepEqual(got, expected, name);
    assert.equal(h.store.get(LIB_ACTIVE, ''), expected.key || '', `${name}: the partition remembered for the next start`);
  }
});
