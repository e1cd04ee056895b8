import { test } from 'node:test';
import assert from 'node:assert/strict';

import { alignFollowerEnd, followerContinuation, followerHeardGroup, followerScriptGroup, markerAt } from '../../../app/js/voice/follower/alignment.js';
import { followerEqual, followerExact, followerNear, followerNearLone } from '../../../app/js/voice/words/equality.js';
import { heard, scriptWords } from './script-fixture.js';

const spokenOf = (text) => scriptWords(text).filter((w) => !w.paren);

test('comparisons: exact, equal, near and lone-near strengths', () => {
  const [, y2026, money, , meridian, to] = spokenOf('in 2026 money, said Meridian to');
  const cases = [
    ['exact through a recorded reading', followerExact(y2026, 'twothousandtwentysix'), true],
    ['a misspelling is equal', followerEqual(money, 'monee'), true],
    ['a misspelling is not exact', followerExact(money, 'monee'), false],
    ['money is never near many (2-letter key)', followerNear(money, 'many'), false],
    ['a homophone is near', followerNear(to, 'two'), true],
    ['a homophone stands alone', followerNearLone(to, 'too'), true],
    ["a name's sound-alike stands alone", followerNearLone(meridian, 'meridien'), true],
  ];
  for (const [what, got, want] of cases) assert.equal(got, want, what);
  const [station] = spokenOf('station');
  assert.equal(followerEqual(station, 'statoin'), false, 'a transposition costs two edits');
  assert.equal(followerEqual(station, 'stasion'), true);
  assert.equal(followerExact(station, 'stasion'), false);
});

test('markerAt: pairs, single markers, plain words', () => {
  const toks = ['you', 'know', 'okay', 'fox', 'i', 'mean'];
  assert.deepEqual(toks.map((_, h) => markerAt(toks, h)), [0, 2, 1, 0, 0, 2]);
});

test('groups: twenty twenty six is one heard group for 2026; cannot spells can not', () => {
  const sp = spokenOf('the year 2026 we can not stop');
  const w2026 = sp[2];
  assert.equal(followerHeardGroup(w2026, ['twenty', 'twenty', 'six'], 2, 0), 3);
  assert.equal(followerHeardGroup(w2026, ['twenty', 'twenty'], 1, 0), 0, 'no form equals the joined text');
  assert.equal(followerHeardGroup(w2026, ['twenty', 'twenty', 'six'], 2, 1), 0, 'never reaches below the lowest index');
  assert.equal(followerScriptGroup(sp, 5, 'cannot', 0), 2);
  assert.equal(followerScriptGroup(sp, 5, 'cannot', 5), 0);

  const a = alignFollowerEnd(sp, heard('the year twenty twenty six'), 2, 0);
  assert.equal(a.matched, 3, 'the group is one piece of evidence');
  assert.equal(a.start, 0);
  const b = alignFollowerEnd(sp, heard('we cannot'), 5, 0);
  assert.deepEqual([b.start, b.pos, b.matched, b.exact, b.unreadCovered], [3, 5, 2, 2, 3]);
});

test('followerContinuation covers words and records cuts, groups included', () => {
  const sp = spokenOf('the quick brown fox in 2026 can not wait');
  assert.deepEqual(followerContinuation(sp, 0, ['the', 'quick', 'brown'], false), { covered: 3, cuts: [1, 2, 3] });
  assert.deepEqual(
    followerContinuation(sp, 4, heard('in twenty twenty six cannot'), false),
    { covered: 4, cuts: [1, 4, 5] },
  );
  assert.equal(followerContinuation(sp, 0, ['the', 'slow'], false), null);
  assert.equal(followerContinuation(sp, 7, ['wait', 'more'], false), null, 'past the script with tokens left');
  assert.equal(followerContinuation(sp, 2, ['brow'], false), null);
  const named = spokenOf('ask Kovac now');
  assert.equal(followerContinuation(named, 0, ['ask', 'covak'], false), null);
  assert.deepEqual(followerContinuation(named, 0, ['ask', 'covak'], true), { covered: 2, cuts: [1, 2] });
});

test('alignFollowerEnd: endpoints, edits, spent tokens', () => {
  const sp = spokenOf('one quiet river runs under the old stone bridge tonight');
  const cases = [
    {
      what: 'never ends on an edit',
      buf: 'under the old stone bridge banana', end: 8, want: null,
    },
    {
      what: 'an ad-lib costs one edit',
      buf: 'under the old really stone bridge', end: 8,
      want: { start: 4, matched: 5, edits: 1, score: 17 },
    },
    {
      what: 'a dropped STOP word costs one edit',
      buf: 'runs under old stone bridge', end: 8,
      want: { start: 3, matched: 5, edits: 1 },
    },
    {
      what: 'a second edit right after the first needs three matches after it',
      buf: 'river runs xx yy stone bridge', end: 8,
      want: { start: 7, matched: 2, edits: 0 },
    },
    {
      what: 'with three matches after, two adjacent edits are allowed',
      buf: 'river runs xx yy old stone bridge', end: 8,
      want: { start: 2, matched: 5, edits: 2 },
    },
  ];
  for (const c of cases) {
    const got = alignFollowerEnd(sp, heard(c.buf), c.end, 0);
    if (c.want === null) assert.equal(got, null, c.what);
    else for (const [k, v] of Object.entries(c.want)) assert.equal(got[k], v, `${c.what}: ${k}`);
  }

  // A spent token never matches an unread word: tokens 0-1 are spent, the reader is at 5.
  const buf = heard('the old stone');
  const got = alignFollowerEnd(sp, buf, 7, 0, 2, 5);
  assert.equal(got.matched, 1, 'only the fresh token matches');
  assert.equal(got.unreadMatched, 1);
  const readPart = alignFollowerEnd(sp, heard('runs under the old stone'), 7, 0, 4, 7);
  assert.equal(readPart.matched, 5, 'spent tokens may match words already read');
  assert.equal(readPart.unreadMatched, 1);
});

test('alignFollowerEnd: near bridges are free but never matched; repeated near states stay cheap', () => {
  const sp = spokenOf('they sew the right seam for the bride');
  const a = alignFollowerEnd(sp, heard('they so the write seam'), 4, 0);
  assert.equal(a.matched, 3);
  assert.equal(a.nears, 2);
  assert.equal(a.edits, 0);
  // Markers that are also sound-alikes must not blow up the walk.
  const many = spokenOf(Array(12).fill('write so').join(' ') + ' end');
  const run = alignFollowerEnd(many, heard(Array(6).fill('right sew').join(' ') + ' end'), many.length - 1, 0);
  assert.equal(run.matched, 1, 'near bridges alone add nothing to the score');
});
