import { test } from 'node:test';
import assert from 'node:assert/strict';

import { distinctText, followerFor } from './script-fixture.js';

const W = distinctText(216).split(' ');
/** Heard text of script words i (inclusive) to j (exclusive) of the distinct script. */
const span = (i, j) => W.slice(i, j).join(' ');

test('weak match: one fresh word moves one word, only while the word is visible', async () => {
  const { f, say } = await followerFor(span(0, 40));
  assert.deepEqual(say(W[0]), { accepted: 1 });
  assert.equal(f.state.currentIdx, 1);

  let visible = 39;
  const hidden = await followerFor(span(0, 40), { lastVisibleIdx: () => visible });
  visible = -1; // the reader scrolled away: the current word is below the visible part
  assert.equal(hidden.say(W[0]), undefined);
  assert.equal(hidden.f.state.currentIdx, 0);
});

test('skips: 10 ahead needs 4 fresh pieces, 18 ahead needs 5; with no time passed nothing lands beyond 19 ahead', async () => {
  for (const [skip, needed] of [[10, 4], [18, 5]]) {
    const { f, say } = await followerFor(span(0, 120));
    say(span(skip, skip + needed - 1));
    assert.equal(f.state.currentIdx, 0, `${skip} ahead with ${needed - 1} pieces stays`);
    say(W[skip + needed - 1]);
    assert.equal(f.state.currentIdx, skip + needed, `${skip} ahead with ${needed} pieces moves`);
  }
  const { f, say } = await followerFor(span(0, 120));
  say(span(20, 25));
  assert.equal(f.state.currentIdx, 0);
  assert.equal(f.followerCandidate(), 25, 'offered for a manual resync instead');
});

test('a run starting 20 words ahead never moves the reader automatically, however long since the last move', async () => {
  // Too far for a strong run's five pieces before the automatic limit, and the loose continuation
  // (3 words plus 5 a second since the last move) never goes more than 19 words on.
  for (const [from, seconds, moved] of [[20, 0, 0], [20, 1, 0], [20, 3, 0], [20, 10, 0], [20, 60, 0]]) {
    const { f, say, clock } = await followerFor(span(0, 120));
    clock.t += seconds * 1000;
    say(span(from, from + 5));
    assert.equal(f.state.currentIdx, moved, `${from} ahead after ${seconds} s`);
  }
});

test('trailing words: a marker is free, an ad-lib only after an anchored run of four', async () => {
  const text = 'we look into the camera today and smile at everyone here';
  const a = await followerFor(text);
  a.f.choosePosition(2);
  assert.deepEqual(a.say('into the camera so'), { accepted: 3 });
  assert.equal(a.f.state.currentIdx, 5);

  const b = await followerFor(text);
  b.f.choosePosition(2);
  assert.equal(b.say('into the camera actually'), undefined, 'three pieces are not enough to forgive an ad-lib');
  assert.equal(b.f.state.currentIdx, 2);

  const c = await followerFor(text);
  c.f.choosePosition(1);
  assert.deepEqual(c.say('look into the camera actually'), { accepted: 4 });
  assert.equal(c.f.state.currentIdx, 5);
});

test('two equally good readings ahead give no move', async () => {
  // The phrase p q r stands at spoken positions 3-5 and 7-9.
  const words = W.slice(0, 30);
  words.splice(3, 3, 'alpha', 'beta', 'gamma');
  words.splice(7, 3, 'alpha', 'beta', 'gamma');
  const { f, say } = await followerFor(words.join(' '));
  assert.equal(say('alpha beta gamma'), undefined);
  assert.equal(f.state.currentIdx, 0);
});

test('echo: repeating what was just read never jumps to where it recurs', async () => {
  const words = W.slice(0, 40);
  words.splice(14, 4, ...W.slice(4, 8)); // positions 4-7 recur at 14-17
  const { f, say } = await followerFor(words.join(' '));
  say(span(0, 4));
  say(span(4, 8));
  assert.equal(f.state.currentIdx, 8);
  assert.equal(say(span(4, 8)), undefined);
  assert.equal(f.state.currentIdx, 8);
});

test('numbers heard as several words: one piece; a started number stays pending', async () => {
  const text = 'the year 2026 was good for us all';
  const a = await followerFor(text);
  a.f.choosePosition(2);
  assert.equal(a.say('twenty twenty'), undefined);
  assert.equal(a.f.state.currentIdx, 2);
  assert.deepEqual(a.say('six'), { accepted: 1 });
  assert.equal(a.f.state.currentIdx, 3);

  const b = await followerFor(text);
  assert.deepEqual(b.say('the year twenty twenty'), { accepted: 2 }, 'the pending tokens are not accepted');
  assert.equal(b.f.state.currentIdx, 2);
  assert.deepEqual(b.f.heardBuf(), ['the', 'year', 'twenty', 'twenty']);
  assert.equal(b.f.consumedPrefix(), 2);
  b.say('six');
  assert.equal(b.f.state.currentIdx, 3);
});

