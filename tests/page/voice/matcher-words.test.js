import { test } from 'node:test';
import assert from 'node:assert/strict';
import { canonForms } from '../../../app/js/voice/words/normalize.js';
import {
  matcherWord, computeParenSpans, deriveMatcherForms, spkPosAtOrAfter, reanchorIndex, PAREN_OPEN_MAX,
} from '../../../app/js/voice/words/matcher-words.js';

function fakeSpan() {
  const classes = new Set();
  return {
    classes,
    classList: { toggle(name, on) { if (on) classes.add(name); else classes.delete(name); } },
  };
}

// Builds words the way the reader does: one paragraph object per block,
// tokens split at white space, tokens without forms left out.
function build(paragraphs) {
  const list = [];
  for (const text of paragraphs) {
    const para = { text };
    for (const tok of text.split(/\s+/).filter(Boolean)) {
      const forms = canonForms(tok);
      if (forms.length === 0) continue;
      const w = matcherWord(tok, forms, list[list.length - 1], para);
      w.els = [fakeSpan(), fakeSpan()];
      list.push(w);
    }
  }
  return list;
}

function dimmed(list) {
  return list.filter((w) => w.paren).map((w) => w.raw).join(' ');
}

const words = (n, stem = 'w') => Array.from({ length: n }, (_, i) => stem + i).join(' ');

test('matcherWord: norm, alts, num and names', () => {
  const para = {};
  const a = matcherWord("I'd", canonForms("I'd"), undefined, para);
  assert.equal(a.norm, 'iwould');
  assert.deepEqual(a.alts, ['ihad']);
  assert.equal(a.raw, "I'd");
  assert.equal(a.cap, undefined); // capitalised at a sentence start
  const b = matcherWord('Meridian', canonForms('Meridian'), a, para);
  assert.equal(b.cap, true); // capitalised mid-sentence
  const c = matcherWord('2026', canonForms('2026'), b, para);
  assert.equal(c.num, true);
  assert.equal(c.cap, undefined);
  assert.equal(matcherWord('plain', ['plain'], c, para).alts, undefined);
  assert.throws(() => matcherWord('...', [], c, para), TypeError);

  const cases = [
    // [previous raw, previous paragraph is the same, raw, cap]
    ['end.', true, 'Then', false],
    ['end."', true, 'Then', false],
    ['end?)', true, 'Then', false],
    ['end…', true, 'Then', false],
    ['said:', true, 'Then', false],
    ['end', false, 'Then', false], // start of a block
    ['end', true, 'Then', true],
    ['end', true, '"Then', true],
    ['end.', true, 'iPhone', true], // mixed case anywhere
    ['end.', true, 'YouTube,', true],
    ['end', true, 'then', false],
    ['end', true, 'ÉCOLE', true],
  ];
  for (const [prevRaw, samePara, raw, cap] of cases) {
    const p1 = {};
    const prev = matcherWord(prevRaw, canonForms(prevRaw), undefined, p1);
    const w = matcherWord(raw, canonForms(raw), prev, samePara ? p1 : {});
    assert.equal(w.cap === true, cap, `${prevRaw} | ${raw}`);
  }
});

test('computeParenSpans: closed, unclosed and inner-word parentheses', () => {
  const cases = [
    [['Hello (pause) there'], '(pause)'],
    [['Hello (pause, look at camera) there'], '(pause, look at camera)'],
    [['(unfinished thought goes on', 'Next paragraph is read'], '(unfinished thought goes on'],
    [['(note to self', '(cue) and then we read'], '(note to self (cue)'],
    [['(a first item', '(2. second item'], ''],
    [['(b) first item'], '(b)'],
    [['Every form(s) and box(es) and f(x) is read'], ''],
    [['An f(x without close is read'], ''],
    [['(whole) (script)'], '(whole) (script)'],
    [['Nested (one (two) three) end'], '(one (two) three)'],
    // a stray ")" far later does not close an unclosed "("
    [['(note to self about the intro', '1) first point', '2) second point'], '(note to self about the intro'],
    [['(note to self about the intro', 'Then it works:) fine'], '(note to self about the intro'],
    [['Say (smile:) and wave) now'], '(smile:) and wave)'],
    [['That is sad:( but we go on'], ''],
  ];
  for (const [paras, expected] of cases) {
    const list = build(paras);
    computeParenSpans(list);
    assert.equal(dimmed(list), expected, paras.join(' ¶ '));
    for (const w of list) {
      assert.equal(w.els[0].classes.has('paren'), w.paren, w.raw);
      assert.equal(w.els[1].classes.has('paren'), w.paren, w.raw);
    }
  }
});

