import { test } from 'node:test';
import assert from 'node:assert/strict';

import { distinctText, followerFor } from './script-fixture.js';

const W = distinctText(216).split(' ');
const span = (i, j) => W.slice(i, j).join(' ');

/** A follower that has read the first ten words at time t. */
async function readTen(text = span(0, 216), opts) {
  const r = await followerFor(text, opts);
  r.say(span(0, 5));
  r.say(span(5, 10));
  assert.equal(r.f.state.currentIdx, 10);
  return r;
}

test('a 60-word gap is taken once a candidate has 12 matched pieces, not before, when plausible', async () => {
  const { f, say, clock, log } = await readTen();
  clock.t += 20000; // a recognition gap: nothing heard while the reader read on
  say(span(70, 75));
  assert.equal(f.recoveryState().recoverCand.deliveries, 1);
  clock.t += 2000;
  say(span(75, 80));
  assert.equal(f.state.currentIdx, 10, 'a candidate is never a move by itself');
  assert.equal(f.recoveryState().recoverCand.matched, 10);
  clock.t += 2000;
  assert.deepEqual(say(span(80, 85)), { accepted: 5 });
  assert.equal(f.state.currentIdx, 85);
  assert.deepEqual(log.diag.at(-1), { kind: 'follower-recovered', d: { from: 10, to: 85, words: 15, afterSec: 24 } });
  assert.deepEqual(f.heardBuf(), []);
  assert.equal(f.recentMatched().at(-1), W[84]);
  assert.equal(log.hints.at(-1), null);
  // Reading on from there is ordinary following.
  say(span(85, 88));
  assert.equal(f.state.currentIdx, 88);
});

test('a 60-word gap is taken over 3 consistent deliveries, never from fewer', async () => {
  // [the deliveries, 14 or 15 matched pieces in all, where the reader is after them]
  const cases = [
    [[[70, 84]], 10],
    [[[70, 77], [77, 84]], 10],
    [[[70, 75], [75, 80], [80, 85]], 85],
  ];
  for (const [deliveries, at] of cases) {
    const { f, say, clock } = await readTen();
    clock.t += 20000;
    for (const [i, j] of deliveries) {
      say(span(i, j));
      clock.t += 1000;
    }
    assert.equal(f.state.currentIdx, at, `${deliveries.length} deliveries`);
    if (at === 10) assert.equal(f.recoveryState().recoverCand.deliveries, deliveries.length);
  }
});

test('the same gap right after the last good match is implausible: offered, not taken', async () => {
  const { f, say, clock, log } = await readTen();
  for (let d = 0; d < 3; d++) {
    clock.t += 1000;
    say(span(70 + 5 * d, 75 + 5 * d));
  }
  assert.equal(f.state.currentIdx, 10);
  assert.equal(f.recoveryState().recoverCand.deliveries, 3);
  assert.equal(f.followerCandidate(), 85);
  assert.deepEqual(log.hints.at(-1), { target: 85, text: `Heard you further on: \u201C\u2026${span(80, 85)}\u201D` });
  // Time makes it plausible: 76 words need 10.4 s since the anchor.
  clock.t += 8000;
  say(span(85, 88));
  assert.equal(f.state.currentIdx, 88);
});

test('a quote of the ending never relocates: nothing follows to extend it', async () => {
  const { f, say, clock } = await readTen();
  clock.t += 30000;
  say(span(208, 212));
  say(span(212, 216));
  assert.equal(f.state.currentIdx, 10);
  clock.t += 1000;
  say(span(10, 14));
  assert.equal(f.state.currentIdx, 14, 'back on track where the reader was');
  assert.equal(f.followerCandidate(), null);
});

test('two equal passages ahead: ambiguous, never taken, the nearer one offered', async () => {
  const words = W.slice(0, 200);
  const passage = W.slice(200, 214);
  words.splice(60, 14, ...passage);
  words.splice(130, 14, ...passage);
  const { f, say, clock } = await readTen(words.join(' '));
  clock.t += 60000;
  say(passage.slice(0, 5).join(' '));
  say(passage.slice(5, 10).join(' '));
  say(passage.slice(10, 14).join(' '));
  const cand = f.recoveryState().recoverCand;
  assert.equal(cand.ambiguous, true);
  assert.equal(cand.deliveries, 3);
  assert.equal(f.state.currentIdx, 10);
  assert.equal(f.followerCandidate(), 74);
});

test('misses: a second delivery that fits nowhere drops the candidate to a 20 s offer', async () => {
  const { f, say, clock } = await readTen();
  say(span(70, 76));
  assert.ok(f.recoveryState().recoverCand);
  say('zumzum zimzim');
  assert.equal(f.recoveryState().recoverCand.misses, 1);
  say('zamzam zomzom');
  assert.equal(f.recoveryState().recoverCand, null);
  assert.equal(f.recoveryState().recoverOffer.pos, 75);
  clock.t += 19000;
  assert.equal(f.followerCandidate(), 76);
  clock.t += 1500;
  assert.equal(f.followerCandidate(), null);
});

test('a strong match near the reader clears candidate and offer and re-anchors', async () => {
  const { f, say, clock } = await readTen();
  say(span(70, 76));
  clock.t += 500;
  say(span(10, 14));
  const rs = f.recoveryState();
  assert.equal(f.state.currentIdx, 14);
  assert.deepEqual([rs.recoverCand, rs.recoverOffer, rs.recoverBuf.length, rs.followAnchorTs], [null, null, 0, clock.t]);
});

test('fault: genuine repeats are kept in the recovery buffer', async () => {
  const { f } = await followerFor(span(0, 20));
  f.recoverPush(['very']);
  assert.deepEqual(f.recoverPush(['very', 'good', 'um']), ['very', 'good']);
  assert.deepEqual(f.recoveryState().recoverBuf, ['very', 'very', 'good']);
});