test('quick pair: a homophone of the current word then the next word exactly', async () => {
  const text = 'we want to stay here tonight';
  for (const [quick, want] of [[false, 2], [true, 4]]) {
    const { f, say } = await followerFor(text);
    f.choosePosition(2);
    say('too stay', quick);
    assert.equal(f.state.currentIdx, want, `quick ${quick}`);
  }
});

test('finish: the last spoken word sets the mark, progress reads 100%', async () => {
  const { f, say, log } = await followerFor('one more thing (smile)');
  say('one more');
  assert.equal(f.followerFinished(), false);
  assert.equal(f.progressPct(), 50);
  say('thing');
  assert.equal(f.followerFinished(), true);
  assert.equal(f.state.currentIdx, 3, 'after a trailing stage direction, within the words');
  assert.equal(f.highlightIdx(), 4);
  assert.equal(f.progressPct(), 100);
  assert.equal(log.moves.at(-1).progress, 100);
  f.choosePosition(1);
  assert.equal(f.followerFinished(), false, 'a chosen position clears the mark');
});

test('fillers only change nothing; 10 s of silence drops the spent context', async () => {
  const { f, say, clock } = await followerFor(span(0, 40));
  say(span(0, 4));
  const before = { ...f.state, heardBuf: f.heardBuf().slice() };
  assert.equal(say('um uh'), undefined);
  assert.equal(f.state.currentIdx, before.currentIdx);
  clock.t += 5000;
  say(W[4]);
  assert.deepEqual(f.heardBuf(), W.slice(0, 5), 'spent context survives a short pause');
  clock.t += 10001;
  say(W[5]);
  assert.deepEqual(f.heardBuf(), [W[5]]);
});

test('a long exact delivery is taken in pieces of at least six words', async () => {
  const { f, say, log } = await followerFor(span(0, 60));
  assert.deepEqual(say(span(0, 20)), { accepted: 20 });
  assert.equal(f.state.currentIdx, 20);
  const steps = log.moves.map((m, i) => m.currentIdx - (i ? log.moves[i - 1].currentIdx : 0));
  assert.ok(steps.length >= 2 && steps.every((s) => s >= 6), `pieces ${steps}`);
});

test('a long delivery anchored at the reader: head first, then the rest', async () => {
  const { f, say } = await followerFor(span(0, 60));
  const r = say(`${span(0, 8)} extra ${span(8, 14)}`);
  assert.equal(f.state.currentIdx, 14);
  assert.deepEqual(r, { accepted: 15 });
});

test('fault: a long delivery whose anchored head moves nothing enters the buffers once', async () => {
  // Head: six exact pieces, two homophones, one omitted "the": anchored, yet no acceptable move.
  const words = [W[0], W[1], 'to', W[3], 'their', W[5], 'the', W[7], W[8], ...W.slice(9, 40)];
  const { f, say } = await followerFor(words.join(' '));
  const delivery = `${W[0]} ${W[1]} two ${W[3]} there ${W[5]} ${W[7]} ${W[8]} zumzum zimzim zamzam zomzom zemzem`;
  assert.equal(say(delivery), undefined);
  assert.equal(f.state.currentIdx, 0);
  assert.deepEqual(f.recoveryState().recoverBuf, delivery.split(' '));
  assert.deepEqual(f.heardBuf(), delivery.split(' ').slice(1));
});

test('fault: weak moves keep the follower anchored and clear recovery', async () => {
  const { f, say, clock } = await followerFor(span(0, 200));
  f.choosePosition(0);
  for (let i = 0; i < 30; i++) {
    clock.t += 1000;
    say(W[i]);
  }
  assert.equal(f.state.currentIdx, 30);
  assert.equal(f.recoveryState().followAnchorTs, clock.t, 'anchor time is the last weak move');
  assert.deepEqual(f.recoveryState().recoverBuf, []);
  // So a distant passage right after is not plausible yet: 60 words ahead after 3 s.
  for (let d = 0; d < 3; d++) {
    clock.t += 1000;
    say(span(90 + 5 * d, 95 + 5 * d));
  }
  assert.equal(f.state.currentIdx, 30);
  assert.equal(f.followerCandidate(), 105);
});

test('evidence checkpoints restore only while nothing has moved', async () => {
  const { f, say } = await followerFor(span(0, 60));
  say(span(0, 3));
  const cp = f.snapshotFollowerEvidence();
  say('zumzum');
  assert.equal(f.restoreRejectedFollowerEvidence(cp), true);
  assert.deepEqual(f.heardBuf(), W.slice(0, 3));
  say(span(3, 6));
  assert.equal(f.restoreRejectedFollowerEvidence(cp), false, 'after progress');
  const cp2 = f.snapshotFollowerEvidence();
  f.resetFollowerRecovery();
  assert.equal(f.restoreRejectedFollowerEvidence(cp2), false, 'after a reset');
});

