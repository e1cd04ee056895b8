// The transcript intake's DOM-free parts by themselves: a result's word times, the readiness
// rules, and the checkpoint a short final keeps and the next result resumes from.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { coveredByFinal, heardAge, orderedTimes, wordTimes } from '../../../app/js/voice/intake/times.js';
import { confidentReadiness, stability, trackingMode } from '../../../app/js/voice/intake/readiness.js';
import { keepPartialFinal, resumePartialFinal } from '../../../app/js/voice/intake/checkpoint.js';
import { newTranscriptState, resetAfterRelayReconnect } from '../../../app/js/voice/intake/state.js';

const toks = (s) => (s ? s.split(' ') : []);
const lower = (s) => s.toLowerCase();
const w = (word, start, end, confidence = 0.9) => ({ word, start, end, confidence });

test('word times are taken only when every word is its token, each later than the one before', () => {
  for (const [words, tokens, want, why] of [
    [[w('A', 0, 0.3), w('b', 0.3, 0.6)], 'a b', [{ start: 0, end: 0.3 }, { start: 0.3, end: 0.6 }], 'in order'],
    [[{ punctuated_word: 'A,', start: 0, end: 0.3 }], 'a,', [{ start: 0, end: 0.3 }], 'the punctuated word when there is no plain one'],
    [[w('a', 0, 0.3)], 'a b', null, 'fewer words than tokens'],
    [[w('a', 0, 0.3), w('c', 0.3, 0.6)], 'a b', null, 'a word that is not its token'],
    [[w('a', 0.5, 0.8), w('b', 0.3, 0.6)], 'a b', null, 'a word starting before the one before'],
    [[w('a', 0.3, 0.3)], 'a', null, 'a word with no length'],
    [[w('a', 'x', 0.3)], 'a', null, 'a start that is no number'],
    [[], '', null, 'no words'],
  ]) assert.deepEqual(wordTimes(words, toks(tokens), lower), want, why);
});

test('the age of the last ready word, the tokens a final covered and the ordered accepted times', () => {
  const times = [{ start: 1, end: 1.2 }, { start: 1.3, end: 1.5 }, { start: 1.4, end: 1.8 }];
  for (const [msg, t, ready, want, why] of [
    [{ start: 1, duration: 1 }, times, 2, 500, 'the audio went on 0.5 s after the second word'],
    [{ start: 1, duration: 1 }, times, 0, 0, 'nothing ready'],
    [{ start: 1, duration: 1 }, null, 2, 0, 'no word times'],
    [{ start: 1, duration: 0.5 }, times, 3, 0, 'never below zero'],
    [{ start: 'x', duration: 1 }, times, 1, 0, 'no audio span'],
  ]) assert.equal(heardAge(msg, t, ready), want, why);
  for (const [finalEnd, want] of [[-1, 0], [1.2, 1], [1.2005, 1], [1.5, 2], [9, 3]]) assert.equal(coveredByFinal(times, finalEnd), want, `final end ${finalEnd}`);
  for (const [t, n, want, why] of [
    [times, 2, times.slice(0, 2), 'the second starts after the first ended'],
    [times, 3, null, 'the third starts before the second ended'],
    [times, 4, null, 'more accepted than timed'],
    [null, 1, null, 'no times'],
    [[{ start: -1, end: 0 }], 1, null, 'a time before the stream'],
  ]) assert.deepEqual(orderedTimes(t, n), want, why);
});

