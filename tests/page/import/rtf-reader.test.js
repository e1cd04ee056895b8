import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rtfToText } from '../../../app/js/import/rtf-reader.js';

const refusal = (reason) => `RTF import: ${reason}. Export as .txt or .docx and try again.`;

// Small documents shaped like what common word processors write.
const TEXTEDIT = String.raw`{\rtf1\ansi\ansicpg1252\cocoartf2761
\cocoatextscaling0\cocoaplatform0{\fonttbl\f0\fswiss\fcharset0 Helvetica;}
{\colortbl;\red255\green255\blue255;}
{\*\expandedcolortbl;;}
\paperw11900\paperh16840\margl1440\margr1440\vieww11520\viewh8400\viewkind0
\pard\tx566\tx1133\pardirnatural\partightenfactor0

\f0\fs24 \cf0 It\'92s time to begin.\
Second line here.}`;

const WORD = String.raw`{\rtf1\adeflang1025\ansi\ansicpg1252\uc1\adeff31507\deff0{\fonttbl{\f0\fbidi \froman\fcharset0\fprq2{\*\panose 02020603050405020304}Times New Roman;}}
{\*\generator Microsoft Word 16.0;}{\info{\title Draft}{\author Someone}}
{\*\rsidtbl \rsid123\rsid456}
\paperw12240\paperh15840\margl1440\margr1440\widowctrl\ftnbj\aenddoc\trackmoves0\trackformatting1
\pard\plain \ltrpar\ql \li0\ri0\widctlpar\wrapdefault\aspalpha\aspnum\faauto\adjustright\rin0\lin0\itap0 \rtlch\fcs1 \af31507 \ltrch\fcs0 \insrsid123 Caf\u233\'e9 opens \ldblquote today\rdblquote .\par
{\*\bkmkstart intro}{\*\bkmkend intro}Line \b two\b0 .\par
{\pict\wmetafile8\picw100\pich100 0123456789abcdef}Text after picture.\par}`;

const WORDPAD = String.raw`{\rtf1\ansi\ansicpg1252\deff0\nouicompat\deflang1033{\fonttbl{\f0\fnil\fcharset0 Calibri;}}
{\*\generator Riched20 10.0.19041}\viewkind4\uc1
\pard\sa200\sl276\slmult1\f0\fs22\lang9 First paragraph\emdash with a dash.\par
\tab Indented\~text\par
\par
\par
\par
Last.\par
}`;

test('documents from common programs read as their words', () => {
  const cases = [
    ['TextEdit, apostrophe as byte 0x92', TEXTEDIT, 'It’s time to begin.\nSecond line here.'],
    ['Word: \\u escapes with fallback, quotes, groups, picture skipped', WORD, 'Café opens “today”.\nLine two.\nText after picture.'],
    ['WordPad: specials, blank runs folded to one blank line', WORDPAD, 'First paragraph—with a dash.\n Indented\u00A0text\n\nLast.'],
    ['hidden text', String.raw`{\rtf1 seen {\v hidden}\v0  shown}`, 'seen  shown'],
    ['readable destination after \\*', String.raw`{\rtf1 {\*\fldinst HYPERLINK "x"}{\fldrslt link text}}`, 'link text'],
    ['negative \\u', String.raw`{\rtf1 \u-3912?x}`, '\uF0B8x'],
    ['uc0 keeps the next character', String.raw`{\rtf1\uc0 \u8364 5}`, '€5'],
    ['uc2 drops two fallback characters across escapes', String.raw`{\rtf1\uc2 \u8364\'80\'80ok}`, '€ok'],
    ['escaped braces and backslash', String.raw`{\rtf1 a\{b\}c\\d}`, 'a{b}c\\d'],
    ['unknown ignorable destination skipped', String.raw`{\rtf1 {\*\unknownthing stuff}kept}`, 'kept'],
    ['surrogate pair from two \\u', String.raw`{\rtf1\uc0 \u55357\u56832 !}`, '😀!'],
    ['trailing spaces before line feeds removed', String.raw`{\rtf1 one   \par two}`, 'one\ntwo'],
  ];
  for (const [label, input, expected] of cases) assert.equal(rtfToText(input), expected, label);
});

