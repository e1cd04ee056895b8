import { test } from 'node:test';
import assert from 'node:assert/strict';

import { createTranscriptIntake, newTranscriptState, revisedBoundary } from '../../../app/js/voice/intake/transcript-intake.js';
import { norm } from '../../../app/js/voice/words/normalize.js';
import { distinctText, followerFor } from './script-fixture.js';

const W = distinctText(216).split(' ');
const toks = (s) => s.split(' ');

test('boundary mapping', () => {
  const la = (n) => Array.from({ length: n }, () => 'la');
  for (const [prev, cur, consumed, accepted, want, why] of [
    ['a b c', 'x a b c', 2, false, 3, 'a leading insertion: only c can be fresh'],
    ['a b c', 'a b d e', 2, false, 2, 'the consumed prefix is unchanged'],
    ['a b c', 'a b c', 0, false, 0, 'nothing consumed'],
    ['a b c', 'x y a b c', 2, true, 4, 'accepted mode anchors the first complete occurrence'],
    ['a b c d', 'a c d', 3, false, 2, 'a deleted consumed word'],
  ]) assert.equal(revisedBoundary(toks(prev), toks(cur), consumed, accepted), want, why);
  assert.equal(revisedBoundary(la(300), ['lo', ...la(299)], 300), 300, '90,000 cells are held: the whole hypothesis');
  assert.equal(revisedBoundary(la(257), ['lo', ...la(259)], 257), 257, 'past the cell limit the words after the consumed count stay fresh');
});

function result(text, { final = false, confidence = 0.95, words } = {}) {
  return { type: 'Results', is_final: final, channel: { alternatives: [{ transcript: text, confidence, words }] } };
}
const timed = (text, t0, { step = 0.3, conf = 0.95 } = {}) =>
  text.split(' ').map((w, i) => ({ word: w, punctuated_word: w, start: t0 + i * step, end: t0 + i * step + step * 0.9, confidence: conf }));

async function intakeFor(mode = 'thinking', n = 60) {
  const fx = await followerFor(distinctText(n));
  const stats = { results: 0 };
  let refreshes = 0;
  const intake = createTranscriptIntake({
    follower: fx.f,
    reader: { words: () => fx.f.state.words, currentIdx: () => fx.f.state.currentIdx },
    norm,
    mode: () => mode,
    stats: () => stats,
    refresh: () => { refreshes++; },
  });
  const ts = newTranscriptState();
  return { ...fx, stats, ts, feed: (m) => intake.handleResult(m, ts), at: () => fx.f.state.currentIdx, refreshes: () => refreshes, setMode: (m) => { mode = m; } };
}

test('thinking mode releases words once they are stable; a repeat delivers nothing; the final releases the rest', async () => {
  const t = await intakeFor('thinking');
  t.feed(result(`${W[0]} ${W[1]}`));
  assert.equal(t.at(), 0, 'nothing is stable yet');
  t.feed(result(`${W[0]} ${W[1]} ${W[2]}`));
  assert.equal(t.at(), 2);
  t.feed(result(`${W[0]} ${W[1]} ${W[2]}`));
  assert.equal(t.at(), 2, 'an identical hypothesis is no new confirmation');
  t.feed(result(`${W[0]} ${W[1]} ${W[2]}`, { final: true }));
  assert.equal(t.at(), 3);
  assert.deepEqual([t.stats.results, t.stats.trackingMode, t.stats.confirmedUpdates], [4, 'thinking', 2]);
  assert.equal(t.refreshes(), 4);
});

test('thinking mode: a timed hypothesis growing a word at a time releases each word at the next change', async () => {
  const t = await intakeFor('thinking');
  const positions = [];
  for (let n = 1; n <= 8; n++) {
    const text = W.slice(0, n).join(' ');
    t.feed(result(text, { words: timed(text, 0) }));
    positions.push(t.at());
  }
  // Every word but the newest is out as soon as a changed hypothesis kept it.
  assert.deepEqual(positions, [0, 1, 2, 3, 4, 5, 6, 7]);
});

test('low alternative confidence holds interim words except in instant mode', async () => {
  for (const [mode, moved] of [['thinking', 0], ['quick', 0], ['instant', 3]]) {
    const t = await intakeFor(mode);
    t.feed(result(`${W[0]} ${W[1]}`, { confidence: 0.55 }));
    t.feed(result(`${W[0]} ${W[1]} ${W[2]}`, { confidence: 0.55 }));
    assert.equal(t.at(), moved, mode);
  }
});

test('quick mode keeps back a trailing word that does not continue the script, and releases the expected one', async () => {
  const t = await intakeFor('quick');
  t.feed(result(`${W[0]} ${W[1]} zebra`));
  assert.equal(t.at(), 2, 'the unexpected last word waits');
  t.feed(result(`${W[0]} ${W[1]} ${W[2]}`));
  assert.equal(t.at(), 3, 'the expected next word goes at once');
});

test('timed results a final already covered are ignored', async () => {
  const t = await intakeFor('instant');
  const first = `${W[0]} ${W[1]} ${W[2]}`;
  t.feed({ ...result(first, { final: true, words: timed(first, 0) }) });
  assert.equal(t.at(), 3);
  assert.equal(t.ts.finalEnd, 0.6 + 0.27);
  const late = `${W[3]} ${W[4]}`;
  t.feed(result(late, { words: timed(late, 0.1) }));
  assert.equal(t.at(), 3, 'its last word ends before the final did');
  t.feed(result(late, { words: timed(late, 1.0) }));
  assert.equal(t.at(), 5);
});

test('a hypothesis past the cell limit still releases the words after what was consumed', async () => {
  const t = await intakeFor('instant', 40);
  const la = Array.from({ length: 257 }, () => 'la');
  t.feed(result(la.join(' ')));
  assert.equal(t.at(), 0);
  t.f.choosePosition(10);
  t.feed(result(['lo', ...la.slice(1), W[10], W[11], W[12]].join(' ')));
  assert.equal(t.at(), 13);
});

test('an empty final ends the turn; a final repeating accepted words with the same times moves nothing', async () => {
  const t = await intakeFor('instant');
  const three = `${W[0]} ${W[1]} ${W[2]}`;
  t.feed(result(three, { words: timed(three, 0) }));
  assert.equal(t.at(), 3);
  const two = `${W[0]} ${W[1]}`;
  t.feed(result(two, { final: true, words: timed(two, 0) }));
  assert.equal(t.at(), 3);
  assert.ok(t.ts.partialFinal, 'the accepted prefix is kept for the next result');
  const more = `${W[0]} ${W[1]} ${W[2]} ${W[3]}`;
  t.feed(result(more, { words: timed(more, 0) }));
  assert.equal(t.at(), 4, 'continues from the accepted prefix');
  t.feed(result('', { final: true }));
  assert.deepEqual([t.ts.consumed, t.ts.previous], [0, []]);
});

test('revised boundary: words a hypothesis adds while revising its consumed last word stay fresh', () => {
  const w = (s) => s.split(' ');
  for (const [previous, current, consumed, boundary] of [
    ['they call so', 'they call soaked', 3, 2],
    ['they call soaked', 'they call sultan i', 3, 2],
    ['they call sultan', 'they call sultan like', 3, 3],
    ['they call so', 'they call so tonight', 3, 3],
    ['a b x d', 'a b y d', 3, 3], // a revision inside the consumed words keeps them consumed
    ['a b c', 'a b c d e', 2, 2],
  ]) {
    assert.equal(revisedBoundary(w(previous), w(current), consumed), boundary, `${previous} -> ${current} (${consumed})`);
  }
});
