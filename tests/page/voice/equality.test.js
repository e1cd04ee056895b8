import { test } from 'node:test';
import assert from 'node:assert/strict';
import { canonForms } from '../../../app/js/voice/words/normalize.js';
import {
  canonExact, editDistance, fuzzyEqual, wordsEqual, soundKey, soundKeyOf, wordsNear,
  HOMOPHONES, FUZZY_MEMO, SOUND_KEYS, MEMO_CAP,
} from '../../../app/js/voice/words/equality.js';
import { HOMOPHONE_GROUP_COUNT } from '../../../app/js/voice/words/homophones.js';

test('canonExact follows the readings recorded so far', () => {
  assert.equal(canonExact('twentytwentysix', 'twentytwentysix'), true);
  assert.equal(canonExact('twentytwentysix', 'twothousandtwentysix'), false);
  canonForms('2026');
  assert.equal(canonExact('twentytwentysix', 'twothousandtwentysix'), true);
  assert.equal(canonExact('twothousandtwentysix', 'twentytwentysix'), true);
  // two primaries whose alternative lists share an entry
  canonForms("he'd");
  canonForms("he's");
  assert.equal(canonExact('hewould', 'heis'), false);
});

test('editDistance is exact within the band and over it beyond', () => {
  const cases = [
    ['kitten', 'sitting', 3, 3],
    ['kitten', 'sitting', 2, 3],
    ['flaw', 'lawn', 2, 2],
    ['abc', 'abc', 0, 0],
    ['', 'ab', 2, 2],
    ['ab', '', 1, 2],
    ['abcd', 'abdc', 2, 2], // a transposition costs two
    ['abcdefgh', 'abcdefghij', 1, 2],
    ['aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa',
      'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab', 2, 1],
    ['abcdefgh', 'zzzzzzzz', 2, 3],
  ];
  for (const [a, b, max, expected] of cases) {
    const d = editDistance(a, b, max);
    if (expected <= max) assert.equal(d, expected, `${a}/${b}`);
    else assert.ok(d > max, `${a}/${b} gave ${d}`);
  }
});

test('fuzzyEqual: the spelling tolerance', () => {
  const cases = [
    ['that', 'than', false], // four letters: never
    ['house', 'horse', true],
    ['house', 'mouse', true], // last letter kept
    ['house', 'mousa', false], // first and last both changed
    ['becuase', 'because', false], // a transposition is two edits
    ['governmnt', 'government', true],
    ['abcdefgh', 'abcdefxy', true], // eight letters: two edits, no letter rule
    ['xbcdefgy', 'abcdefgh', true],
    ['abcdefg', 'abcdefgxy', false], // length 7 and 9
    ['recognise', 'recognize', true],
    ['another', 'other', false],
  ];
  for (const [a, b, expected] of cases) {
    assert.equal(fuzzyEqual(a, b), expected, `${a}/${b}`);
    assert.equal(fuzzyEqual(b, a), expected, `${b}/${a}`);
  }
});

test('fuzzyEqual: different numbers never pass as misspellings', () => {
  const pairs = [
    [norm2('twenty five'), norm2('twenty nine')],
    ['twentyfive', 'twentynine'],
    [canonForms('1995')[0], canonForms('1999')[0]],
    [canonForms('1995')[1], canonForms('1999')[1]],
    [canonForms('$9')[0], canonForms('$5')[0]],
    [canonForms('25th')[0], canonForms('26th')[0]],
    ['seventh', 'seventy'],
    ['1234567890123', '1234567890124'],
    [canonForms('9:15pm')[0], canonForms('9:50pm')[0]],
  ];
  for (const [a, b] of pairs) {
    assert.equal(fuzzyEqual(a, b), false, `${a}/${b}`);
    assert.equal(wordsEqual(a, b), false, `${a}/${b}`);
  }
  // a misspelt number word against an ordinary one is still tolerated
  assert.equal(fuzzyEqual('twentyfive', 'twentyfivee'), true);
  assert.equal(fuzzyEqual('tenants', 'tenant'), true);
});

