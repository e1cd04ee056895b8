import { test } from 'node:test';
import assert from 'node:assert/strict';

import { paragraphLanding, paragraphStarts } from '../../../app/js/voice/follower/paragraph-landing.js';
import { followerFor, heard, scriptWords } from './script-fixture.js';

const PARAS = [
  'Good evening and thank you for joining us tonight for the first lecture.',
  'Every nurse carries a small grey pager on the belt, and it still beeps the way it did.',
  'The pager is not glamorous. It has one button, a tiny screen and a battery that lasts for weeks. But when it goes off at three in the morning, everyone on the ward knows what to do.',
  'Last winter the heating failed on the fourth floor during a storm in the night.',
  'Stories like that rarely reach the newspapers, they happen quietly every night.',
];
const TEXT = PARAS.join('\n\n');
const spoken = scriptWords(TEXT).filter((w) => !w.paren);
const starts = [...paragraphStarts(spoken)];
const endOf = (k) => starts[k + 1] - 1;

test('paragraph starts are the first spoken word of each paragraph', () => {
  assert.deepEqual(starts.map((s) => spoken[s].raw), ['Good', 'Every', 'The', 'Last', 'Stories']);
});

test('a later paragraph is landed in from the end of the reader\'s paragraph on its opening words and five matched', () => {
  const p0 = starts[2]; // paragraph 1 read to its end
  const cases = [
    // heard since the reader's last move, where it lands (null: nowhere)
    ['last winter the heating', null], // too few words yet
    ['last winter the heating failed', starts[3] + 4], // five matched, three of them content words
    ['last winter the heating city old on the fourth', starts[3] + 7],
    ['does ah last winter the heating city old on the fourth floor', starts[3] + 8], // the end of the paragraph left comes first
    ['stories like that rarely reach the news', starts[4] + 5],
    ['last winter heating failed on the fourth floor', starts[3] + 8], // "the" dropped from the opening
    ['last heating failed on the fourth floor during', null], // two of the opening words dropped
    ['winter the heating failed on the fourth floor', null], // the opening word unheard
    ['the heating failed on the fourth floor during', null], // no opening: mid-paragraph
    ['and so i want to say something about my family here', null], // an ad-lib
  ];
  for (const [text, pos] of cases) {
    const got = paragraphLanding(spoken, p0, heard(text));
    assert.equal(got && got.pos, pos, text);
    if (got) assert.equal(got.start, starts.find((s) => s <= pos && spoken[s].para === spoken[pos].para));
  }
});

test('no landing while the reader is inside a paragraph, nor when the next paragraph or a second one fits as well', () => {
  const words = heard('last winter the heating city old on the fourth');
  assert.equal(paragraphLanding(spoken, starts[1] + 3, words), null, 'mid-paragraph');
  assert.notEqual(paragraphLanding(spoken, endOf(1) - 4, words), null, 'five words before the end counts as the end');
  assert.equal(paragraphLanding(spoken, starts[3], words), null, 'the words are the expected next paragraph');

  const twice = scriptWords([...PARAS, PARAS[3]].join('\n\n')).filter((w) => !w.paren);
  assert.equal(paragraphLanding(twice, starts[2], words), null, 'two paragraphs open alike');
  const stopOpening = scriptWords([PARAS[0], 'It is the way it was, said the porter with a grin.', 'And so on.'].join('\n\n')).filter((w) => !w.paren);
  assert.equal(paragraphLanding(stopOpening, paragraphStarts(stopOpening)[1], heard('it is the way it was said the porter')), null,
    'an opening of short common words is no opening (the expected paragraph is excluded anyway)');
});

test('the follower finds a skipped paragraph again on the second delivery that agrees, and only then', async () => {
  const { f, say, log } = await followerFor(TEXT);
  f.choosePosition(starts[2] - 1);
  assert.equal(say('did').accepted, 1);
  assert.equal(f.state.currentIdx, starts[2]);
  const deliveries = ['last winter', 'the heating', 'city old on the', 'fourth'];
  const at = deliveries.map((d) => {
    say(d);
    return f.state.currentIdx;
  });
  assert.deepEqual(at, [starts[2], starts[2], starts[2], starts[3] + 8], 'held on the first agreeing delivery, moved on the second');
  assert.equal(log.moves.at(-1).reason, 'landing');
});

test('a lone "the" while a landing is being confirmed moves nothing', async () => {
  const { f, say } = await followerFor(TEXT);
  f.choosePosition(starts[2]);
  say('last winter the heating city old on the');
  assert.equal(f.state.currentIdx, starts[2], 'the expected word is "The", heard inside the other paragraph');
});