test('resync chip: five words at most, stage directions left out, only when allowed', async () => {
  let allowed = true;
  const text = `${span(0, 70)} (turn to camera two) ${span(70, 100)}`;
  const { f, say, clock, log, words } = await readTen(text, { chipAllowed: () => allowed });
  clock.t += 1000;
  say(span(64, 70));
  const target = words.findIndex((w) => w.raw === W[70]);
  assert.deepEqual(log.hints.at(-1), { target, text: `Heard you further on: \u201C\u2026${span(65, 70)}\u201D` });
  allowed = false;
  f.followerHint(f.followerCandidate());
  assert.equal(log.hints.at(-1), null);
  f.followerHint(null);
  assert.equal(log.hints.at(-1), null);
});

test('manual resync: takes the offer, or answers false without one', async () => {
  const jumps = [];
  const { f, say, log } = await readTen(span(0, 216), { jumpToCurrent: () => jumps.push(1) });
  assert.equal(f.acceptFollowerCandidate(), false);
  assert.equal(log.hints.at(-1), null);
  say(span(70, 76));
  assert.equal(f.acceptFollowerCandidate(), true);
  assert.deepEqual(log.diag.at(-1), { kind: 'follower-manual-resync', d: { from: 10, to: 76 } });
  assert.equal(f.state.currentIdx, 76);
  assert.deepEqual([f.heardBuf(), f.recentMatched(), f.followerCandidate(), jumps.length], [[], [], null, 1]);
  say(span(76, 79));
  assert.equal(f.state.currentIdx, 79);
});

test('resets: stopping re-anchors at the next delivery; a reset starts a new epoch', async () => {
  const { f, say, clock } = await readTen();
  const epoch = f.evidenceEpoch();
  f.resetFollowerRecovery(0);
  assert.equal(f.evidenceEpoch(), epoch + 1);
  assert.equal(f.recoveryState().followAnchorTs, 0);
  clock.t += 60000;
  say('zumzum');
  assert.equal(f.recoveryState().followAnchorTs, clock.t);
});

test('a lone expected word heard while a distant run is followed leaves that run alone', async () => {
  const { f, say, clock } = await readTen();
  const anchor = f.recoveryState().followAnchorTs;
  clock.t += 20000;
  say(span(70, 76));
  clock.t += 1000;
  say(W[10]); // by chance the word the follower expects
  assert.equal(f.state.currentIdx, 11, 'the expected word still moves one word');
  const rs = f.recoveryState();
  assert.equal(rs.recoverCand.pos, 75);
  assert.equal(rs.followAnchorTs, anchor, 'and does not re-anchor');
});

test('a run past the plausible distance is only offered, however many pieces it has', async () => {
  const { f, say, clock } = await readTen();
  // 100 words ahead 4 to 6 s after the anchor: 24 + 5 a second is 44 to 54 words plausible.
  for (let d = 0; d < 6; d++) {
    clock.t += 1000;
    say(span(100 + 5 * d, 105 + 5 * d));
  }
  assert.equal(f.state.currentIdx, 10, 'never taken so far out');
  assert.equal(f.recoveryState().recoverCand.matched, 24, 'every word the recovery keeps');
  assert.equal(f.followerCandidate(), 130, 'offered for a manual resync');
});

test('three deliveries that extend one run are consistent, ahead of the reader or more than 24 words behind', async () => {
  const { f, say, clock } = await readTen();
  clock.t += 20000;
  say(span(70, 76));
  say(span(76, 82));
  assert.equal(f.state.currentIdx, 10, '12 pieces over two deliveries');
  say(span(82, 88));
  assert.equal(f.state.currentIdx, 88, '18 pieces over three');
  // The reader goes back 66 words and reads on from there.
  say(span(22, 28));
  say(span(28, 34));
  assert.equal(f.state.currentIdx, 88, 'two deliveries are not enough');
  say(span(34, 40));
  assert.equal(f.state.currentIdx, 40);
});

test('loose resync: noisy speech far ahead is followed back to its place once the next delivery extends it', async () => {
  const { f, say, clock } = await readTen();
  clock.t += 30000;
  // Two of every three words heard, the third misheard: no strict run of five.
  const noisy = (i, j) => W.slice(i, j).map((w, k) => ((i + k) % 3 === 2 ? 'zumzum' : w)).join(' ');
  say(noisy(60, 66));
  say(noisy(66, 72));
  assert.equal(f.state.currentIdx, 10, 'one clear ending is no move by itself');
  say(noisy(72, 78));
  assert.ok(Math.abs(f.state.currentIdx - 78) <= 1, `at ${f.state.currentIdx}`);
});

test('endpoints of a frequent last word keep only those the word before can precede', async () => {
  const { ScriptIndex, followerEndpoints } = await import('../../../app/js/voice/recovery/recovery.js');
  const { scriptWords } = await import('./script-fixture.js');
  // "the" after every word; the pair "W[7] the" once, "can not" once (heard as "cannot").
  const list = [];
  for (let i = 0; i < 60; i++) list.push(W[i], 'the');
  list.push('we', 'can', 'not');
  const spoken = scriptWords(list.join(' ')).filter((w) => !w.paren);
  const index = new ScriptIndex(spoken);
  assert.deepEqual([...followerEndpoints(index, [W[3], W[7], 'the'], 0)], [15]);
  assert.deepEqual([...followerEndpoints(index, [W[3], W[7], 'so', 'the'], 0)], [15], 'past a marker');
  assert.deepEqual([...followerEndpoints(index, ['we', 'cannot'], 0)], [122], 'a script group is no pair');
  assert.equal(followerEndpoints(index, ['zumzum', 'the'], 0).length, 0);
});
