// An HTML file as script text: parsed inert, page furniture removed, then sanitised.

import { sanitizeRich } from '../library/rich-text.js';

const FURNITURE = 'nav, footer, header, aside';

export function htmlFileToRich(html) {
  const doc = new DOMParser().parseFromString(String(html), 'text/html');
  for (const el of doc.querySelectorAll(FURNITURE)) el.remove();
  return sanitizeRich(doc.body ? doc.body.innerHTML : String(html));
}
