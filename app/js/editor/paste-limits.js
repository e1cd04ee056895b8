// What a paste or a drop into the editor may bring: the same bounds as a text import, so a
// huge clipboard cannot freeze the page while it is sanitised and laid out. Formatting over
// its bound falls back to the plain text when that fits. DOM-free.

import { MAX_TEXT_CHARS, MAX_TEXT_TAGS, MSG_TEXT_TOO_LARGE, MSG_TOO_MUCH_FORMATTING } from '../import/import-pipeline.js';

// The UTF-8 size of a text, counted without encoding it (a 2 MB copy costs a long task);
// a lone surrogate counts as the three bytes of its replacement.
function utf8Bytes(s) {
  let n = 0;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < s.length && (s.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      n += 4;
      i += 1;
    } else n += 3;
  }
  return n;
}

/** Whether a text is within the text import's size (characters, then UTF-8 bytes). */
function withinTextCap(text) {
  const s = String(text || '');
  return s.length <= MAX_TEXT_CHARS && utf8Bytes(s) <= MAX_TEXT_CHARS;
}

function tagCount(html) {
  let n = 0;
  for (let i = html.indexOf('<'); i !== -1 && n <= MAX_TEXT_TAGS; i = html.indexOf('<', i + 1)) n++;
  return n;
}

/**
 * What to insert for an offer of html and plain text: {kind: 'html'|'text'|'none', value} or
 * {refused: message}.
 */
export function choosePaste(html, text) {
  const h = String(html || '');
  const t = String(text || '');
  if (h) {
    const fits = withinTextCap(h);
    if (fits && tagCount(h) <= MAX_TEXT_TAGS) return { kind: 'html', value: h };
    if (t) return withinTextCap(t) ? { kind: 'text', value: t } : { refused: MSG_TEXT_TOO_LARGE };
    return { refused: fits ? MSG_TOO_MUCH_FORMATTING : MSG_TEXT_TOO_LARGE };
  }
  if (!t) return { kind: 'none', value: '' };
  return withinTextCap(t) ? { kind: 'text', value: t } : { refused: MSG_TEXT_TOO_LARGE };
}