test('readiness: the tracking mode, stability across hypotheses and the hold for confidence', () => {
  for (const [value, want] of [['instant', 'instant'], ['quick', 'quick'], ['thinking', 'thinking'], [undefined, 'thinking'], ['fast', 'thinking']]) {
    assert.equal(trackingMode(value), want, String(value));
  }
  for (const [previous, stableReady, tokens, want, why] of [
    ['', 0, 'a b', { common: 0, stable: 0 }, 'a first hypothesis'],
    ['a b', 0, 'a b c', { common: 2, stable: 2 }, 'grown by a word: the kept ones are stable'],
    ['a b c', 2, 'a b c', { common: 3, stable: 2 }, 'unchanged: as stable as before'],
    ['a b c', 2, 'a x c', { common: 1, stable: 1 }, 'revised in the middle'],
    ['a b', 1, 'a b c d', { common: 2, stable: 2 }, 'never the last word of a changed one'],
    ['a b c', 1, 'a b', { common: 2, stable: 1 }, 'shrunk: all but its last'],
  ]) assert.deepEqual(stability(toks(previous), stableReady, toks(tokens)), want, why);
  const words = (...c) => c.map((confidence) => ({ confidence }));
  for (const [alt, n, boundary, readiness, exactRun, want, why] of [
    [{ confidence: 0.9, words: words(0.9, 0.9, 0.9) }, 3, 0, 3, false, 3, 'all sure'],
    [{ confidence: 0.5, words: words(0.9, 0.9, 0.9) }, 3, 0, 3, false, 0, 'an unsure result'],
    [{ confidence: 0.9, words: words(0.9, 0.4, 0.9) }, 3, 0, 3, false, 1, 'held at the unsure word'],
    [{ confidence: 0.9, words: words(0.4, 0.9, 0.9) }, 3, 1, 3, false, 3, 'an unsure word already consumed'],
    [{ confidence: 0.9, words: words(0.9, 0.4, 0.9) }, 3, 0, 3, true, 3, 'an exact run from the reader'],
    [{ confidence: 0.9, words: words(0.9, 0.4) }, 3, 0, 3, false, 3, 'words that are not the tokens'],
    [{ confidence: 0.9, words: words(0.9, 0.9, 0.4) }, 3, 0, 1, false, 1, 'never more than was ready'],
  ]) assert.equal(confidentReadiness(alt, n, boundary, readiness, exactRun), want, why);
});

test('a short final over accepted words keeps their checkpoint, and the next result resumes from it', () => {
  const spoken = toks('a b c d e f').map((norm) => ({ norm }));
  const script = {};
  const ix = {
    f: { evidenceEpoch: () => 1, spoken: () => spoken, pos0: () => 3 },
    reader: { words: () => script, currentIdx: () => 3 },
  };
  const cp = { epoch: 1, words: script, currentIdx: 3 };
  const times = (n, at = 0) => Array.from({ length: n }, (_, i) => ({ start: at + i * 0.3, end: at + i * 0.3 + 0.25 }));
  const accepted = () => ({ ...newTranscriptState(), checkpoint: cp, checkpointBoundary: 3, checkpointTokens: toks('a b c'), checkpointTimes: times(3), consumed: 3 });
  for (const [result, kept, why] of [
    [{ isFinal: true, tokens: toks('a b'), times: times(2), timedEnd: 0.55 }, true, 'two of the three accepted, at their times'],
    [{ isFinal: false, tokens: toks('a b'), times: times(2), timedEnd: 0.55 }, false, 'not a final'],
    [{ isFinal: true, tokens: toks('a c'), times: times(2), timedEnd: 0.55 }, false, 'other words'],
    [{ isFinal: true, tokens: toks('a b'), times: times(2, 0.1), timedEnd: 0.65 }, false, 'other times'],
    [{ isFinal: true, tokens: toks('a b c'), times: times(3), timedEnd: 0.85 }, false, 'not shorter than the accepted ones'],
  ]) {
    const ts = accepted();
    assert.equal(keepPartialFinal(ix, ts, result), kept, why);
    assert.deepEqual(ts.partialFinal, kept ? { checkpoint: cp, tokens: toks('a b c'), times: times(3) } : null, why);
    if (kept) assert.deepEqual([ts.consumed, ts.checkpoint, ts.finalEnd], [0, null, 0.55], why);
  }
  const partial = { checkpoint: cp, tokens: toks('a b c'), times: times(3) };
  for (const [tokens, t, resumed, why] of [
    ['a b c d e', times(5), true, 'the kept span, then the script from the reader'],
    ['a b c', times(3), true, 'only the kept span'],
    ['a b c x', times(4), false, 'a word the script does not have next'],
    ['a b c d', [...times(3), { start: 0.6, end: 0.9 }], false, 'a word starting before the one before ended'],
    ['a b x d', times(4), false, 'the span revised'],
  ]) {
    const ts = newTranscriptState();
    resumePartialFinal(ix, ts, { tokens: toks(tokens), times: t }, partial);
    assert.deepEqual([ts.consumed, ts.checkpoint], resumed ? [3, cp] : [0, null], why);
  }
  const ts = accepted();
  ts.finalEnd = 2;
  ts.partialFinal = partial;
  resetAfterRelayReconnect(ts);
  assert.deepEqual([ts.consumed, ts.checkpoint, ts.finalEnd, ts.partialFinal], [0, null, -1, null], 'a reconnect starts the stream over');
});