test('intake tests: unfinished, expects, accepted overlap, exact run', async () => {
  const { f, say } = await followerFor('the year 2026 was the state-of-the-art year');
  const cases = [
    ['unfinished number', f.followerUnfinished(2, ['twenty', 'twenty']), true],
    ['unfinished compound', f.followerUnfinished(5, ['state']), true],
    ['a finished word is not unfinished', f.followerUnfinished(2, ['twenty', 'twenty', 'six']), false],
    ['too short', f.followerUnfinished(5, ['st']), false],
    ['no position', f.followerUnfinished(99, ['state']), false],
    ['expects a continuation', f.followerExpects(0, ['the', 'year']), true],
    ['does not expect another word', f.followerExpects(0, ['a', 'year']), false],
    ['exact run', f.followerExactRun(0, ['the', 'year']), true],
    ['exact run needs two tokens', f.followerExactRun(0, ['the']), false],
    ['exact run takes no groups', f.followerExactRun(1, ['year', 'twentytwentysix']), true],
  ];
  for (const [what, got, want] of cases) assert.equal(got, want, what);
  say('the year');
  assert.equal(f.followerAcceptedOverlap(2, ['year', 'twenty', 'twenty', 'six']), 1);
  assert.equal(f.followerAcceptedOverlap(2, ['the', 'year', 'twenty']), 2);
  assert.equal(f.followerAcceptedOverlap(2, ['twenty']), 0, 'at least one token stays fresh');
  say('twenty twenty');
  assert.equal(f.followerExpects(2, ['six']), true, 'completes a group begun earlier');
  assert.equal(f.followerExpects(2, ['seven']), false);
});

test('no words, all stage directions, or a closed reader: nothing happens', async () => {
  const a = await followerFor('(all of this is a direction)');
  assert.equal(a.say('all of this'), undefined);
  let open = false;
  const b = await followerFor(span(0, 10), { readerOpen: () => open });
  assert.equal(b.say(W[0]), undefined);
  open = true;
  assert.deepEqual(b.say(W[0]), { accepted: 1 });
});

test('speaking rate: eased toward the words per second of each move, within 1.2 to 7', async () => {
  const { f, say, clock } = await followerFor(span(0, 100));
  say(span(0, 2));
  assert.equal(f.state.wpsEst, 2.8, 'no rate from the first move');
  clock.t += 1000;
  say(span(2, 4));
  assert.ok(Math.abs(f.state.wpsEst - (0.75 * 2.8 + 0.25 * 2)) < 1e-9);
  clock.t += 5000;
  say(span(4, 6));
  assert.ok(Math.abs(f.state.wpsEst - (0.75 * 2.8 + 0.25 * 2)) < 1e-9, 'a gap of 3 s or more is no rate sample');
  for (let i = 6; i < 60; i += 6) {
    clock.t += 100;
    say(span(i, i + 6));
  }
  assert.equal(f.state.wpsEst, 7);
  assert.equal(f.state.lastAdvTs, clock.t);
});

test('stage directions are neither matched nor counted', async () => {
  const { f, say, words } = await followerFor(`${span(0, 6)} (look at camera two and smile) ${span(6, 20)}`);
  say(span(0, 6));
  assert.equal(words[f.state.currentIdx].raw, W[6], 'the current word skips the direction');
  assert.equal(f.pos0(), 6);
  assert.equal(say('look at camera'), undefined, 'the direction is never read');
  say(span(6, 9));
  assert.equal(words[f.state.currentIdx].raw, W[9]);
});

test('an inexact match on spent context was judged when it was accepted, in every mode', async () => {
  const typo = (w) => w.slice(0, 5) + (w[5] === 'a' ? 'o' : 'a');
  const { f, say, log } = await followerFor(span(0, 60));
  say(`${W[0]} ${typo(W[1])} ${W[2]}`);
  assert.equal(f.state.currentIdx, 3);
  // The run through the spent misspelling and a fresh one: two inexact of six.
  assert.deepEqual(say(`${typo(W[3])} ${W[4]} ${W[5]}`), { accepted: 3 });
  assert.equal(f.state.currentIdx, 6);
  assert.equal(log.moves.at(-1).reason, 'strong');
});

test('loose continuation: noisy speech that lines up ahead moves a plausible distance, only while visible', async () => {
  // Three words misheard: too many edits for a strict run.
  const noisy = `${W[10]} zumzum zimzim ${W[13]} zamzam ${W[15]} ${W[16]}`;
  const read = async (opts) => {
    const r = await followerFor(span(0, 80), opts);
    r.say(span(0, 10));
    assert.equal(r.f.state.currentIdx, 10);
    return r;
  };
  const soon = await read();
  assert.equal(soon.say(noisy), undefined, 'seven words in no time is no plausible reading');
  assert.equal(soon.f.state.currentIdx, 10);

  const later = await read();
  later.clock.t += 3000;
  assert.deepEqual(later.say(noisy), { accepted: 7 });
  assert.equal(later.f.state.currentIdx, 17);
  assert.equal(later.log.moves.at(-1).reason, 'loose');

  let visible = 79;
  const hidden = await read({ lastVisibleIdx: () => visible });
  visible = 9; // the current word is below the visible part
  hidden.clock.t += 3000;
  assert.equal(hidden.say(noisy), undefined);
  assert.equal(hidden.f.state.currentIdx, 10);
});
