// What a paste or a drop into the editor may bring: the same bounds as a text import, so a
// huge clipboard cannot freeze the page while it is sanitised and laid out. Formatting over
// its bound falls back to the plain text when that fits. DOM-free.

import { MAX_TEXT_CHARS, MAX_TEXT_TAGS, MSG_TEXT_TOO_LARGE, MSG_TOO_MUCH_FORMATTING } from '../import/import-pipeline.js';

const encoder = new TextEncoder();

/** Whether a text is within the text import's size (characters, then UTF-8 bytes). */
function withinTextCap(text) {
  const s = String(text || '');
  return s.length <= MAX_TEXT_CHARS && encoder.encode(s).length <= MAX_TEXT_CHARS;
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
