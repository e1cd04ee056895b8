// Rich-text sanitiser and readable text. The HTML is parsed by the platform's
// parser into a detached, inert document (no resources load, no handlers run), so
// walking it is safe; the walks are iterative so a deeply nested document cannot
// exhaust the call stack.

import {
  NON_READABLE_TAGS, READ_BLOCK_TAGS, richTagFor, safeHref, tagOf,
  collapseReadable, countWords, textToHtml,
} from './sanitize-rules.js';

export { READ_BLOCK_TAGS, NON_READABLE_TAGS, RICH_TAGS, safeHref, textToHtml } from './sanitize-rules.js';

const ELEMENT = 1;
const TEXT = 3;

function parseInert(html) {
  const Parser = globalThis.DOMParser;
  if (typeof Parser !== 'function') throw new Error('no HTML parser is available on this page');
  return new Parser().parseFromString(html == null ? '' : String(html), 'text/html');
}

function pushChildren(stack, node, target) {
  for (let c = node.lastChild; c; c = c.previousSibling) stack.push(c, target);
}

// Rebuilds the body keeping only the rich tags, each recreated without attributes
// except a safe link target.
export function sanitizeRich(html) {
  return sanitizedContent(html).innerHTML;
}

/**
 * What sanitizeRich gives, as nodes: the children of a detached element of an inert document,
 * for a page that puts them in as they are instead of parsing the HTML again.
 */
export function sanitizedContent(html) {
  const doc = parseInert(html);
  const out = doc.createElement('div');
  if (!doc.body) return out;
  const stack = [];
  pushChildren(stack, doc.body, out);
  while (stack.length) {
    const target = stack.pop();
    const node = stack.pop();
    if (node.nodeType === TEXT) {
      target.appendChild(doc.createTextNode(node.data));
      continue;
    }
    if (node.nodeType !== ELEMENT) continue;
    const tag = tagOf(node.tagName);
    const kept = richTagFor(tag);
    if (!kept) {
      if (!NON_READABLE_TAGS.has(tag)) pushChildren(stack, node, target);
      continue;
    }
    const el = doc.createElement(kept);
    if (kept === 'A' && tag === 'A') {
      const href = safeHref(node.getAttribute('href'));
      if (href) el.setAttribute('href', href);
    }
    target.appendChild(el);
    pushChildren(stack, node, el);
  }
  return out;
}

/**
 * Plain text as rich paragraphs (textToHtml), as nodes: the children of a detached element of an
 * inert document. The text's own markup characters are escaped, so only paragraphs, line breaks
 * and text come out.
 */
export function textContentNodes(text) {
  return parseInert(textToHtml(text)).body;
}

const BLOCK_END = {};

// The readable text of a script: its plain text as written, or the words of its
// rich text with every block on a line of its own and non-readable content left out.
export function plainTextOf(item) {
  if (item && item.text != null) return String(item.text);
  const doc = parseInert(item && item.rich != null ? item.rich : '');
  if (!doc.body) return '';
  // Pieces are joined once at the end: asking a growing string for its last
  // character on every block would copy it each time.
  const parts = [];
  let last = '';
  const add = (text) => {
    if (!text) return;
    parts.push(text);
    last = text[text.length - 1];
  };
  const lineBreak = () => {
    if (parts.length && last !== '\n') add('\n');
  };
  const stack = [];
  for (let c = doc.body.lastChild; c; c = c.previousSibling) stack.push(c);
  while (stack.length) {
    const node = stack.pop();
    if (node === BLOCK_END) {
      lineBreak();
      continue;
    }
    if (node.nodeType === TEXT) {
      add(node.data);
      continue;
    }
    if (node.nodeType !== ELEMENT) continue;
    const tag = tagOf(node.tagName);
    if (NON_READABLE_TAGS.has(tag)) continue;
    if (tag === 'BR') {
      lineBreak();
      continue;
    }
    if (READ_BLOCK_TAGS.has(tag)) {
      lineBreak();
      stack.push(BLOCK_END);
    }
    for (let c = node.lastChild; c; c = c.previousSibling) stack.push(c);
  }
  return collapseReadable(parts.join(''));
}

export function wordCountOf(item) {
  return countWords(plainTextOf(item));
}
