import { test } from 'node:test';
import assert from 'node:assert/strict';

import { acceptRun, chooseRun, neededPieces, trackVerdict } from '../../../app/js/voice/follower/accept.js';

const never = () => false;
/** An alignment record as runAlignments gives it, exact and all unread unless overridden. */
const run = (start, pos, more = {}) => {
  const matched = more.matched ?? pos - start + 1;
  return {
    start, pos, matched, exact: matched, edits: 0, score: 4 * matched, unreadMatched: matched, unreadCovered: pos - start + 1,
    nears: 0, staleNears: 0, staleInexact: 0, trailing: 0, left: null, markersOnly: true, ...more,
  };
};

test('needed pieces grow with how far past the reader a run starts', () => {
  for (const [distance, needed] of [[-3, 2], [0, 2], [1, 2], [2, 3], [8, 3], [9, 4], [16, 4], [17, 5], [40, 5]]) {
    assert.equal(neededPieces(distance), needed, `${distance} ahead`);
  }
});

test('a run qualifies on enough unread exact pieces for its distance, few edits and no gap', () => {
  const p0 = 10;
  const ctx = { p0, quick: false, unfinished: never, echo: never };
  const cases = [
    ['two at the reader', run(10, 11), true],
    ['one at the reader', run(10, 10), false],
    ['two, five ahead', run(15, 16), false],
    ['three, five ahead', run(15, 17), true],
    ['four, twelve ahead', run(22, 25), true],
    ['four, eighteen ahead', run(28, 31), false],
    ['two inexact of three', run(10, 12, { exact: 1 }), false],
    ['one inexact of three', run(10, 12, { exact: 2 }), true],
    ['an inexact match on spent context counts as judged', run(10, 12, { exact: 1, staleInexact: 1 }), true],
    ['two matched with an edit', run(10, 12, { matched: 2, edits: 1, unreadCovered: 3 }), false],
    ['three words left unheard inside the run', run(10, 14, { matched: 2, unreadCovered: 2 }), false],
    ['an echo of what was just read', run(15, 17), 'echo'],
  ];
  for (const [name, c, want] of cases) {
    const echo = want === 'echo' ? () => true : never;
    assert.equal(acceptRun(c, { ...ctx, echo }) !== null, want === true, name);
  }
});

test('trailing words: markers are free, other words only after an anchored run of four and cost their count', () => {
  const ctx = { p0: 10, quick: false, unfinished: never, echo: never };
  const cases = [
    // trailing, markersOnly, run, qualifies, score
    [1, true, run(10, 12), true, 12],
    [1, false, run(10, 12), false, null],
    [1, false, run(10, 13), true, 15],
    [2, false, run(11, 14), false, null],
    [3, false, run(8, 14), false, null],
  ];
  for (const [trailing, markersOnly, c, ok, score] of cases) {
    const got = acceptRun({ ...c, trailing, markersOnly, left: ['x'] }, ctx);
    assert.equal(got !== null, ok, JSON.stringify([trailing, markersOnly, c.start, c.pos]));
    if (ok) assert.equal(got.score, score);
  }
  const unfinishedNext = acceptRun({ ...run(10, 12), trailing: 1, markersOnly: false, left: ['twenty'] }, { ...ctx, unfinished: () => true });
  assert.equal(unfinishedNext.score, 12, 'the unfinished start of the next word is free too');
});

test('choice: the best score, a run anchored at the reader within two points, nothing strong when far endings tie', () => {
  const p0 = 10;
  const cases = [
    ['one run', [run(10, 12)], 0, true],
    ['the higher score', [run(10, 11), run(10, 13)], 1, true],
    ['anchored within two points beats a better run ahead', [run(12, 14, { score: 13 }), run(10, 12, { score: 12 })], 1, true],
    ['anchored further behind the top stays second', [run(12, 15, { score: 16 }), run(10, 11, { score: 8 })], 0, true],
    ['two far endings scoring alike', [run(14, 16, { score: 12 }), run(20, 22, { score: 11 })], 0, false],
    ['two endings side by side are one reading', [run(14, 16, { score: 12 }), run(15, 17, { score: 11 })], 0, true],
  ];
  for (const [name, cands, index, strong] of cases) {
    const got = chooseRun(cands, p0);
    assert.equal(got.candidate, cands[index], name);
    assert.equal(got.strong, strong, name);
  }
  assert.equal(chooseRun([], p0), null);
});

test('verdict: a strong run or a lone expected word puts the reader on track, unless a far run is being followed', () => {
  for (const [strong, weak, far, verdict] of [
    [true, false, false, 'on-track'], [true, false, true, 'on-track'], [false, true, false, 'on-track'],
    [false, true, true, 'lost'], [false, false, false, 'lost'],
  ]) {
    assert.equal(trackVerdict({ strong, weak, followingFarRun: far }), verdict, JSON.stringify({ strong, weak, far }));
  }
});
