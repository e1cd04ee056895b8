import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  anchoredHead, deliveryPieces, evidenceTail, runAlignments, trailingCounts, trailingMarkers, weakMatch, weakTries,
} from '../../../app/js/voice/follower/search.js';
import { heard, scriptWords } from './script-fixture.js';

const spokenOf = (text) => scriptWords(text).filter((w) => !w.paren);
const never = () => false;

test('evidence tail: fillers leave the tail, the consumed prefix marks where fresh tokens start, the buffer keeps its last tokens', () => {
  const cases = [
    // heardBuf, tokens, consumed, keep -> tail, freshFrom, dropped, consumedPrefix
    [[], ['a', 'b'], 0, 12, ['a', 'b'], 0, 0, 0],
    [['a', 'b'], ['c'], 2, 12, ['a', 'b', 'c'], 2, 0, 2],
    [['a', 'um', 'b'], ['c'], 3, 12, ['a', 'b', 'c'], 2, 0, 3],
    [['a', 'b', 'c'], ['d', 'e'], 3, 4, ['b', 'c', 'd', 'e'], 2, 1, 2],
    [['a', 'b'], ['c', 'd', 'e', 'f'], 2, 3, ['d', 'e', 'f'], 0, 3, 0],
  ];
  for (const [buf, tokens, consumed, keep, tail, freshFrom, dropped, consumedPrefix] of cases) {
    const ev = evidenceTail(buf, tokens, consumed, keep);
    const label = JSON.stringify([buf, tokens, consumed, keep]);
    assert.deepEqual(ev.tail, tail, label);
    assert.equal(ev.freshFrom, freshFrom, label);
    assert.equal(ev.dropped, dropped, label);
    assert.equal(ev.consumedPrefix, consumedPrefix, label);
    assert.deepEqual(ev.tailAt.map((i) => ev.buf[i]), tail, `${label}: tailAt points at the tail tokens`);
  }
});

test('trailing markers count the discourse words at the end, never the first token', () => {
  for (const [text, count] of [
    ['the camera', 0], ['the camera so', 1], ['the camera you know', 2], ['the camera so you know', 3],
    ['so', 0], ['well so', 1], ['camera okay right', 2],
  ]) {
    assert.equal(trailingMarkers(heard(text)), count, text);
  }
});

test('trailing counts: none, the markers and one to three, only while a token is left to align', () => {
  for (const [length, markers, counts] of [[1, 0, [0]], [2, 0, [0, 1]], [5, 0, [0, 1, 2, 3]], [6, 4, [0, 1, 2, 3, 4]], [3, 2, [0, 1, 2]]]) {
    assert.deepEqual(trailingCounts(length, markers), counts, `${length} tokens, ${markers} markers`);
  }
});

test('run alignments end between the reader and the reach, each with what it leaves out', () => {
  const spoken = spokenOf('we look into the camera today and smile at everyone here');
  const tail = heard('into the camera so');
  const runs = runAlignments({ spoken, tail, freshFrom: 0, p0: 2, autoLimit: 8, markerTail: 1, minStart: 0 });
  assert.ok(runs.length > 0);
  for (const c of runs) {
    assert.ok(c.pos >= 2 && c.pos < 8, `ends at ${c.pos}`);
    assert.equal(c.left === null ? 0 : c.left.length, c.trailing);
    assert.equal(c.markersOnly, c.trailing <= 1);
  }
  const best = runs.find((c) => c.trailing === 1 && c.pos === 4);
  assert.ok(best, 'into the camera, leaving out "so", ends on camera');
  assert.deepEqual([best.start, best.matched, best.exact], [2, 3, 3]);
  assert.deepEqual(runAlignments({ spoken, tail, freshFrom: 4, p0: 2, autoLimit: 8, markerTail: 1, minStart: 0 }), [], 'nothing fresh, nothing aligned');
});

test('weak tries: the last token, the one before the markers, and the ones before an unfinished next word', () => {
  const tail = heard('alpha beta gamma so');
  assert.deepEqual(weakTries(tail, 0, 0, never), [3]);
  assert.deepEqual(weakTries(tail, 1, 0, never), [3, 2]);
  assert.deepEqual(weakTries(tail, 0, 0, (p, toks) => toks.length === 2), [3, 1]);
});

test('weak match: one fresh token confirms the expected word, a script group, or nothing', () => {
  const spoken = spokenOf('the camera can not see us today at all');
  const base = { spoken, freshFrom: 0, visibleLimit: spoken.length, markerTail: 0, quick: false, unfinished: never };
  const cases = [
    // tail, p0, result
    ['the', 0, { pos: 0, end: 0 }],
    ['camera', 1, { pos: 1, end: 0 }],
    ['cannot', 2, { pos: 3, end: 0 }],
    ['today', 2, null],
    ['camera so', 1, null],
  ];
  for (const [text, p0, want] of cases) {
    assert.deepEqual(weakMatch({ ...base, tail: heard(text), p0 }), want, `${text} at ${p0}`);
  }
  const markers = heard('camera so');
  assert.deepEqual(weakMatch({ ...base, tail: markers, p0: 1, markerTail: 1 }), { pos: 1, end: 0 }, 'past a trailing marker');
  assert.equal(weakMatch({ ...base, tail: heard('camera'), p0: 1, visibleLimit: 1 }), null, 'not while the word is out of sight');
  assert.equal(weakMatch({ ...base, tail: heard('the camera'), p0: 1, freshFrom: 2 }), null, 'not on spent tokens');
});

test('a long exact delivery is cut into pieces of six or more tokens, none shorter left behind', () => {
  const every = (n) => Array.from({ length: n }, (_, i) => i + 1);
  for (const [cuts, total, pieces] of [
    [every(13), 13, [6, 13]],
    [every(20), 20, [6, 12, 20]],
    [every(11), 11, [11]],
    [[2, 4, 6, 8, 10, 12, 14], 14, [6, 14]], // numbers heard as two tokens each
  ]) {
    assert.deepEqual(deliveryPieces(cuts, total, 6), pieces, JSON.stringify([cuts.length, total]));
  }
});

test('a long delivery\'s head is anchored when six or more of its words read from the reader on', () => {
  const spoken = spokenOf('one of the people who make them happen ask for very little a hot drink');
  for (const [text, start, anchored] of [
    ['people who make them happen ask for very', 3, true],
    ['people who make them happen ask for very', 2, false], // the reader's own word unheard: not anchored at it
    ['people who make them happen ask for very', 0, false],
    ['people who bake them happen ask for very', 3, true],
    ['people who bake them sappen mask fur very', 3, false], // five matched
  ]) {
    assert.equal(anchoredHead(spoken, heard(text), start), anchored, `${text} from ${start}`);
  }
});
