import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installDomParser } from './helpers.js';
import { SANITIZE_CASES, PLAIN_CASES, ROUND_TRIPS, hostileDocuments, violations } from './rich-text-cases.js';
import { sanitizeRich, plainTextOf, wordCountOf, textToHtml } from '../../../app/js/library/rich-text.js';
import { safeHref, richTagFor, READ_BLOCK_TAGS, NON_READABLE_TAGS, RICH_TAGS } from '../../../app/js/library/sanitize-rules.js';

installDomParser();

test('sanitizeRich keeps only the rich tags and safe link targets', async (t) => {
  for (const [name, input, expected] of SANITIZE_CASES) {
    await t.test(name, () => assert.equal(sanitizeRich(input), expected));
  }
  await t.test('a missing input reads as empty', () => {
    assert.equal(sanitizeRich(undefined), '');
    assert.equal(sanitizeRich(null), '');
  });
});

test('hostile documents come out as the allowed tags only', () => {
  for (const doc of hostileDocuments()) {
    const out = sanitizeRich(doc);
    assert.deepEqual(violations(out, globalThis.DOMParser), [], doc);
    assert.equal(sanitizeRich(out), out, 'sanitising is stable');
  }
});

// The browser's parser caps nesting; Chromium's suite runs the huge case.
test('a nested document keeps its words and drops its attributes', () => {
  const depth = 400;
  const html = '<div><span onclick=x>'.repeat(depth) + 'core' + '</span></div>'.repeat(depth);
  const out = sanitizeRich(html);
  assert.deepEqual(violations(out, globalThis.DOMParser), []);
  assert.ok(out.includes('core'));
  assert.equal(plainTextOf({ rich: html }), 'core');
});

test('plainTextOf and wordCountOf read the same words', async (t) => {
  for (const [name, item, text, count] of PLAIN_CASES) {
    await t.test(name, () => {
      assert.equal(plainTextOf(item), text);
      assert.equal(wordCountOf(item), count);
    });
  }
});

test('plain text survives textToHtml and plainTextOf', async (t) => {
  for (const [name, text, back] of ROUND_TRIPS) {
    await t.test(name, () => {
      const html = textToHtml(text);
      assert.equal(plainTextOf({ rich: html }), back);
      assert.equal(plainTextOf({ rich: sanitizeRich(html) }), back, 'and through the sanitiser');
    });
  }
  assert.equal(textToHtml('a & b < c\nd\n\ne'), '<p>a &amp; b &lt; c<br>d</p><p>e</p>');
});

test('link targets', () => {
  const cases = [
    ['https://x.example', 'https://x.example'], ['HTTP://x', 'HTTP://x'], ['  mailto:a@b ', 'mailto:a@b'],
    ['javascript:alert(1)', ''], ['data:text/html,x', ''], ['vbscript:x', ''], ['//x.example', ''],
    ['java\nscript:x', ''], ['', ''], [null, ''], [undefined, ''],
  ];
  for (const [href, expected] of cases) assert.equal(safeHref(href), expected, String(href));
});

test('tag sets are compared in upper case', () => {
  assert.equal(richTagFor('svg'), null);
  assert.equal(richTagFor('td'), 'DIV');
  assert.equal(richTagFor('p'), 'P');
  assert.ok(NON_READABLE_TAGS.has('SVG') && NON_READABLE_TAGS.has('MATH'));
  for (const tag of NON_READABLE_TAGS) assert.ok(!RICH_TAGS.has(tag) && !READ_BLOCK_TAGS.has(tag), tag);
});