function norm2(phrase) {
  return phrase.split(' ').map((w) => canonForms(w)[0]).join('');
}

test('wordsEqual joins identity, readings and spelling', () => {
  canonForms('2026');
  assert.equal(wordsEqual('cat', 'cat'), true);
  assert.equal(wordsEqual('twothousandtwentysix', 'twentytwentysix'), true);
  assert.equal(wordsEqual('horse', 'house'), true);
  assert.equal(wordsEqual('than', 'that'), false);
});

test('soundKey', () => {
  const cases = [
    ['state', 'ST'], ['set', 'ST'], ['money', 'MN'], ['many', 'MN'],
    ['knight', 'NT'], ['night', 'NT'], ['phone', 'FN'], ['through', '0R'],
    ['science', 'SNS'], ['question', 'KSXN'], ['judge', 'J'],
    ['wrong', 'RNG'], ['xray', 'SR'], ['whale', 'WL'], ['lamb', 'LM'],
    ['apple', 'APL'], ['school', 'SKL'], ['nation', 'NXN'],
    ['ab', ''], ['h5n1', ''], ['1234567890123', ''], ['', ''],
  ];
  for (const [w, k] of cases) {
    assert.equal(soundKey(w), k, w);
    assert.equal(soundKeyOf(w), k, w);
  }
});

test('wordsNear: homophones at every tier, sound-alikes by tier', () => {
  const cases = [
    ['to', 'two', 'none', true],
    ['two', 'too', 'word', true],
    ['i', 'eye', 'none', true],
    ['theyare', 'there', 'none', true],
    ['iwill', 'aisle', 'none', true],
    ['their', 'their', 'none', false], // identical is no near match
    ['', 'two', 'name', false],
    ['knight', 'night', 'word', true], // homophones
    ['money', 'many', 'word', false], // key of 2 characters
    ['money', 'many', 'name', true],
    ['money', 'many', 'none', false],
    ['state', 'set', 'word', false],
    ['state', 'set', 'name', true],
    ['meridian', 'meredian', 'word', true],
    ['kathryn', 'catherine', 'name', true],
    ['kathryn', 'catherine', 'word', false],
    ['phoenix', 'fenix', 'name', true],
    ['gordon', 'garden', 'word', false], // first vowel differs
    ['gordon', 'garden', 'name', true],
    ['meridian', 'me', 'name', false], // heard shorter than 3
    ['1234567890123', '1234567890124', 'name', false],
    ['alexandrina', 'alex', 'name', false], // lengths too far apart
  ];
  for (const [s, h, tier, expected] of cases) {
    assert.equal(wordsNear(s, h, tier), expected, `${s}/${h}/${tier}`);
  }
});

test('homophone groups: 63 groups, each word in one only', () => {
  assert.equal(HOMOPHONE_GROUP_COUNT, 63);
  assert.equal(HOMOPHONES.get('to'), HOMOPHONES.get('two'));
  assert.notEqual(HOMOPHONES.get('to'), HOMOPHONES.get('for'));
  assert.equal(HOMOPHONES.size, 136); // the words of all groups, none twice
});

test('memos are emptied wholesale past their cap', () => {
  for (let i = 0; SOUND_KEYS.size <= MEMO_CAP; i++) soundKeyOf('w' + i.toString(36) + 'abc');
  assert.equal(SOUND_KEYS.size, MEMO_CAP + 1);
  soundKeyOf('onemore');
  assert.equal(SOUND_KEYS.size, 1);
  for (let i = 0; FUZZY_MEMO.size <= MEMO_CAP; i++) fuzzyEqual('abcde' + i, 'abcdf' + i);
  fuzzyEqual('horses', 'houses');
  assert.equal(FUZZY_MEMO.size, 1);
  assert.equal(fuzzyEqual('horses', 'houses'), true);
});
