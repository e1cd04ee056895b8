import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import {
  countLine, createWordTally, createDebounced, copyFileName, copyFileHtml, liveEditCue,
  DEMO_SCRIPT, STARTER_TEMPLATES, starterTemplate, editorTitle, saveFailureText,
  MSG_REFUSED, MSG_BLOCKED, MSG_DRAFT_KEPT,
} from '../../../app/js/editor/editor-core.js';
import { countWords } from '../../../app/js/library/sanitize-rules.js';
import * as mw from '../../../app/js/voice/words/matcher-words.js';
import { scriptWords, distinctText } from '../voice/script-fixture.js';

test('the count line: singular for one word, minutes at 140 wpm rounded up, at least one; no time for an empty script', () => {
  const cases = [
    [0, '0 words'],
    [1, '1 word · about 1 min at 140 wpm'],
    [140, '140 words · about 1 min at 140 wpm'],
    [141, '141 words · about 2 min at 140 wpm'],
    [10000, '10000 words · about 72 min at 140 wpm'],
  ];
  for (const [n, line] of cases) assert.equal(countLine(n), line, String(n));
});

test('the tally counts runs of non-space across text pieces; a gap ends a word', () => {
  const cases = [
    // pieces: strings are text nodes, null is a block boundary or line break
    [['one two three'], 3],
    [['un', 'believ', 'able'], 1],
    [['un', 'believ', ' able'], 2],
    [['a ', 'b'], 2],
    [['a', null, 'b'], 2],
    [['  ', '', ' x  '], 1],
    [['end.', null, null, 'start'], 2],
    [['', null], 0],
    [['tab\tand\nnewline\u00a0nbsp'], 4],
  ];
  for (const [pieces, want] of cases) {
    const t = createWordTally();
    for (const p of pieces) {
      if (p === null) t.gap();
      else t.text(p);
    }
    assert.equal(t.count, want, JSON.stringify(pieces));
  }
});

test('the tally agrees with the library count on plain text', () => {
  const text = distinctText(200) + '\n\n' + 'a  b\tc';
  const t = createWordTally();
  for (let i = 0; i < text.length; i += 7) t.text(text.slice(i, i + 7));
  assert.equal(t.count, countWords(text));
});

test('counting waits for a pause in typing but never past the max wait', () => {
  mock.timers.enable({ apis: ['setTimeout', 'Date'], now: 0 });
  try {
    let fired = 0;
    const d = createDebounced(() => fired++, {
      wait: 150, maxWait: 600, setTimeout, clearTimeout, now: () => Date.now(),
    });
    d.schedule();
    mock.timers.tick(149);
    assert.equal(fired, 0);
    mock.timers.tick(1);
    assert.equal(fired, 1, 'a pause of the wait counts once');

    // A keystroke every 100 ms: no pause, yet the count comes at the max wait.
    for (let t = 0; t < 6; t++) {
      d.schedule();
      mock.timers.tick(100);
    }
    assert.equal(fired, 2, 'steady typing still counts by the max wait');
    mock.timers.tick(1000);
    assert.equal(fired, 2, 'nothing more without input');

    d.schedule();
    d.flush();
    assert.equal(fired, 3, 'flush counts at once');
    assert.equal(d.pending, false);
    d.schedule();
    d.cancel();
    mock.timers.tick(1000);
    assert.equal(fired, 3, 'a cancelled count never comes');
  } finally {
    mock.timers.reset();
  }
});

test('the downloaded copy: a file name of safe characters and an HTML page that imports again', () => {
  const names = [
    ['My talk', 'My talk.html'],
    ['a/b "quoted" \'x\'', 'ab quoted x.html'],
    ['  ../../etc/passwd  ', 'etcpasswd.html'],
    ['Ünïcode — only', 'ncode  only.html'],
    ['///', 'script.html'],
    ['', 'script.html'],
    ['under_score-dash', 'under_score-dash.html'],
  ];
  for (const [name, file] of names) assert.equal(copyFileName(name), file, name);
  assert.equal(
    copyFileHtml('A & <b>', '<p>hi</p>'),
    '<!doctype html><meta charset="utf-8"><title>A &amp; &lt;b></title>\n<p>hi</p>',
  );
});

