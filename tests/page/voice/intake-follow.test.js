// The transcript intake and the follower together on streams a real recogniser produced.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { createFollower } from '../../../app/js/voice/follower/speech-follower.js';
import { createTranscriptIntake, newTranscriptState } from '../../../app/js/voice/intake/transcript-intake.js';
import { norm } from '../../../app/js/voice/words/normalize.js';
import { scriptWords } from './script-fixture.js';
import { NIGHT_SHIFT_END, NIGHT_SHIFT_END_HEARD } from './fixtures/night-shift-heard.js';

/** A relay result for the transcript, each word 0.3 s from the utterance start on. */
function result([isFinal, start, transcript]) {
  const words = transcript.split(' ').map((word, k) => ({
    word, punctuated_word: word, start: start + 0.3 * k, end: start + 0.3 * k + 0.28, confidence: 1,
  }));
  return { type: 'Results', is_final: isFinal === 1, start, duration: 0.3 * words.length, channel: { alternatives: [{ transcript, confidence: 1, words }] } };
}

/** Feeds the results through the intake, 0.2 s apart; the spoken position after each. */
function follow(text, rows, mode) {
  const clock = { t: 1000000 };
  const f = createFollower({ now: () => clock.t });
  f.state.words = scriptWords(text);
  f.scriptBuilt();
  const intake = createTranscriptIntake({
    follower: f, reader: { words: () => f.state.words, currentIdx: () => f.state.currentIdx }, norm, mode: () => mode, now: () => clock.t,
  });
  const ts = newTranscriptState();
  return {
    spoken: f.spoken(),
    positions: rows.map((row) => {
      clock.t += 200;
      intake.handleResult(result(row), ts);
      return f.followerFinished() ? f.spoken().length : f.pos0();
    }),
  };
}

test('a long utterance whose last words keep being revised moves the reader word by word, not only at its end', () => {
  const text = NIGHT_SHIFT_END.join('\n\n');
  const finalAt = NIGHT_SHIFT_END_HEARD.length - 1;
  for (const mode of ['quick', 'thinking']) {
    const { spoken, positions } = follow(text, NIGHT_SHIFT_END_HEARD, mode);
    const at = (raw) => spoken.findIndex((w) => w.raw === raw);
    const before = positions[finalAt - 1];
    // The reader reached "meet them" on interims, before the utterance ended.
    assert.ok(before > at('meet'), `${mode}: before the final the reader is at ${before} (${spoken[before] && spoken[before].raw})`);
    assert.ok(positions[finalAt] >= at('already'), `${mode}: after the final at ${positions[finalAt]}`);
  }
});

test('a hypothesis with one word in three misheard keeps the reader with the words heard', async () => {
  const { distinctText } = await import('./script-fixture.js');
  const W = distinctText(60).split(' ');
  const heard = [W[0], 'zuzu', W[2], W[3], 'quox', W[5], W[6], 'vrim', W[8], W[9], 'plon', W[11], W[12]];
  const rows = heard.map((_, k) => [0, 0, heard.slice(0, k + 1).join(' ')]);
  // Thinking releases a word once the next changed hypothesis kept it, the fast modes at once.
  for (const [mode, behind] of [['instant', 0], ['quick', 0], ['thinking', 1]]) {
    const { positions } = follow(W.join(' '), rows, mode);
    assert.ok(positions.at(-1) >= heard.length - behind, `${mode}: at ${positions.at(-1)} after ${heard.length} words heard`);
  }
});

test('a sentence quoted from far ahead leaves the reader in place; a sentence read again takes it back once the reading goes on from it', async () => {
  const { distinctText } = await import('./script-fixture.js');
  const W = distinctText(216).split(' ');
  const said = (from, to) => W.slice(from, to).join(' ');
  const rows = [[1, 0, said(0, 20)], [1, 8, said(200, 212)], [1, 13, said(5, 13)], [1, 16, said(13, 16)]];
  for (const mode of ['instant', 'thinking']) {
    const { positions } = follow(W.join(' '), rows, mode);
    assert.deepEqual(positions, [20, 20, 20, 16], mode);
  }
});