test('what the reader cannot read safely is refused, naming why', () => {
  const deep = '{\\rtf1 ' + '{'.repeat(128) + 'x' + '}'.repeat(128) + '}';
  const hostile = '{\\rtf1 ' + '{'.repeat(100000);
  const cases = [
    ['not RTF', 'hello', 'not a supported RTF document'],
    ['rtf2', '{\\rtf2 x}', 'not a supported RTF document'],
    ['rtf1 followed by a letter', '{\\rtf1x hi}', 'not a supported RTF document'],
    ['too large', '{\\rtf1 ' + 'a'.repeat(2 * 1024 * 1024) + '}', 'input must be smaller than 2 MB'],
    ['unknown control word', '{\\rtf1 \\frobnicate x}', 'unsupported control \\frobnicate'],
    ['nested 128 deep', deep, 'formatting is nested too deeply'],
    ['hostile nesting 100,000 deep', hostile, 'formatting is nested too deeply'],
    ['content after the document', '{\\rtf1 a}{b}', 'content after the document'],
    ['text after the document', '{\\rtf1 a}b', 'content after the document'],
    ['truncated file', '{\\rtf1 a{\\b bold', 'unbalanced groups'],
    ['unbalanced close', '{\\rtf1 a}}', 'content after the document'],
    ['unfinished escape', '{\\rtf1 a\\', 'unfinished escape'],
    ['bad hex escape', "{\\rtf1 \\'zz}", 'invalid character escape'],
    ['unassigned cp1252 byte', "{\\rtf1 \\'81}", 'unsupported or damaged text encoding'],
    ['control character in text', '{\\rtf1 a\u0001b}', 'unsupported or damaged text encoding'],
    ['binary data even in an ignored group', '{\\rtf1 {\\*\\blob \\bin4 abcd}}', 'binary content is unsupported'],
    ['symbol font charset', '{\\rtf1 {\\fonttbl{\\f0\\fcharset2 Symbol;}}x}', 'unsupported character set'],
    ['other code page', '{\\rtf1\\ansi\\ansicpg1251 x}', 'unsupported character set'],
    ['misplaced \\*', '{\\rtf1 {a\\*\\foo}}', 'misplaced ignorable destination'],
    ['\\* then text', '{\\rtf1 {\\* text}}', 'missing ignorable destination'],
    ['misplaced destination', '{\\rtf1 {a\\fonttbl}}', 'misplaced destination'],
    ['control word too long', `{\\rtf1 \\${'a'.repeat(33)} x}`, 'invalid control word'],
    ['parameter too long', '{\\rtf1 \\fs123456789012 x}', 'invalid control parameter'],
    ['sign without digits', '{\\rtf1 \\fs- x}', 'invalid control parameter'],
    ['uc out of range', '{\\rtf1 \\uc17 x}', 'invalid Unicode fallback length'],
    ['u out of range', '{\\rtf1 \\u70000 x}', 'invalid Unicode character'],
    ['lone surrogate', '{\\rtf1 \\u55357?}', 'incomplete Unicode character'],
    ['unknown control symbol', '{\\rtf1 \\: x}', 'unsupported control symbol'],
    ['too many tokens', '{\\rtf1 ' + '\\b '.repeat(100001) + '}', 'too much formatting'],
  ];
  for (const [label, input, reason] of cases) {
    assert.throws(() => rtfToText(input), { message: refusal(reason) }, label);
  }
});

// Seeded, bounded fuzz: every input either reads as text without control characters
// or fails with one of the reader's own messages, quickly.
test('mangled documents never crash, hang or yield damaged text', () => {
  let seed = 0x2026;
  const rand = (n) => {
    seed = (seed * 1103515245 + 12345) >>> 0;
    return seed % n;
  };
  const alphabet = ['{', '}', '\\', "\\'", '\\u', '\\*', '\\par ', 'a', ' ', '9', '-', '\n', '\\fonttbl', '\\bin', 'é', '\u0003'];
  const sources = [TEXTEDIT, WORD, WORDPAD];
  const started = Date.now();
  for (let i = 0; i < 3000; i++) {
    let s = sources[i % sources.length];
    for (let k = rand(6) + 1; k > 0; k--) {
      const at = rand(s.length + 1);
      s = rand(2) ? s.slice(0, at) + alphabet[rand(alphabet.length)] + s.slice(at) : s.slice(0, at) + s.slice(at + rand(8));
    }
    try {
      const text = rtfToText(s);
      assert.equal(typeof text, 'string');
      // eslint-disable-next-line no-control-regex
      assert.doesNotMatch(text, /[\u0000-\u0008\u000B-\u001F\u007F-\u009F\uFFFD]/);
    } catch (err) {
      assert.match(err.message, /^RTF import: .+\. Export as \.txt or \.docx and try again\.$/, s);
    }
  }
  assert.ok(Date.now() - started < 15000);
});
