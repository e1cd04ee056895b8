import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cueLabel, cueOptionText, cuePoints, cueTarget, highlightRange, progressPct, wordMark } from '../../../app/js/reader/cues.js';
import { plainParagraphs, tokenizeRuns } from '../../../app/js/reader/tokens.js';
import { keyAction, padPresses, padStatusText } from '../../../app/js/reader/keys.js';

test('cue labels', () => {
  const long = 'A heading that goes on for rather more than forty-eight characters';
  const cases = [['  Opening \n  remarks ', 1, 'Opening remarks'], ['', 3, 'Section 3'], ['   ', 2, 'Section 2'], [long, 1, long.slice(0, 48)]];
  for (const [text, n, want] of cases) assert.equal(cueLabel(text, n), want);
  assert.equal(cueOptionText({ label: 'Intro' }, 2), '2. Intro');
});

test('cue points: one per heading, at its first word', () => {
  // Paragraphs per word: h1 h1 p p h2 h3 h3 p.
  const paras = ['A', 'A', 'B', 'B', 'C', 'D', 'D', 'E'];
  const heading = new Set(['A', 'C', 'D']);
  const cues = cuePoints(paras.length, (i) => paras[i], (p) => heading.has(p), (p) => `Title ${p}`);
  assert.deepEqual(cues.map((c) => [c.index, c.label]), [[0, 'Title A'], [4, 'Title C'], [5, 'Title D']]);
});

test('jumping between cues', () => {
  const cues = [{ index: 5 }, { index: 20 }, { index: 40 }];
  const cases = [
    [0, 1, 5], [5, 1, 20], [39, 1, 40], [40, 1, null], [60, 1, null],
    [20, -1, 5], [5, -1, null], [3, -1, null], [41, -1, 40],
  ];
  for (const [cur, dir, want] of cases) {
    const c = cueTarget(cues, cur, dir);
    assert.equal(c ? c.index : null, want, `from ${cur} direction ${dir}`);
  }
  assert.equal(cueTarget([], 3, 1), null);
});

test('highlight ranges touch only the words between the old and the new index', () => {
  const cases = [
    [-1, 0, 10, { idx: 0, from: 0, to: 0 }],
    [3, 7, 10, { idx: 7, from: 3, to: 7 }],
    [7, 2, 10, { idx: 2, from: 2, to: 7 }],
    [4, 4, 10, null],
    [8, 10, 10, { idx: 10, from: 8, to: 9 }],
    [8, 99, 10, { idx: 10, from: 8, to: 9 }],
    [10, 10, 10, null],
    [3, -5, 10, { idx: 0, from: 0, to: 3 }],
    [-1, 3, 0, null],
  ];
  for (const [shown, idx, n, want] of cases) assert.deepEqual(highlightRange(shown, idx, n), want, `${shown} -> ${idx}`);
  assert.deepEqual([0, 1, 2, 3].map((i) => wordMark(i, 2)), ['spoken', 'spoken', 'current', '']);
  assert.deepEqual([progressPct(0, 0, false), progressPct(1, 3, false), progressPct(2, 3, true)], [0, 33, 100]);
});

test('runs become tokens across formatting, split at white space and line breaks', () => {
  const tokens = tokenizeRuns([
    { text: 'say un' }, { text: 'believ', fb: true }, { text: 'able now ' }, { br: true }, { text: 'next', fi: true }, { text: 'line', fu: true },
  ]);
  const shape = tokens.map((t) => t.map((p) => p.text + (p.fb ? '*' : '') + (p.fi ? '/' : '') + (p.fu ? '_' : '')).join('|'));
  assert.deepEqual(shape, ['say', 'un|believ*|able', 'now', 'next/|line_']);
  assert.deepEqual(tokenizeRuns([{ text: '   ' }, { br: true }]), []);
});

test('plain text paragraphs at blank lines', () => {
  assert.deepEqual(plainParagraphs('One two.\n\n   \t \n\nThree\nfour.\r\n\r\nfive'), [['One', 'two.'], ['Three', 'four.'], ['five']]);
  assert.deepEqual(plainParagraphs('a\n \t\nb\n\n\n  \n\nc'), [['a'], ['b'], ['c']]);
  assert.deepEqual(plainParagraphs(undefined), []);
});

test('the key table', () => {
  const cases = [
    [{ key: ' ', code: 'Space' }, 'go', true], [{ key: 'ArrowUp' }, 'textBigger', true], [{ key: 'ArrowDown' }, 'textSmaller', true],
    [{ key: 'PageDown' }, 'nudgeForward', true], [{ key: 'PageUp' }, 'nudgeBack', true], [{ key: 'Home' }, 'restart', true],
    [{ key: 'M' }, 'mirror', false], [{ key: 'r' }, 'resync', false], [{ key: '[' }, 'prevCue', true], [{ key: ']' }, 'nextCue', true],
    [{ key: 'Escape' }, 'escape', false],
  ];
  for (const [ev, action, prevent] of cases) assert.deepEqual(keyAction(ev), { action, prevent }, JSON.stringify(ev));
  assert.equal(keyAction({ key: 'x', code: 'KeyX' }), null);
});

test('controller buttons fire once per press', () => {
  const prev = {};
  const b = (...down) => Array.from({ length: 17 }, (_, i) => ({ pressed: down.includes(i) }));
  assert.deepEqual(padPresses(b(0), prev), ['play']);
  assert.deepEqual(padPresses(b(0), prev), [], 'held: nothing more');
  assert.deepEqual(padPresses(b(2, 13), prev), ['down'], 'button 2 is the same action still held');
  assert.deepEqual(padPresses(b(), prev), []);
  assert.deepEqual(padPresses(b(12, 4, 5), prev), ['up', 'prev', 'next']);
  assert.equal(padStatusText(false, { id: 'x' }), '');
  assert.equal(padStatusText(true, { id: 'Pad '.repeat(20) }), 'Connected: ' + 'Pad '.repeat(10));
  assert.equal(padStatusText(true, { id: '' }), 'Connected: controller');
  assert.equal(padStatusText(true, null), 'No controller detected \u2014 press a button on it to wake it up.');
});
