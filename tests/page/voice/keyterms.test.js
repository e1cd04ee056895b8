import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  budgetKeyterms, buildContextVocab, passageText, buildVocabFromText, estimateTokens, mergeKeyterms, rareTermsFromText, refreshDue, termShape,
} from '../../../app/js/voice/cloud/keyterms.js';
import { scriptWords } from './script-fixture.js';

test('term shapes', () => {
  for (const [word, shape] of [
    ['NASA', 'acronym'], ['R2D2', 'acronym'], ['A', 'none'], ['ABCDEFG', 'none'], ['2024', 'none'],
    ['iPhone', 'mixed'], ['McDonald', 'mixed'], ['Zoë', 'capitalised'], ["Zoë's", 'capitalised'], ["O'Neill", 'none'],
    ['Jean-Luc', 'capitalised'], ['Mary-jane', 'capitalised'], ['St.', 'none'], ['hello', 'none'],
  ]) assert.equal(termShape(word), shape, word);
});

test('budget: 50 terms at most; a term over the token budget is skipped but a later small one fits', () => {
  const names = Array.from({ length: 60 }, (_, i) => `Nm${String.fromCharCode(97 + (i % 26))}`);
  assert.equal(budgetKeyterms(names).length, 50);
  const long = 'A' + 'b'.repeat(74);
  const list = Array.from({ length: 15 }, () => long).concat([long + long, 'Ab']);
  assert.equal(estimateTokens(long), 25);
  const out = budgetKeyterms(list);
  assert.equal(out.length, 16, 'the long one past 400 is skipped, the short one still fits');
  assert.equal(out.at(-1), 'Ab');
  assert.ok(out.reduce((n, t) => n + estimateTokens(t), 0) <= 400);
});

test('names from text', () => {
  for (const [text, terms, why] of [
    ['Today we start. Today is here. Later Orla spoke.', ['Orla'], 'an opener that only begins sentences is no term'],
    ['Welcome. Quantum leaps. We saw Quantum again.', ['Quantum'], 'a capitalised opener also seen mid-sentence is a term'],
    ['We met Ada Lovelace, Charles Babbage and friends.', ['Ada Lovelace', 'Charles Babbage'], 'a comma splits two names'],
    ['We met Ada Lovelace\nCharles Babbage came too.', ['Ada Lovelace', 'Charles Babbage'], 'a paragraph break splits two names'],
    ['they saw Alpha Beta Gamma Delta Epsilon go', ['Alpha Beta Gamma Delta', 'Epsilon'], 'a phrase stops at 4 words'],
    ['ask Orlavoce then ORLAVOCE and orlavoce', ['Orlavoce'], 'one spelling: the first'],
    ['then John F. Kennedy spoke', ['John F Kennedy'], 'an initial inside a phrase'],
    ['he uses NASA data and iPhone apps', ['NASA', 'iPhone'], 'acronyms and mixed case'],
  ]) assert.deepEqual(buildVocabFromText(text), terms, why);
});

test('rare words', () => {
  const rare = rareTermsFromText('a photosynthesis (choreography) extraordinarily remembering understand chlorophyll chlorophyll');
  assert.deepEqual(rare, ['photosynthesis', 'chlorophyll'], 'parentheses, -ly, -ing, common and repeats left out');
  const many = Array.from({ length: 13 }, (_, i) => 'zyxwvutsr' + String.fromCharCode(97 + i)).join(' ');
  assert.equal(rareTermsFromText(many).length, 12, 'the thirteenth is not taken');
  assert.deepEqual(rareTermsFromText('Photosynthesis ok'), [], 'lower case only');
});

test('merge keeps the first spelling and budgets; context terms lead with names near the reader', () => {
  assert.deepEqual(mergeKeyterms(['Ada', 'NASA'], ['ada', 'Orla']), ['Ada', 'NASA', 'Orla']);
  const words = scriptWords(`we met Zed here ${'filler '.repeat(400)} and then Ada arrived`);
  const ada = words.findIndex((w) => w.raw === 'Ada');
  const fromEnd = buildContextVocab({ words, currentIdx: ada - 5, text: words.map((w) => w.raw).join(' ') });
  assert.equal(fromEnd[0], 'Ada');
  assert.ok(fromEnd.includes('Zed'), 'the rest of the script fills the budget');
  const fromStart = buildContextVocab({ words, currentIdx: 0, text: words.map((w) => w.raw).join(' ') });
  assert.equal(fromStart[0], 'Zed');
  assert.deepEqual(buildContextVocab({ words: [], currentIdx: 0, text: 'meet Ada' }), ['Ada']);
});

test('refresh is due 800 words past the anchor and 30 s after the last open', () => {
  for (const [position, lastOpenAt, due] of [[799, 0, false], [800, 0, true], [800, 31000, false], [100, 0, false]]) {
    assert.equal(refreshDue({ position, anchor: 0, lastOpenAt, now: 60000 }), due, `${position} ${lastOpenAt}`);
  }
});

test('the passage is the reader words from 80 behind to 1,200 ahead, stage directions left out, single spaces', () => {
  const words = [];
  for (let i = 0; i < 2000; i++) words.push({ raw: `w${i}`, paren: false, para: Math.floor(i / 7) });
  words[300].paren = true;
  words[301].raw = 'two\nlines';
  const at = 200;
  const got = passageText({ words, currentIdx: at }).split(' ');
  assert.equal(got[0], 'w120');
  assert.equal(got.at(-1), 'w1400');
  assert.ok(!got.includes('w300'), 'a stage direction is not read');
  assert.ok(got.includes('two') && got.includes('lines'), 'white space inside a word becomes one space');
  assert.equal(got.length, 1400 - 120 + 1 - 1 + 1);
  assert.equal(passageText({ words, currentIdx: 0 }).split(' ')[0], 'w0');
  assert.equal(passageText({ words: [], currentIdx: 0 }), '');
  assert.doesNotMatch(passageText({ words, currentIdx: 5 }), /\s{2}|\n/);
});