test('titles and the refused-save texts', () => {
  assert.equal(editorTitle(null, false), 'New script');
  assert.equal(editorTitle({}, false), 'Edit script');
  assert.equal(editorTitle({}, true), 'Edit live script');
  assert.equal(saveFailureText(true), MSG_REFUSED + MSG_DRAFT_KEPT);
  assert.equal(saveFailureText(false), MSG_BLOCKED + MSG_DRAFT_KEPT);
});

test('the sample script and the templates', () => {
  assert.equal(DEMO_SCRIPT.name, 'Demo — how voice tracking works');
  const paragraphs = DEMO_SCRIPT.text.split(/\n\s*\n/);
  assert.equal(paragraphs.length, 4);
  const n = countWords(DEMO_SCRIPT.text);
  assert.ok(n >= 110 && n <= 150, `about 130 words, got ${n}`);

  const table = [
    ['lesson', 'A lesson worth sharing', ['Start with a question', 'Explain the idea', 'Make it practical', 'Bring it home']],
    ['video', 'A short story', ['The opening', 'The story', 'The takeaway']],
    ['talk', 'My next presentation', ['Welcome', 'The big idea', 'Three things to remember', 'Thank you']],
  ];
  assert.deepEqual(Object.keys(STARTER_TEMPLATES).sort(), table.map((r) => r[0]).sort());
  for (const [key, name, headings] of table) {
    const t = starterTemplate(key);
    assert.equal(t.name, name);
    const sections = t.text.split('\n\n').map((s) => s.split('\n'));
    assert.deepEqual(sections.map((s) => s[0]), headings, key);
    for (const s of sections) {
      assert.equal(s.length, 2, `${key}: a heading and one prompt line`);
      assert.ok(countWords(s[1]) >= 5);
    }
  }
  assert.equal(starterTemplate('toString'), null);
  assert.equal(starterTemplate(''), null);
});

// The cue after a live edit, with the real reader word builder and re-anchoring.
function cueAfter(oldText, oldIndex, finished, newText) {
  const oldWords = scriptWords(oldText);
  const newWords = scriptWords(newText);
  return liveEditCue({
    oldWords, oldIndex, finished, newWords,
    // The spoken words: those outside stage directions.
    spokenIdx: newWords.flatMap((w, i) => (w.paren ? [] : [i])),
    reanchorIndex: mw.reanchorIndex,
    spkPosAtOrAfter: mw.spkPosAtOrAfter,
  });
}

test('a live edit keeps the cue on the same word, not the same index', () => {
  const body = distinctText(60);
  const words = body.split(' ');
  const inserted = distinctText(12, 100);
  const cases = [
    // [label, new text, expected index of the old word 30]
    ['paragraph inserted before', inserted + '\n\n' + body, 42],
    ['nothing changed', body, 30],
    ['words removed before', words.slice(5).join(' '), 25],
    ['words added after', body + ' ' + inserted, 30],
  ];
  for (const [label, text, want] of cases) {
    assert.deepEqual(cueAfter(body, 30, false, text), { index: want, finished: false }, label);
  }
});

test('a finished read waits on the first spoken word the edit added after it', () => {
  const body = distinctText(40);
  const last = 39;
  const added = cueAfter(body, last, true, body + '. ' + distinctText(6, 100));
  assert.deepEqual(added, { index: 40, finished: false });

  // Added only as a stage direction: nothing new to read, still finished.
  const direction = cueAfter(body, last, true, body + '\n\n(' + distinctText(3, 100) + ')');
  assert.deepEqual(direction, { index: last, finished: true });

  // Nothing added: still finished at the same place.
  assert.deepEqual(cueAfter(body, last, true, body), { index: last, finished: true });
});
