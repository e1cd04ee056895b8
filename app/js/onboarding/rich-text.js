// The setup's fixed texts carry <b> parts: built as nodes, never parsed as HTML.
import { el } from '../dom/el.js';
import { boldParts } from './onboarding-record.js';

export function rich(tag, markup, props) {
  const node = el(tag, props);
  for (const p of boldParts(markup)) node.append(p.bold ? el('b', { text: p.text }) : p.text);
  return node;
}

/** Puts a message into a card's message line, as good news or as an error. */
export function say(line, markup, good) {
  if (!line) return;
  line.replaceChildren(rich('span', markup));
  line.className = 'kv-ob-msg ' + (good ? 'kv-ob-good' : 'kv-ob-bad');
}

export function messageLine() {
  return el('div', { id: 'kv-ob-msg', className: 'kv-ob-msg' });
}