test('computeParenSpans: bounds and indices of directions', () => {
  // a 320-word closed direction spread over paragraphs stays whole
  const long = build(['Intro (start', words(200), `${words(118)} end)`, 'Outro']);
  computeParenSpans(long);
  assert.equal(long.filter((w) => w.paren).length, 320);
  assert.equal(long[1].parenStart, 1);
  assert.equal(long[1].parenEnd, 321);
  assert.equal(long[0].paren, false);
  assert.equal(long[321].raw, 'Outro');
  assert.equal(long[321].paren, false);
  assert.equal(long[0].parenStart, -1);
  assert.equal(long[0].parenEnd, -1);

  // an unclosed "(" in a long paragraph ends after 30 words
  const open = build([`Go (${words(50)}`]);
  const openIdx = computeParenSpans(open);
  const marked = open.filter((w) => w.paren);
  assert.equal(marked.length, PAREN_OPEN_MAX);
  assert.equal(marked[0].parenStart, 1);
  assert.equal(marked[0].parenEnd, 31);
  assert.equal(open[31].paren, false);
  assert.deepEqual(openIdx.slice(0, 3), [0, 31, 32]);

  // marks from a previous build do not survive a rebuild
  open[5].raw = 'w4';
  open[1].raw = 'w0';
  computeParenSpans(open);
  assert.equal(open.some((w) => w.paren), false);
  assert.equal(open[1].els[0].classes.has('paren'), false);
});

test('computeParenSpans: the spoken indices and spoken positions', () => {
  const list = build(['one (two three) four (five) six']);
  const idx = computeParenSpans(list);
  assert.deepEqual(idx, [0, 3, 5]);
  const cases = [[0, 0], [1, 1], [2, 1], [3, 1], [4, 2], [5, 2], [6, 3], [-1, 0]];
  for (const [wi, pos] of cases) assert.equal(spkPosAtOrAfter(wi, idx), pos, String(wi));

  const all = build(['(everything is a direction)']);
  const none = computeParenSpans(all);
  assert.deepEqual(none, []);
  assert.notEqual(none, idx);
  assert.equal(spkPosAtOrAfter(0, none), 0);
  // each build answers a list of its own
  assert.notEqual(computeParenSpans(list), idx);
  assert.deepEqual(computeParenSpans(build([])), []);
});

test('deriveMatcherForms: names propagate, currency before a magnitude', () => {
  const list = build(['Meridian opens the show. Later, the host thanks Meridian', 'We raised $3 million and €1.5 billion, not $2 more.']);
  computeParenSpans(list);
  const by = (raw) => list.find((w) => w.raw === raw);
  assert.equal(list[0].cap, true); // through propagation
  assert.equal(by('Meridian').cap, true);
  assert.equal(by('Later,').cap, undefined);
  assert.deepEqual(by('$3').forms, ['threedollars', 'three']);
  assert.deepEqual(by('million').forms, ['million', 'milliondollars']);
  assert.deepEqual(by('€1.5').forms, [...canonForms('€1.5'), 'onepointfive', 'oneandahalf']);
  assert.deepEqual(by('billion,').forms, ['billion', 'billioneuros']);
  assert.deepEqual(by('$2').forms, ['twodollars']);

  // forms are rebuilt from norm and alts, not accumulated
  deriveMatcherForms(list);
  assert.deepEqual(by('million').forms, ['million', 'milliondollars']);
  const year = build(['In 2026']);
  deriveMatcherForms(year);
  assert.deepEqual(year[1].forms, canonForms('2026'));
});

test('reanchorIndex', () => {
  const seq = (s) => s.split(' ').map((norm) => ({ norm }));
  const old = seq('a b c d e f g h i j k l m n o p');
  const cases = [
    ['insert three before the place', seq('x y z a b c d e f g h i j k l m n o p'), 8, 11],
    ['unchanged', old, 8, 8],
    ['neighbourhood gone', seq('q r s t u v w x y z aa bb cc dd ee ff'), 8, 8],
    ['neighbourhood gone, shorter list', seq('q r s'), 8, 2],
    ['no new words', [], 8, 0],
    ['old place past the end', seq('a b c'), 99, 2],
  ];
  for (const [name, next, at, expected] of cases) {
    assert.equal(reanchorIndex(old, at, next), expected, name);
  }
  assert.equal(reanchorIndex([], 5, seq('a b c d e f g')), 5);
  // equal scores: the one nearest the old place wins
  const twice = seq('a b c d e f g h i a b c d e f g h i');
  assert.equal(reanchorIndex(twice, 13, twice), 13);
  assert.equal(reanchorIndex(seq('a b c d e f g h i'), 4, twice), 4);
});
