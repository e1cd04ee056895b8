// The one definition of readable rich text: which tags a script keeps, which tags
// end a line of readable text, and which tags hold nothing anyone reads aloud.
// DOM-free, so the reader, the keyterms and the node tests share it directly.
// Tag names are compared in upper case: SVG and MathML elements report lower-case
// names, and must not slip past these sets.

export const RICH_TAGS = Object.freeze(new Set([
  'P', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'UL', 'OL', 'LI', 'BLOCKQUOTE',
  'STRONG', 'EM', 'B', 'I', 'U', 'BR', 'A', 'SPAN', 'DIV',
]));

export const READ_BLOCK_TAGS = Object.freeze(new Set([
  'ADDRESS', 'ARTICLE', 'ASIDE', 'BLOCKQUOTE', 'DIV', 'DL', 'DT', 'DD', 'FIGCAPTION',
  'FIGURE', 'FOOTER', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'HEADER', 'HR', 'LI', 'MAIN',
  'NAV', 'OL', 'P', 'PRE', 'SECTION', 'TABLE', 'TBODY', 'TD', 'TFOOT', 'TH', 'THEAD',
  'TR', 'UL',
]));

export const NON_READABLE_TAGS = Object.freeze(new Set([
  'SCRIPT', 'STYLE', 'TEMPLATE', 'IFRAME', 'OBJECT', 'EMBED', 'SVG', 'MATH', 'IMG',
  'HEAD', 'TITLE',
]));

export function tagOf(name) {
  return String(name || '').toUpperCase();
}

// What a tag becomes in sanitised rich text: the tag itself when kept, DIV for a
// block container without a rich form (its words stay apart from their
// neighbours), or null when the element goes (its readable children stay unless
// the tag is non-readable).
export function richTagFor(name) {
  const tag = tagOf(name);
  if (RICH_TAGS.has(tag)) return tag;
  if (READ_BLOCK_TAGS.has(tag)) return 'DIV';
  return null;
}

const SAFE_SCHEMES = /^(?:https?|mailto):/i;

// A link target is kept only for web and mail links; anything else (script URLs,
// data URLs, relative paths) gives the empty string and the link keeps no target.
export function safeHref(href) {
  if (href == null) return '';
  const value = String(href).trim();
  return SAFE_SCHEMES.test(value) ? value : '';
}

// Final shape of readable text: runs of blanks become one space, blanks around
// line breaks and runs of line breaks become one line break, ends trimmed.
export function collapseReadable(raw) {
  return String(raw)
    .replace(/[^\S\n]+/g, ' ')
    .replace(/ ?\n[\s]*/g, '\n')
    .trim();
}

export function countWords(text) {
  let n = 0;
  for (const piece of String(text).split(/\s+/)) if (piece) n++;
  return n;
}

// Plain text as rich paragraphs: blank lines split paragraphs, line breaks inside
// one become BR, and the two characters that could start markup are escaped.
export function textToHtml(text) {
  const src = text == null ? '' : String(text).replace(/\r\n?/g, '\n');
  return src
    .split(/\n\s*\n/)
    .map((para) => '<p>' + para.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/\n/g, '<br>') + '</p>')
    .join('');
}
